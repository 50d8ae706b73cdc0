#pragma once
// Form1, the main window: record view, navigation bar, counter and status line, menus and commands.

#include "core/channelcatalogue.h"
#include "core/telemetry.h"
#include "output/configuration.h"
#include "sources/opencommands.h"

#include <QElapsedTimer>
#include <QMainWindow>
#include <QPointer>

#include <array>
#include <optional>

class AboutBox;
class ChannelChart;
class DumpView;
class LampWidget;
class LiveClient;
class PassesWindow;
class QMessageBox;
class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollBar;
class QTabWidget;
class QTimer;

/**
 * The one main window. It owns the program-wide state (the Telemetry, currentFilePath, imageFolder
 * and the settings of conf.ini), shows one record at a time and runs the menu commands. The frame
 * sources reach it through LoadView / OpenCommandView; the live client through liveFrameDecoded()
 * and setStatusText().
 */
class MainWindow final : public QMainWindow, public OpenCommandView
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MainWindow)

public:
    /** programFolder holds conf.ini and is the default screenshot folder; empty: the executable's folder. */
    explicit MainWindow(const QString &programFolder = QString(), QWidget *parent = nullptr);
    ~MainWindow() override;

    Telemetry &telemetry() { return m_telemetry; }
    const Configuration &configuration() const { return m_configuration; }
    const QString &currentFilePath() const { return m_currentFilePath; }
    /** The prefix of screenshot files (IMAGE_PATH, or the program's folder and "/"). */
    const QString &imageFolder() const { return m_imageFolder; }
    /** The file list of the last open command (List3), sorted without regard to case. */
    const QStringList &fileList() const { return m_fileList; }
    int selectedChannel() const { return m_selectedChannel; }
    bool isLoading() const { return m_loading; }

    /** The converter the screenshot starts ("nconvert", found through PATH). */
    void setConverterProgram(const QString &program) { m_converterProgram = program; }
    QString converterProgram() const { return m_converterProgram; }

    /** Fills the record view from record index (1..recordCount); any other index changes nothing. */
    void showRecord(int index);

    /**
     * Selects a channel: selectedChannel, the light yellow highlight, every other option button
     * cleared, then the chart. groupRequested: the user's click asked for the channel's group
     * (Shift-click or right click); frame sources pass false.
     */
    void selectChannel(int channel, bool groupRequested = false);

    /** After the live client has decoded a frame: counter, bar maximum, newest record, selection. */
    void liveFrameDecoded();
    /**
     * The live client's frame signal: shows the newest record at once, or, when frames come faster
     * than LiveRefreshMs apart, once more when that time is up, so a burst of frames is decoded and
     * logged at full speed while the view and chart catch up with the newest in one step.
     */
    void onLiveFrame();
    static constexpr int LiveRefreshMs = 50;

    // The commands of the menus and the screenshot button, callable without the menus.
    /** "Open KISS File" / "Open SatNOGS CSV": relabel, blank, empty the store, dialog, load. */
    void openKissFile();
    void openSatnogsCsv();
    /**
     * Opens files without the dialog (command line, drag and drop): as an open command would, each
     * file by its extension unless kind is given. Returns false when a load is already running.
     */
    bool openFiles(const QStringList &paths, std::optional<RecordingKind> kind = std::nullopt);
    void writeCsvFile();
    void writeTlmFile();
    void takeScreenshot();
    void showInfo();
    /** "View › Passes": the passes window, opened once and brought to the front after that. */
    void showPasses();
    /** The passes window while it is open, else nullptr. */
    PassesWindow *passesWindow() const;
    /** "TLM File › Export…": the pass list, JSON Lines or line protocol, by the file dialog's filter. */
    void exportForTools();
    /** Writes one of those exports; the format follows the suffix (.csv passes, .jsonl, .lp). */
    QString writeToolExport(const QString &path);
    /** The about box while it is open, else nullptr. */
    AboutBox *infoBox() const;
    /** The live KISS client behind "TCP client". */
    LiveClient &liveClient() { return *m_live; }

    // LoadView / OpenCommandView
    void setRecordCounterText(const QString &text) override;
    int navigatorValue() const override;
    int navigatorMaximum() const override { return m_navigatorMaximum; }
    void setNavigatorMaximum(int maximum) override;
    void selectChannelAfterLoad(int channel) override;
    void navigatorChanged() override;
    void processPendingEvents() override;
    void setBusy(bool busy) override;
    void loadProgress(qint64 done, qint64 total) override;
    void setStatusText(const QString &text) override;
    bool continueBatch() const override { return !m_closing; }

signals:
    /** Emitted by selectChannel just before the chart is chosen. */
    void channelSelected(int channel, bool groupRequested);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void createMenus();
    void createTopStrip(QWidget *client);
    void createRecordView(QWidget *client);
    void createChannelRows(QWidget *analogFrame, QWidget *digitalFrame, QWidget *hiddenParent);
    void createChartFrame(QWidget *client);
    void createBottomRow(QWidget *client);

    /** Start-up: labels the rows, reads conf.ini and applies it. */
    void readConfiguration();
    /** Writes the catalogue's captions and units into the 78 rows. */
    void labelChannelRows();
    /** Steps 1-3 of an open command: relabel, blank the value boxes, empty the store. */
    void prepareLoad();
    void runOpenCommand(RecordingKind kind);
    void runBatch(const QStringList &paths, std::optional<RecordingKind> kind);
    void setLoading(bool loading);
    void onOptionClicked(int channel);
    bool navigatorKey(const QKeyEvent &key);

    /** Last step of selectChannel: the chart of the channel or of its group. */
    void chooseChart(int channel, bool groupRequested);
    /** Check1 "B" clicked: redraw the chart of selectedChannel as bars or lines. */
    void restyleChart();
    /** Check5 "TCP client" clicked: connect or disconnect. */
    void onCheck5Clicked();
    /** Timer1, once a second: refresh the connection text and lamp. */
    void onTimer1Timeout();
    /** Label2 and the lamp show the live client's connection state. */
    void showSocketState();
    void onLogAppended(qint64 bytes, const QString &path);
    void onLogFailed(const QString &message, const QString &path, bool newEpisode);

    Telemetry m_telemetry;
    Configuration m_configuration;
    QString m_programFolder;
    QString m_imageFolder;
    QString m_currentFilePath;
    QStringList m_fileList;
    QString m_converterProgram = QStringLiteral("nconvert");
    int m_selectedChannel = 0;
    int m_navigatorMaximum = 0;
    int m_busyDepth = 0;
    bool m_loading = false;
    bool m_closing = false;
    bool m_groupClick = false; // the click being handled was a Shift-click

    std::array<QAbstractButton *, ChannelCount> m_options{};
    std::array<QLineEdit *, ChannelCount> m_values{};
    std::array<QLabel *, ChannelCount> m_units{};
    std::array<bool, ChannelCount> m_highlighted{};
    QButtonGroup *m_optionGroup = nullptr;

    QAction *m_openKissAction = nullptr;
    QAction *m_openSatnogsAction = nullptr;
    QCheckBox *m_tcpCheck = nullptr;      // Check5
    LampWidget *m_lamp = nullptr;         // Shape10
    QLabel *m_serverLabel = nullptr;      // Label2
    QLabel *m_pathLabel = nullptr;        // Label5
    QTabWidget *m_tabs = nullptr;         // SSTab1
    QLabel *m_modeLabel = nullptr;        // Label6
    QLabel *m_sequenceLabel = nullptr;    // Label3
    QLabel *m_clockLabel = nullptr;       // Label4
    DumpView *m_dumpView = nullptr;       // Text5
    ChannelChart *m_chartFrame = nullptr; // Frame1 with the chart MSChart1
    QCheckBox *m_barsCheck = nullptr;     // Check1
    QPushButton *m_screenshotButton = nullptr; // Command1
    QLineEdit *m_status = nullptr;        // Text4
    QLineEdit *m_counter = nullptr;       // Text2
    QScrollBar *m_navigator = nullptr;    // HScroll1
    QTimer *m_timer = nullptr;            // Timer1
    QPointer<AboutBox> m_info;
    QPointer<PassesWindow> m_passes;
    LiveClient *m_live = nullptr;
    QTimer *m_liveRefresh = nullptr;
    QElapsedTimer m_sinceLiveRefresh;
    QPointer<QMessageBox> m_logFailureBox;
};
