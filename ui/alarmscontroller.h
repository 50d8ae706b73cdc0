#pragma once
// The window's side of limits and alarms: value box marks, chart limit lines, the alarms window, the
// count of unacknowledged red alarms, live red alarms in the title, and choosing the limits file.

#include <QObject>
#include <QPointer>
#include <QString>

class AlarmsWindow;
class ChannelChart;
class QAction;
class QToolButton;
class QMainWindow;
class RecordView;
class Session;
class WindowMemory;

/**
 * Wires the session's alarm log to the main window's widgets. It adds "Alarms" and "Limits…" to the
 * View menu (objectName "MnuView") and the count "alarmCount" at the right of the menu bar, shown
 * while limits are in use, a button that opens the alarms window. The window hands it each record it
 * shows (recordShown); it asks for a record (recordRequested, entryRequested) and for status texts
 * (statusText).
 */
class AlarmsController final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AlarmsController)

public:
    /** memory keeps the limits file chosen in the window (window.conf, with the rest the window remembers). */
    AlarmsController(
        Session &session, QMainWindow &window, RecordView &view, ChannelChart &chart, WindowMemory &memory);

    /**
     * Start-up, after the settings were read: the limits file remembered from the window when it
     * still exists (else the session's), and its messages in the status line and one warning.
     */
    void start();
    /** The window shows record (1-based): the value boxes' colours and marks. */
    void recordShown(int record);
    /** Reads a limits file and uses it; false when it could not be read at all. */
    bool loadLimits(const QString &path, bool remember);
    /** "View › Limits…": a file dialog, then loadLimits. */
    void chooseLimitsFile();
    /** "View › Alarms": the alarms window, opened once and brought to the front after that. */
    void showAlarmsWindow();

    /** The alarms window while it is open, else nullptr. */
    AlarmsWindow *alarmsWindow() const;
    QToolButton *countButton() const { return m_count; }
    /** The count's text: "1 red alarm", "n red alarms". */
    static QString countText(int red);
    /**
     * A value box's tooltip at a record: the channel's bounds, its level and why ("yellow since #470:
     * 3 records in a row below 16.2; persistence 3"); empty for a channel without limits.
     */
    QString levelReason(int record, int channel) const;
    /** The title the window has without a live red alarm. */
    const QString &baseTitle() const { return m_baseTitle; }

signals:
    void recordRequested(int record);
    /** A row of the alarm list was chosen: go to the record, bring the channel's tab up and select it. */
    void entryRequested(int record, int channel);
    void statusText(const QString &text);

private:
    /** Messages about the limits file: status line, and one warning box that does not block. */
    void reportLimitsMessages();
    void refresh();
    void updateCount();
    void onLiveRedAlarm(int entry);

    Session &m_session;
    QMainWindow &m_window;
    RecordView &m_view;
    ChannelChart &m_chart;
    WindowMemory &m_memory;
    QToolButton *m_count = nullptr;
    QPointer<AlarmsWindow> m_alarmsWindow;
    QString m_baseTitle;
    QString m_liveAlarmText; // the status text of the newest live red alarm
    int m_record = 0;
    bool m_marked = false; // the value boxes show marks that a refresh may have to clear
};
