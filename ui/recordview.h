#pragma once
// RecordView, the tab control SSTab1: the channel grid (option buttons, value boxes, units) on the
// "Analog Telemetry" and "Digital Telemetry" pages, the mode, sequence, clock and reception time of a
// record, and the "Dump" page.

#include "app/alarmlog.h"
#include "core/channelcatalogue.h"

#include <QElapsedTimer>
#include <QTabWidget>
#include <QTimer>

#include <array>
#include <functional>

class DumpText;
class DumpView;
class QAbstractButton;
class QButtonGroup;
class QKeyEvent;
class QLabel;
class QLineEdit;
class RecordStore;

/**
 * Shows one record of a store in the 78 channel rows and tells which channel the user clicked. It
 * keeps no selection of its own: the window decides what a click selects and marks it here.
 */
class RecordView final : public QTabWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RecordView)

public:
    /** dump is shown on the "Dump" page; it must outlive the view. */
    explicit RecordView(const DumpText &dump, QWidget *parent = nullptr);

    /** The "Dump" page's text box (Text5). */
    DumpView *dumpView() const { return m_dumpView; }

    /**
     * Fills the rows from record index (1..recordCount) of store; any other index changes nothing.
     * estimatedTime: the record's reception time is estimated from the mission clock, shown with "≈".
     */
    void showRecord(const RecordStore &store, int index, bool estimatedTime = false);
    /** Writes the catalogue's captions and units into the 78 rows. */
    void labelChannels();
    /** Blanks the 78 value boxes. */
    void clearValues();
    /** Marks channel as the selected one: light yellow value box, every other option button cleared. */
    void markSelected(int channel);
    /** Makes channel's option button the chosen one (no signal). */
    void chooseOption(int channel);

    /**
     * Shows each channel's alarm level: yellow or red value box with readable text and the mark
     * beside it; the Analog and Digital tab titles carry the worst level on them. A title that
     * changed less than TitleIntervalMs ago follows when that time is up: stepping through a pass
     * repaints the tab strip at most that often, and the value boxes on every step.
     */
    void showAlarms(const std::array<ValueAlarm, ChannelCount> &alarms);
    static constexpr int TitleIntervalMs = 50;
    /**
     * Limits are in use: the selected channel's box turns light blue instead of light yellow, which
     * would look like a yellow alarm. Without limits the view keeps its colours.
     */
    void setAlarmsInUse(bool inUse);
    /** What a value box's tooltip says (its bounds, its level and why); asked when the tooltip shows. */
    void setAlarmTips(std::function<QString(int channel)> tip) { m_alarmTip = std::move(tip); }
    Level alarmLevel(int channel) const { return m_levels[static_cast<std::size_t>(channel)]; }
    /** The mark after a channel's unit: "▲", "▼", "●" yellow, doubled red ("▲▲"); empty at ok. */
    QString alarmMark(int channel) const;

    /** The texts of a row as shown: caption, value and unit. */
    QString captionText(int channel) const;
    QString valueText(int channel) const;
    QString unitText(int channel) const;

signals:
    /** The user chose channel's option button; group: Shift-click or right click (its group's chart). */
    void channelClicked(int channel, bool group);

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    /**
     * A tab title that changes asks for a new layout of the whole tab control, which repaints every
     * row on it. When only the tab strip's width changes, this moves the strip alone and returns true.
     */
    bool resizeTabStripOnly();
    void showTabTitles();
    /** A value box's colours: its alarm level's, else the selection's light yellow, else white. */
    void paintValueBox(int channel);
    void createChannelRows(QWidget *analogFrame, QWidget *digitalFrame, QWidget *hiddenParent);
    void onOptionClicked(int channel);
    /** An arrow key on channel's option button: chooses the grid neighbour on the same tab. */
    bool moveInGrid(int channel, const QKeyEvent &key);

    std::array<QAbstractButton *, ChannelCount> m_options {};
    std::array<QLineEdit *, ChannelCount> m_values {};
    std::array<QLabel *, ChannelCount> m_units {};
    std::array<bool, ChannelCount> m_highlighted {};
    std::array<Level, ChannelCount> m_levels {};
    std::array<QLabel *, ChannelCount> m_marks {}; // made when a channel is first marked
    QButtonGroup *m_optionGroup = nullptr;
    QLabel *m_modeLabel = nullptr; // Label6
    QLabel *m_sequenceLabel = nullptr; // Label3
    QLabel *m_clockLabel = nullptr; // Label4
    QLabel *m_receivedLabel = nullptr; // the reception time under the mission clock
    DumpView *m_dumpView = nullptr; // Text5
    bool m_groupClick = false; // the click being handled was a Shift-click
    std::array<QChar, ChannelCount> m_markChars {}; // the marks shown, null at ok
    std::array<Level, 2> m_tabLevels { Level::Ok, Level::Ok }; // the worst on Analog and Digital
    std::array<Level, 2> m_shownTabLevels { Level::Ok, Level::Ok }; // the ones their titles carry
    bool m_alarmsInUse = false;
    std::function<QString(int)> m_alarmTip;
    QElapsedTimer m_titlesShown; // since the titles last changed
    QTimer m_titleTimer;
};
