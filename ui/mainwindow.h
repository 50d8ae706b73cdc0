#pragma once
// Form1, the main window: record view, navigation bar, counter and status line, menus and commands.

#include "app/session.h"
#include "core/channelcatalogue.h"
#include "ui/windowmemory.h"

#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QMainWindow>
#include <QPointer>

#include <array>
#include <memory>
#include <optional>

class AboutBox;
class AlarmsController;
class ChannelChart;
class DumpView;
class FetchDialog;
class HelpWindow;
class LampWidget;
class PassesWindow;
class StationsWindow;
class RecordView;
class QMessageBox;
class QCheckBox;
class QKeyEvent;
class ForwardingLabel;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QScrollArea;
class QScrollBar;
class StatusLine;
class QTimer;

/**
 * The one main window, a view of the Session it owns: it shows one record at a time, asks (file and
 * save dialogs, messages) and hands the menu commands on to the session. The file readers report to
 * it as an OpenBatchReport, the live client through its signals; whatever the source,
 * refreshAfterNewRecords() is what the window does once new records are in the store.
 */
class MainWindow final : public QMainWindow, private OpenBatchReport
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MainWindow)

public:
    /**
     * programFolder is where the program runs from (empty: the executable's folder). Its conf.ini is
     * read when there is one, else the user's; logs and screenshots go there when it is writable, else
     * to the user's folders (settings/filelocations.h).
     */
    explicit MainWindow(const QString &programFolder = QString(), QWidget *parent = nullptr);
    ~MainWindow() override;

    /** The program's state: store, settings, files, live client. It outlives every widget of the window. */
    Session &session() { return *m_session; }
    int selectedChannel() const { return m_selectedChannel; }

    /** Fills the record view from record index (1..recordCount); any other index changes nothing. */
    void showRecord(int index);

    /**
     * Selects a channel: selectedChannel, the light yellow highlight, every other option button
     * cleared, then the chart. groupRequested: the user's click asked for the channel's group
     * (Shift-click or right click); frame sources pass false.
     */
    void selectChannel(int channel, bool groupRequested = false);
    /** Makes the channel's option button the chosen one and selects the channel. */
    void selectChannelAfterLoad(int channel);
    /** Brings the channel's tab to the front, chooses its option button and selects it. */
    void showChannel(int channel);

    /**
     * Opens files without the dialog (command line, drag and drop): as an open command would, each
     * file by its extension unless kind is given. Returns false when a load is already running.
     */
    bool openFiles(const QStringList &paths, std::optional<RecordingKind> kind = std::nullopt);

    /** After the live client has decoded a frame: the newest record, the selection again, the dump. */
    void liveFrameDecoded();
    /** The live view is brought up to date at most once per this many milliseconds. */
    static constexpr int LiveRefreshMs = 50;

    /** The Stations window, once View › Stations has opened it. */
    StationsWindow *stationsWindow() const;
    /** Limits and alarms in the window: marks, Alarms window, count, limits file. */
    AlarmsController *alarms() const { return m_alarms; }

    /** Sets the bar's maximum (at least 1) and the count the counter shows. */
    void setNavigatorMaximum(int maximum);
    /**
     * Replaces the status line (Text4) with one message; path is the file it names, kept in sight when
     * the message is too long for the line.
     */
    void setStatusText(const QString &text, const QString &path = QString());

    /** What the window remembers between runs: recent files, dialog folders, the chart, window places. */
    WindowMemory &memory() { return m_memory; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    /** Where new records came from: a file read to its end, or the live client. */
    enum class NewRecords { Loaded, Live };
    /** The channel chosen after a file of this kind has been read (15 "PV Temp SP X+", 1 "Battery #2 Temp"). */
    static int loadChannel(RecordingKind kind);
    /**
     * What the window does once a source has put new records in the store, in this order: the counter
     * "#<bar value> / <records>", the bar's maximum, then
     *  - Loaded: channel's option button chosen and the channel selected, then navigatorChanged()
     *    (counter, record at the bar's position, dump);
     *  - Live: the newest record shown, channel (the current selection) selected again, the dump.
     */
    void refreshAfterNewRecords(int channel, NewRecords from);
    /**
     * The live client's frame signal: shows the newest record at once, or, when frames come faster
     * than LiveRefreshMs apart, once more when that time is up, so a burst of frames is decoded and
     * logged at full speed while the view and chart catch up with the newest in one step.
     */
    void onLiveFrame();
    /** Writes the counter and shows the record at the bar's position. */
    void navigatorChanged();

    // The commands of the menus and the screenshot button.
    /** "Open KISS File" / "Open SatNOGS CSV": relabel, blank, empty the store, dialog, load. */
    void openKissFile();
    void openSatnogsCsv();
    void writeCsvFile();
    void writeTlmFile();
    void takeScreenshot();
    void showInfo();
    /** "File › Fetch from SatNOGS DB…": the fetch dialog, opened once; a completed fetch is loaded. */
    void showFetchDialog();
    /** "View › Passes": the passes window, opened once and brought to the front after that. */
    void showPasses();
    /** "View › Stations": each station's frames, passes and clock, and the mission clock's segments. */
    void showStations();
    /**
     * Copies merged, the clock fitted and the stations summed up for what a load brought; merge as chosen.
     * The work runs on another thread; meanwhile the window answers, says so and opens nothing new.
     */
    void workOutStations(bool merge);
    /** The views follow what workOutStations found (and merged). */
    void showStationRecord(const StationRecord &record);
    /** The chart's hollow points for estimated times and its reset lines, and the record view's "≈". */
    void showClockMarks(const StationRecord &record);
    /**
     * A station double-clicked in View › Stations (empty: the copies that name none): the chart shows only
     * the records it heard, or every record again when it did so already; nullopt: every record.
     */
    void chartStation(const std::optional<QString> &name);
    /** "TLM File › Export…": the pass list, JSON Lines or line protocol, by the file dialog's filter. */
    void exportForTools();
    /** The status line after an export: written, or why not. */
    void showExportResult(const ExportResult &result);

    // OpenBatchReport: what the readers and the open batch report while files load.
    void progress(qint64 done, qint64 total) override;
    void linesLeft(qint64 left) override;
    void busyChanged(bool busy) override;
    void fileDone(RecordingKind kind) override;
    void fileStarting(const QString &path) override;
    bool continueBatch() const override { return !m_closing; }
    bool continueLoad() const override { return !m_closing; }

    /** Lets pending window and socket events run, the dump brought up to date first. */
    void processPendingEvents();
    /** Busy (hourglass) pointer on or off. */
    void setBusy(bool busy);

    /** The client area in its scroll area, with every control (ui/mainwindowlayout.cpp). */
    void createClientArea();
    void createMenus();
    void createTopStrip(QWidget *client);
    void createRecordView(QWidget *client);
    void createChartFrame(QWidget *client);
    void createBottomRow(QWidget *client);
    /**
     * Fixed size, centred, where the window fits the available area of its screen; otherwise as large
     * as that area allows, top-left corner on the screen, the client area scrolling.
     */
    void fitToScreen();
    /** Widens the record counter to the left (narrowing the status line) until its text fits. */
    void fitCounter();
    /** The paths that are regular files or do not exist; a message names every other one. */
    QStringList regularFilesOnly(const QStringList &paths);

    /** Start-up: labels the rows, reads conf.ini into the session and applies it to the widgets. */
    void readConfiguration();
    /** Writes the catalogue's captions and units into the 78 rows. */
    void labelChannelRows();
    /** Steps 1-3 of an open command: relabel, blank the value boxes, empty the store. */
    void prepareLoad();
    void runOpenCommand(RecordingKind kind);
    /** Loads paths and remembers them in File › Open Recent; someRefused: the command had more files. */
    void runBatch(const QStringList &paths, std::optional<RecordingKind> kind, bool someRefused = false);
    void setLoading(bool loading);
    bool navigatorKey(const QKeyEvent &key);

    /** Last step of selectChannel: the chart of the channel or of its group. */
    void chooseChart(int channel, bool groupRequested);
    // The window's memory (ui/mainwindowmemory.cpp).
    /** File › Open Recent, made again from the memory. */
    void fillRecentMenu();
    /** Puts an open command's files first in File › Open Recent; failed: it loaded nothing or not all. */
    void rememberBatch(const QStringList &paths, std::optional<RecordingKind> kind, bool failed);
    /** Opens an entry of File › Open Recent again; files gone since are named in the status line. */
    void openRecent(const WindowMemory::Recent &entry);
    /** The folder a dialog opens in: where it was left last, else the folder of the file read last. */
    QString dialogFolder(const QString &dialog) const;
    /** The name exports are offered under: the file read last without its suffix, or "korvex7". */
    QString lastFileBase() const;
    /** Puts a window (by its object name) where it was last, and remembers where it is when it closes. */
    void rememberPlace(QWidget *window);
    /** The chart's axis mode and added channels, kept for the next start; restoreChart applies them. */
    void rememberChart();
    void restoreChart();
    /** The Chart menu: the chart's own actions, with the desktop's shortcuts. */
    void createChartMenu();
    /** "Chart › Save image…": PNG, SVG or PDF, offered as <file read last>_<channel>.png. */
    void saveChartImage();
    /** F1: the help on the chart, the passes and the menus, opened once and brought to the front after that. */
    void showHelp();

    /** Check1 "B" clicked: redraw the chart of selectedChannel as bars or lines. */
    void restyleChart();
    /** Check5 "TCP client" clicked: connect or disconnect. */
    void connectOrDisconnect();
    /** Label2 and the lamp show the live client's connection state (Timer1, once a second). */
    void showSocketState();
    void onLogAppended(qint64 bytes, const QString &path);
    void onLogFailed(const QString &message, const QString &path, bool newEpisode);

    // Made before the widgets that hold references into it; ~MainWindow removes them before it goes.
    std::unique_ptr<Session> m_session;
    QString m_programFolder;
    int m_selectedChannel = 0;
    int m_navigatorMaximum = 0;
    int m_busyDepth = 0;
    bool m_closing = false;
    bool m_screenWatched = false;

    RecordView *m_recordView = nullptr; // SSTab1 with the channel grid

    WindowMemory m_memory;
    QMenu *m_recentMenu = nullptr;
    QMenu *m_chartMenu = nullptr;
    QAction *m_openKissAction = nullptr;
    QAction *m_openSatnogsAction = nullptr;
    QCheckBox *m_tcpCheck = nullptr; // Check5
    LampWidget *m_lamp = nullptr; // Shape10
    QLabel *m_serverLabel = nullptr; // Label2
    ForwardingLabel *m_forwardingLabel = nullptr; // "Shared n, waiting m" beside it
    QLabel *m_pathLabel = nullptr; // Label5
    QScrollArea *m_scroller = nullptr; // holds the client area
    QWidget *m_client = nullptr; // the client area, 735 x 767
    DumpView *m_dumpView = nullptr; // Text5
    ChannelChart *m_chartFrame = nullptr; // Frame1 with the chart MSChart1
    QCheckBox *m_barsCheck = nullptr; // Check1
    QPushButton *m_screenshotButton = nullptr; // Command1
    StatusLine *m_status = nullptr; // Text4
    StatusLine *m_counter = nullptr; // Text2
    QScrollBar *m_navigator = nullptr; // HScroll1
    QTimer *m_timer = nullptr; // Timer1
    QPointer<AboutBox> m_info;
    QPointer<PassesWindow> m_passes;
    QPointer<StationsWindow> m_stations;
    QFutureWatcher<StationRecord> *m_stationWork = nullptr; // while workOutStations runs
    QAction *m_mergeAction = nullptr;
    bool m_mergeNext = false; // the next load merges whatever View says (a fetch from the DB)
    QPointer<FetchDialog> m_fetchDialog;
    AlarmsController *m_alarms = nullptr;
    QPointer<HelpWindow> m_help;
    QTimer *m_liveRefresh = nullptr;
    QElapsedTimer m_sinceLiveRefresh;
    QPointer<QMessageBox> m_logFailureBox;
};
