#include "ui/mainwindow.h"

#include "core/filenames.h"
#include "output/tlmreport.h"
#include "ui/aboutbox.h"
#include "ui/alarmscontroller.h"
#include "ui/artwork.h"
#include "ui/channelchart.h"
#include "ui/dumpview.h"
#include "ui/fetchdialog.h"
#include "ui/forwardinglabel.h"
#include "ui/helpwindow.h"
#include "ui/lampwidget.h"
#include "ui/passeswindow.h"
#include "ui/recordview.h"
#include "ui/savedialog.h"
#include "ui/screenshot.h"
#include "ui/stationswindow.h"
#include "ui/statusline.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QWindow>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <utility>

namespace {

/** The record counter (Text2): "#<record> / <records>". */
QString counterText(int record, int records)
{
    return QLatin1Char('#') + QString::number(record) + QStringLiteral(" / ") + QString::number(records);
}

} // namespace

MainWindow::MainWindow(const QString &programFolder, QWidget *parent)
    : QMainWindow(parent,
        Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
            | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
    , m_session(std::make_unique<Session>())
    , m_programFolder(programFolder.isEmpty() ? QCoreApplication::applicationDirPath() : programFolder)
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("KORVEX7 Telemetry Decoder"));
    setWindowIcon(applicationIcon());
    setAcceptDrops(true);

    createClientArea();

    m_timer = new QTimer(this);
    m_timer->setObjectName(QStringLiteral("Timer1"));
    m_timer->setInterval(1000);
    connect(m_timer, &QTimer::timeout, this, &MainWindow::showSocketState);
    m_timer->start();

    Session *session = m_session.get();
    connect(session, &Session::liveRecordAdded, this, &MainWindow::onLiveFrame);
    m_liveRefresh = new QTimer(this);
    m_liveRefresh->setSingleShot(true);
    connect(m_liveRefresh, &QTimer::timeout, this, &MainWindow::liveFrameDecoded);
    connect(session, &Session::liveFrameLogged, this, &MainWindow::onLogAppended);
    connect(session, &Session::liveLogFailed, this, &MainWindow::onLogFailed);
    connect(session, &Session::liveConnectionLost, this,
        [this](const QString &reason) { setStatusText(QStringLiteral("Connection to the server failed: ") + reason); });
    connect(session, &Session::liveNotice, this, [this](const QString &text) { setStatusText(text); });

    readConfiguration();
    m_forwardingLabel = new ForwardingLabel(*m_session, m_serverLabel->parentWidget());
    // The counts and the health mark reach right up to the path of the record shown.
    if (m_session->forwardingActive() || !m_session->forwardingProblems().isEmpty())
        m_forwardingLabel->placeBeside(m_serverLabel, m_pathLabel->geometry().left() - 8);
    connect(session, &Session::forwardingMessage, this, [this](const QString &text) { setStatusText(text); });
    m_alarms = new AlarmsController(*m_session, *this, *m_recordView, *m_chartFrame, m_memory);
    connect(m_alarms, &AlarmsController::recordRequested, m_navigator, &QScrollBar::setValue);
    connect(m_alarms, &AlarmsController::entryRequested, this, [this](int record, int channel) {
        m_navigator->setValue(record);
        showChannel(channel);
    });
    connect(m_alarms, &AlarmsController::statusText, this, [this](const QString &text) { setStatusText(text); });
    m_alarms->start();

    // The option button of channel 37 is chosen at start and taken as the first selection.
    m_recordView->chooseOption(37);
    selectChannel(37, false);
    restoreChart();

    fitToScreen();
}

MainWindow::~MainWindow()
{
    while (m_busyDepth-- > 0)
        QApplication::restoreOverrideCursor();
    // The session outlives every widget: the live client stops calling this window, then the windows
    // and views that read its store go, all before the session's members do.
    m_session->disconnect(this);
    // A merge's work reads the store: it ends before the store goes.
    if (m_stationWork) {
        m_stationWork->disconnect(this);
        m_stationWork->waitForFinished();
        QApplication::restoreOverrideCursor();
    }
    rememberChart();
    if (m_passes)
        m_memory.setGeometry(m_passes->objectName(), m_passes->saveGeometry());
    delete m_info;
    delete m_help;
    delete m_passes;
    delete m_stations;
    delete m_fetchDialog; // a fetch running keeps what it got in its ".part" file
    delete takeCentralWidget();
}

void MainWindow::labelChannelRows()
{
    m_recordView->labelChannels();
}

void MainWindow::readConfiguration()
{
    labelChannelRows();
    // Without a host or a port the client has nothing to connect to; ticking "TCP client" then shows
    // "Error" on the next refresh.
    m_session->readSettings(m_programFolder);
    const Configuration &configuration = m_session->configuration();
    if (configuration.serverText)
        m_serverLabel->setText(*configuration.serverText);
    m_screenshotButton->setVisible(configuration.screenshotShown);
    m_chartFrame->setPassGap(m_session->passGapMs());
    if (!m_session->forwardingProblems().isEmpty())
        setStatusText(m_session->forwardingProblems().join(u' '));

    if (!configuration.error.isEmpty()) {
        // The program starts with the defaults; the user learns why once, without being stopped.
        setStatusText(configuration.error);
        auto *box = new QMessageBox(QMessageBox::Warning, windowTitle(), configuration.error, QMessageBox::Ok, this);
        box->setObjectName(QStringLiteral("ConfigurationError"));
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setInformativeText(QStringLiteral("The program runs with the default settings."));
        QTimer::singleShot(0, box, [box] { box->open(); });
    }
}

// --- record view -----------------------------------------------------------------------------------

void MainWindow::showRecord(int index)
{
    const RecordStore &store = m_session->telemetry().store;
    if (index < 1 || index > store.recordCount())
        return;
    const StationRecord *stations = m_session->stations();
    m_recordView->showRecord(store, index, stations && stations->estimatedTime(index));
    m_chartFrame->setRecordMarker(index);
    m_pathLabel->setText(store.pathText(index));
    if (m_alarms)
        m_alarms->recordShown(index);
}

void MainWindow::navigatorChanged()
{
    const int value = m_navigator->value();
    m_counter->setText(counterText(value, m_navigatorMaximum));
    showRecord(value);
    m_dumpView->refresh();
    if (m_passes)
        m_passes->refresh();
}

void MainWindow::selectChannel(int channel, bool groupRequested)
{
    if (channel < 0 || channel >= ChannelCount)
        return;
    m_selectedChannel = channel;
    m_recordView->markSelected(channel);
    chooseChart(channel, groupRequested);
}

void MainWindow::showChannel(int channel)
{
    if (channel < 0 || channel >= ChannelCount)
        return;
    switch (ChannelCatalogue::channel(channel).place.tab) {
    case ChannelTab::Analog:
        m_recordView->setCurrentIndex(0);
        break;
    case ChannelTab::Digital:
        m_recordView->setCurrentIndex(1);
        break;
    default:
        break;
    }
    selectChannelAfterLoad(channel);
}

bool MainWindow::navigatorKey(const QKeyEvent &key)
{
    // Arrows step one record like the bar's arrows; Page keys step ten records.
    constexpr int PageRecords = 10;
    const int value = m_navigator->value();
    switch (key.key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
        m_navigator->triggerAction(QAbstractSlider::SliderSingleStepSub);
        return true;
    case Qt::Key_Right:
    case Qt::Key_Down:
        m_navigator->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        return true;
    case Qt::Key_PageUp:
        m_navigator->setValue(value - std::min(PageRecords, value - m_navigator->minimum()));
        return true;
    case Qt::Key_PageDown:
        m_navigator->setValue(value + std::min(PageRecords, m_navigator->maximum() - value));
        return true;
    case Qt::Key_Home:
        m_navigator->triggerAction(QAbstractSlider::SliderToMinimum);
        return true;
    case Qt::Key_End:
        m_navigator->triggerAction(QAbstractSlider::SliderToMaximum);
        return true;
    default:
        return false;
    }
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_navigator) {
        if (event->type() == QEvent::KeyPress && navigatorKey(*static_cast<QKeyEvent *>(event)))
            return true;
        return QMainWindow::eventFilter(watched, event);
    }
    return QMainWindow::eventFilter(watched, event);
}

// --- after new records -----------------------------------------------------------------------------

int MainWindow::loadChannel(RecordingKind kind)
{
    return kind == RecordingKind::Kiss ? 15 : 1;
}

void MainWindow::refreshAfterNewRecords(int channel, NewRecords from)
{
    const int count = m_session->telemetry().store.recordCount();
    m_counter->setText(counterText(m_navigator->value(), count));
    setNavigatorMaximum(count);
    if (from == NewRecords::Loaded) {
        selectChannelAfterLoad(channel);
        navigatorChanged();
    } else {
        showRecord(count);
        selectChannel(channel, false);
        m_dumpView->refresh();
    }
    if (m_passes)
        m_passes->refresh();
}

void MainWindow::setNavigatorMaximum(int maximum)
{
    m_navigatorMaximum = maximum;
    // The bar keeps its minimum of 1 even when nothing is loaded; should its value fall beyond the new
    // maximum, Qt moves it back and navigatorChanged runs.
    m_navigator->setMaximum(std::max(1, maximum));
}

void MainWindow::selectChannelAfterLoad(int channel)
{
    if (channel < 0 || channel >= ChannelCount)
        return;
    m_recordView->chooseOption(channel);
    selectChannel(channel, false);
}

void MainWindow::processPendingEvents()
{
    m_dumpView->refresh();
    QCoreApplication::processEvents();
}

void MainWindow::setBusy(bool busy)
{
    if (busy) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        ++m_busyDepth;
    } else if (m_busyDepth > 0) {
        QApplication::restoreOverrideCursor();
        --m_busyDepth;
    }
}

// --- reports of a load ----------------------------------------------------------------------------

void MainWindow::progress(qint64 done, qint64 total)
{
    if (total > 0 && done < total)
        m_counter->setText(QString::number(done * 100 / total) + QStringLiteral(" %"));
    processPendingEvents();
}

void MainWindow::linesLeft(qint64 left)
{
    m_counter->setText(QString::number(left));
    processPendingEvents();
}

void MainWindow::busyChanged(bool busy)
{
    setBusy(busy);
}

void MainWindow::fileDone(RecordingKind kind)
{
    refreshAfterNewRecords(loadChannel(kind), NewRecords::Loaded);
}

void MainWindow::fileStarting(const QString &path)
{
    setStatusText(displayFileName(path), path);
    processPendingEvents();
}

void MainWindow::setStatusText(const QString &text, const QString &path)
{
    m_status->setMessage(text, path);
}

// --- open commands ---------------------------------------------------------------------------------

void MainWindow::prepareLoad()
{
    labelChannelRows();
    m_recordView->clearValues();
    m_session->clearRecords();
    m_chartFrame->setRecordMarker(0);
    if (m_passes)
        m_passes->refresh(); // the passes go with the records, whatever the dialog brings
}

void MainWindow::openKissFile()
{
    runOpenCommand(RecordingKind::Kiss);
}

void MainWindow::openSatnogsCsv()
{
    runOpenCommand(RecordingKind::Satnogs);
}

void MainWindow::runOpenCommand(RecordingKind kind)
{
    if (m_session->isLoading())
        return;
    prepareLoad();

    QFileDialog dialog(this);
    dialog.setObjectName(QStringLiteral("FileDialog"));
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setNameFilters(kind == RecordingKind::Kiss
            ? QStringList { QStringLiteral("KISS Files (*.kss)"), QStringLiteral("All Files (*)") }
            : QStringList { QStringLiteral("SatNOGS Files (*.csv *.json)"), QStringLiteral("All Files (*)") });
    const QString folderKey = kind == RecordingKind::Kiss ? QStringLiteral("openKiss") : QStringLiteral("openSatnogs");
    dialog.setDirectory(dialogFolder(folderKey));
    if (dialog.exec() != QDialog::Accepted)
        return; // cancelled: nothing is loaded and the file list keeps its entries
    m_memory.setFolder(folderKey, dialog.directory().absolutePath());
    const QStringList chosen = dialog.selectedFiles();
    const QStringList files = regularFilesOnly(chosen);
    if (files.isEmpty())
        rememberBatch(chosen, kind, true);
    else
        runBatch(files, kind, files.size() != chosen.size());
}

bool MainWindow::openFiles(const QStringList &paths, std::optional<RecordingKind> kind)
{
    if (m_session->isLoading() || paths.isEmpty())
        return false;
    const QStringList files = regularFilesOnly(paths);
    if (files.isEmpty()) {
        rememberBatch(paths, kind, true);
        return false; // nothing to load: the records shown stay
    }
    prepareLoad();
    runBatch(files, kind, files.size() != paths.size());
    return true;
}

QStringList MainWindow::regularFilesOnly(const QStringList &paths)
{
    // A FIFO would block the window inside open(), a device may never end, a folder reads as nothing.
    // A path that does not exist is left to the readers (a missing KISS file ends the batch).
    QStringList files;
    QStringList refused;
    for (const QString &path : paths) {
        const QFileInfo info(path);
        if (info.exists() && !info.isFile())
            refused.append(QDir::toNativeSeparators(path));
        else
            files.append(path);
    }
    if (!refused.isEmpty()) {
        auto *box = new QMessageBox(QMessageBox::Warning, windowTitle(),
            refused.size() == 1 ? QStringLiteral("Not a regular file, not opened:")
                                : QStringLiteral("Not regular files, not opened:"),
            QMessageBox::Ok, this);
        box->setObjectName(QStringLiteral("NotAFileMessage"));
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setInformativeText(refused.join(QLatin1Char('\n')));
        box->open(); // the other files load meanwhile
    }
    return files;
}

void MainWindow::runBatch(const QStringList &paths, std::optional<RecordingKind> kind, bool someRefused)
{
    setLoading(true);
    const OpenBatchResult result = m_session->openFiles(paths, kind, *this);
    setLoading(false);
    rememberBatch(
        paths, kind, someRefused || !result.problems.isEmpty() || m_session->telemetry().store.recordCount() == 0);
    if (m_mergeAction->isChecked() || m_mergeNext)
        workOutStations(true);
    m_mergeNext = false;
    // A file that gave nothing is never passed over in silence.
    if (!result.problems.isEmpty())
        setStatusText(result.problems.join(QLatin1StringView("; ")));
    m_dumpView->refresh();
}

void MainWindow::workOutStations(bool merge)
{
    m_session->setMergeStations(merge);
    if (const StationRecord *known = m_session->stations(); known && (known->merged || !merge)) {
        showStationRecord(*known);
        return;
    }
    // Grouping and fitting millions of copies takes a while: on a thread of its own, while the window
    // goes on answering. The store changes only once that is done, here.
    setLoading(true);
    QApplication::setOverrideCursor(Qt::BusyCursor);
    setStatusText(
        merge ? QStringLiteral("Merging copies from several stations…") : QStringLiteral("Fitting the mission clock…"));
    m_stationWork = new QFutureWatcher<StationRecord>(this);
    connect(m_stationWork, &QFutureWatcher<StationRecord>::finished, this, [this] {
        const StationRecord *record = m_session->finishStations(m_stationWork->future().takeResult());
        m_stationWork->deleteLater();
        m_stationWork = nullptr;
        QApplication::restoreOverrideCursor();
        setLoading(false);
        if (record)
            showStationRecord(*record);
    });
    m_stationWork->setFuture(QtConcurrent::run(m_session->beginStations()));
}

void MainWindow::showStationRecord(const StationRecord &record)
{
    showClockMarks(record);
    if (record.merged) {
        // The store now holds other records: every view follows it, as after a load.
        refreshAfterNewRecords(m_selectedChannel, NewRecords::Loaded);
        setStatusText(record.merged->text());
        m_dumpView->refresh();
    }
    if (m_stations)
        m_stations->show(&record, m_session->ownStationName());
}

void MainWindow::showStations()
{
    if (!m_stations) {
        m_stations = new StationsWindow(this);
        m_stations->setAttribute(Qt::WA_DeleteOnClose);
        rememberPlace(m_stations);
        connect(m_stations, &StationsWindow::stationActivated, this, &MainWindow::chartStation);
        connect(m_stations, &StationsWindow::allStationsRequested, this, [this] { chartStation(std::nullopt); });
    }
    const StationRecord *known = m_session->stations();
    // While a merge's work runs, the window is shown what it finds once it is done.
    if (!known && !m_stationWork && m_session->telemetry().store.recordCount() > 0) {
        // Looked at without merging: the records stay as they are.
        m_session->setMergeStations(false);
        known = &m_session->updateStations();
        showClockMarks(*known);
    }
    m_stations->show(known, m_session->ownStationName());
    m_stations->raise();
    m_stations->activateWindow();
}

void MainWindow::showClockMarks(const StationRecord &record)
{
    m_chartFrame->setClockMarks(
        record.merged ? record.merged->estimatedTime : std::vector<std::uint8_t> {}, record.resetTimes());
    showRecord(m_navigator->value());
}

void MainWindow::chartStation(const std::optional<QString> &name)
{
    const StationRecord *record = m_session->stations();
    const QString shown = name && name->isEmpty() ? m_session->ownStationName() : name.value_or(QString());
    const std::optional<std::uint32_t> station = record && name ? record->stationNumber(*name) : std::nullopt;
    // The station charted already, or all of them asked for: every record again.
    if (!station || m_chartFrame->model().shownRowsName() == shown) {
        m_chartFrame->setShownRows({}, {});
        setStatusText(QStringLiteral("The chart shows every station's records"));
        return;
    }
    std::vector<std::uint8_t> rows = record->recordsHeardBy(*station);
    const auto heard = std::count(rows.begin(), rows.end(), std::uint8_t { 1 });
    m_chartFrame->setShownRows(std::move(rows), shown);
    setStatusText(QStringLiteral("The chart shows the %1 records %2 heard; double-click it again for all stations")
                      .arg(heard)
                      .arg(shown));
}

StationsWindow *MainWindow::stationsWindow() const
{
    return m_stations;
}

void MainWindow::setLoading(bool loading)
{
    m_openKissAction->setEnabled(!loading);
    m_openSatnogsAction->setEnabled(!loading);
}

void MainWindow::dragEnterEvent(QDragEnterEvent *event)
{
    if (m_session->isLoading() || !event->mimeData()->hasUrls())
        return;
    const QList<QUrl> urls = event->mimeData()->urls();
    if (std::any_of(urls.begin(), urls.end(), [](const QUrl &url) { return url.isLocalFile(); }))
        event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent *event)
{
    QStringList paths;
    for (const QUrl &url : event->mimeData()->urls()) {
        if (url.isLocalFile())
            paths.append(fileNameFromUrl(url)); // the name's bytes, whatever their encoding
    }
    if (paths.isEmpty())
        return;
    event->acceptProposedAction();
    // Load after the drop has finished, so the source application is not kept waiting.
    QTimer::singleShot(0, this, [this, paths] { openFiles(paths); });
}

// --- outputs ---------------------------------------------------------------------------------------

void MainWindow::writeCsvFile()
{
    ExportTexts texts;
    for (int i = 0; i < ChannelCount; ++i)
        texts.captions.append(m_recordView->captionText(i));
    showExportResult(m_session->exportTo(ExportFormat::Csv, m_session->exportPath(ExportFormat::Csv), texts));
}

void MainWindow::writeTlmFile()
{
    const QString path = m_session->exportPath(ExportFormat::Tlm);
    // The report holds the texts of the boxes as they stand, whatever record they show.
    TlmTexts boxes;
    for (int i = 0; i < ChannelCount; ++i)
        boxes[i]
            = TlmChannelText { m_recordView->captionText(i), m_recordView->valueText(i), m_recordView->unitText(i) };
    ExportTexts texts;
    texts.tlm = boxes;
    showExportResult(m_session->exportTo(ExportFormat::Tlm, path, texts));
}

void MainWindow::showExportResult(const ExportResult &result)
{
    if (!result.ok()) {
        setStatusText(result.error, result.path);
        return;
    }
    QString done = displayFileName(result.path) + QStringLiteral(" has been written");
    if (result.leftOut > 0)
        done += QStringLiteral(" (%1 left out)").arg(leftOutText(result));
    setStatusText(done, result.path);
}

void MainWindow::showFetchDialog()
{
    if (!m_fetchDialog) {
        m_fetchDialog = new FetchDialog(*m_session, this);
        m_fetchDialog->setAttribute(Qt::WA_DeleteOnClose);
        // Loaded as the open command would load the file, replacing what is shown.
        connect(m_fetchDialog, &FetchDialog::fetched, this, [this](const QString &path) {
            // A fetch holds every station's copies: they are always merged.
            m_mergeNext = true;
            if (!openFiles({ path }, RecordingKind::Satnogs))
                setStatusText(path + QStringLiteral(" has been fetched; open it when the load running now is done"));
        });
    }
    m_fetchDialog->show();
    m_fetchDialog->raise();
    m_fetchDialog->activateWindow();
}

void MainWindow::showPasses()
{
    if (!m_passes) {
        m_passes = new PassesWindow(m_session->telemetry().store, m_session->passGapMs(), this);
        m_passes->setAttribute(Qt::WA_DeleteOnClose);
        m_passes->setStationSource([this] { return m_session->stations(); }, m_session->ownStationName());
        rememberPlace(m_passes);
        connect(m_passes, &PassesWindow::passActivated, this, [this](int first, int last) {
            m_navigator->setValue(first);
            m_chartFrame->showRows(first, last);
        });
    }
    m_passes->refresh();
    m_passes->show();
    m_passes->raise();
    m_passes->activateWindow();
}

void MainWindow::exportForTools()
{
    const QString jsonLines = QStringLiteral("JSON Lines (*.jsonl)");
    const SaveDialogOptions options { QStringLiteral("Export"), QStringLiteral("exportDialog"),
        { QStringLiteral("Passes (*.csv)"), jsonLines, QStringLiteral("InfluxDB line protocol (*.lp)") }, jsonLines,
        dialogFolder(QStringLiteral("exportDialog")), suggestedFileName(lastFileBase(), {}, QStringLiteral("jsonl")) };
    // The dialog leaves the window free; what is in the store when Save is pressed is written.
    openSaveDialog(this, options, [this](const QString &path) {
        if (m_session->isLoading())
            return QStringLiteral("Files are being read; export once they are in.");
        const ExportResult result = m_session->exportForTools(path);
        if (!result.ok())
            return result.error;
        m_memory.setFolder(QStringLiteral("exportDialog"), QFileInfo(path).absolutePath());
        showExportResult(result);
        return QString();
    });
}

void MainWindow::takeScreenshot()
{
    const QString bitmapPath = m_session->screenshotPath();
    const QString error = saveScreenshot(*m_client, { m_barsCheck, m_screenshotButton, m_navigator }, bitmapPath);
    if (!error.isEmpty()) {
        setStatusText(error);
        return;
    }
    setStatusText(bitmapPath + QStringLiteral(" saved"), bitmapPath);
    if (!startScreenshotConverter(QStringLiteral("nconvert"), bitmapPath))
        QMessageBox::information(this, QStringLiteral("Error"), QStringLiteral("nconvert.exe not found"));
    setStatusText(bitmapPath + QStringLiteral(" converted and saved"), bitmapPath);
}

void MainWindow::showInfo()
{
    if (m_info) {
        // Only ever one about box: bring it to the front.
        m_info->showNormal();
        m_info->raise();
        m_info->activateWindow();
        return;
    }
    m_info = new AboutBox(this);
    m_info->setAttribute(Qt::WA_DeleteOnClose);
    m_info->show();
}

// --- window ----------------------------------------------------------------------------------------

void MainWindow::showEvent(QShowEvent *event)
{
    m_closing = false;
    QMainWindow::showEvent(event);
    if (!m_screenWatched && windowHandle()) {
        m_screenWatched = true;
        connect(windowHandle(), &QWindow::screenChanged, this, &MainWindow::fitToScreen);
        // The frame the window manager adds is known only now; fit once more with it.
        QTimer::singleShot(0, this, &MainWindow::fitToScreen);
    }
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // Closing ends the program at once: a running load stops where it is, and the windows this one
    // opened (the about box, a message left open) go with it, so nothing keeps the program running.
    m_closing = true;
    const QList<QWidget *> children = findChildren<QWidget *>();
    for (QWidget *child : children) {
        if (child->isWindow() && child->isVisible())
            child->close();
    }
    event->accept();
}

// --- seams -----------------------------------------------------------------------------------------

void MainWindow::chooseChart(int channel, bool groupRequested)
{
    m_chartFrame->chooseChart(channel, groupRequested);
}

void MainWindow::restyleChart()
{
    m_chartFrame->restyleChart(m_selectedChannel);
}
