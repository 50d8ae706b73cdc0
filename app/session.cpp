#include "app/session.h"

#include "app/forwardingsetup.h"

#include "app/alarmcommand.h"
#include "app/forwarding.h"
#include "core/passes.h"
#include "output/outputnames.h"
#include "settings/filelocations.h"
#include "sources/forwarder.h"
#include "sources/liveclient.h"

#include <QDir>
#include <QFileInfo>

#include <utility>

// Front ends see the live client's states under the session's names, number for number.
static_assert(int(LiveState::Connected) == LiveClient::Connected && int(LiveState::Error) == LiveClient::Error
    && int(LiveState::PeerClosing) == LiveClient::PeerClosing && int(LiveState::Closed) == LiveClient::Closed);

Session::Session(QObject *parent)
    : QObject(parent)
    , m_live(std::make_unique<LiveClient>(m_telemetry))
    , m_alarms(std::make_unique<AlarmLog>(m_telemetry.store))
{
    connect(m_live.get(), &LiveClient::frameLogged, this, [this](const QByteArray &content, qint64 receivedMs) {
        if (m_forwarder)
            m_forwarder->forwardFrame(content, receivedMs);
    });
    // A full disk does not stop sharing: such frames go from memory, counted as not logged.
    connect(m_live.get(), &LiveClient::frameNotLogged, this, [this](const QByteArray &content, qint64 receivedMs) {
        if (m_forwarder)
            m_forwarder->forwardUnloggedFrame(content, receivedMs);
    });
    connect(m_live.get(), &LiveClient::frameDecoded, m_alarms.get(), [this](int record) {
        m_alarms->noteLiveRecord(record);
        m_alarms->update();
    });
    // What front ends hear of live reception (after the alarm log above has judged the record).
    connect(m_live.get(), &LiveClient::frameDecoded, this, &Session::liveRecordAdded);
    connect(m_live.get(), &LiveClient::logAppended, this, &Session::liveFrameLogged);
    connect(m_live.get(), &LiveClient::logFailed, this, &Session::liveLogFailed);
    connect(m_live.get(), &LiveClient::stateChanged, this,
        [this](LiveClient::State state) { emit liveStateChanged(static_cast<LiveState>(state)); });
    connect(m_live.get(), &LiveClient::connectionLost, this, &Session::liveConnectionLost);
    connect(m_live.get(), &LiveClient::oversizedFramesDropped, this,
        [this](qint64 count) { emit liveNotice(OversizeReporter::text(count)); });
    connect(m_alarms.get(), &AlarmLog::liveRedAlarm, this, &Session::liveRedAlarm);
}

Session::~Session() = default;

void Session::readSettings(const QString &programFolder)
{
    const FileLocations places = fileLocations(programFolder);
    m_configurationFile = places.configFile;
    m_configuration = readConfigurationAt(m_configurationFile);
    m_imageFolder = m_configuration.imageFolder.value_or(places.imageFolder);
    m_logFolder
        = m_configuration.logFolder ? QFileInfo(*m_configuration.logFolder).absoluteFilePath() : places.logFolder;
    m_dataFolder = places.logFolder;
    m_live->setLogFolder(m_logFolder);
    // Without a host or a port the client has nothing to connect to; a connection then fails at once.
    m_live->setServer(m_configuration.host.value_or(QString()), m_configuration.port.value_or(0));
    // RECONNECT=YES: a failed or lost connection is tried again while reception is on.
    m_live->setAutoReconnect(m_configuration.reconnect);

    // SHARE=YES and INFLUX_URL: live frames leave the station from the capture logs, each destination
    // keeping a cursor beside them.
    const ForwardingSetup forwarding
        = forwardingSetup(forwardingRequest(m_configuration), m_logFolder, ForwardingNames::Settings);
    m_forwardingProblems = forwarding.problems;
    if (forwarding.settings.sids || forwarding.settings.influx) {
        // A LOG_PATH has to exist already: forwarding does not make it.
        if (!m_configuration.logFolder)
            QDir().mkpath(m_logFolder);
        if (!QFileInfo(m_logFolder).isDir())
            m_forwardingProblems
                << QStringLiteral("Frames are not forwarded: the log folder %1 does not exist.").arg(m_logFolder);
        else if (const Outcome started = forwarder().start(forwarding.settings); !started.ok())
            m_forwardingProblems << started.error;
    }

    m_alarms->setPassGapMs(passGapMs());
    m_alarms->command().setProgram(m_configuration.alarmCommand.value_or(QString()));
    m_limitsPath = limitsFileLocation(programFolder, m_configuration.limitsPath);
    // Without a limits file nothing is judged; a LIMITS_PATH that names nothing is worth a message.
    if (m_configuration.limitsPath || QFileInfo::exists(m_limitsPath))
        loadLimits(m_limitsPath);
}

Forwarder &Session::forwarder()
{
    if (!m_forwarder) {
        m_forwarder = std::make_unique<Forwarder>();
        connect(m_forwarder.get(), &Forwarder::countsChanged, this, &Session::forwardingCountsChanged);
        connect(m_forwarder.get(), &Forwarder::healthChanged, this, &Session::forwardingHealthChanged);
        connect(m_forwarder.get(), &Forwarder::message, this, &Session::forwardingMessage);
        connect(m_forwarder.get(), &Forwarder::drained, this, &Session::forwardingDrained);
    }
    return *m_forwarder;
}

ForwardingStart Session::startForwarding(const ForwardingRequest &request, const QString &folder)
{
    const ForwardingSetup setup = forwardingSetup(request, folder, ForwardingNames::CommandLine);
    if (!setup.problems.isEmpty())
        return { setup.problems.first(), setup.problems };
    if (const Outcome started = forwarder().start(setup.settings); !started.ok())
        return { started.error, {} };
    return {};
}

bool Session::forwardingActive() const
{
    return m_forwarder && m_forwarder->active();
}

ForwarderCounts Session::forwardingCounts() const
{
    return m_forwarder ? m_forwarder->counts() : ForwarderCounts {};
}

ForwardingHealth Session::forwardingHealth() const
{
    return m_forwarder ? m_forwarder->health() : ForwardingHealth {};
}

QString Session::forwardingText() const
{
    return m_forwarder ? forwardingStateText(*m_forwarder) : QString();
}

bool Session::forwardingIdle() const
{
    return !m_forwarder || m_forwarder->idle();
}

void Session::syncForwarding()
{
    if (m_forwarder)
        m_forwarder->sync();
}

void Session::setLiveOptions(const LiveOptions &options)
{
    m_logFolder = options.logFolder;
    m_live->setServer(options.host, options.port);
    m_live->setLogFolder(options.logFolder);
    m_live->setIdleTimeout(options.idleTimeoutMs);
    m_live->setAutoReconnect(options.autoReconnect);
}

LiveConnection Session::liveConnection() const
{
    LiveConnection connection;
    connection.state = static_cast<LiveState>(m_live->socketState());
    connection.text = m_live->socketStateText();
    connection.error = m_live->lastSocketError();
    if (m_live->reconnectPending())
        connection.retryInMs = m_live->retryRemainingMs();
    return connection;
}

qint64 Session::liveFramesReceived() const
{
    return m_live->framesDecoded() + m_live->framesTooLong();
}

qint64 Session::liveFramesDecoded() const
{
    return m_live->framesDecoded();
}

qint64 Session::liveFramesOversized() const
{
    return m_live->framesOversized() + m_live->framesDropped();
}

void Session::acknowledgeAlarms(std::span<const int> entries)
{
    m_alarms->acknowledge(entries);
}

void Session::acknowledgeAllAlarms()
{
    m_alarms->acknowledgeAll();
}

LimitsFile Session::loadLimits(const QString &path)
{
    // An empty path takes the limits away.
    LimitsFile file = path.isEmpty() ? LimitsFile {} : readLimitsFile(path);
    m_limitsPath = path;
    m_limitsMessages.clear();
    for (const LimitsMessage &message : file.messages)
        m_limitsMessages << message.describe(path);
    m_alarms->setLimits(file.limits);
    return file;
}

double Session::clockToleranceMs() const
{
    return m_configuration.clockToleranceMs.value_or(DefaultClockToleranceMs);
}

QString Session::ownStationName() const
{
    const QString callsign = m_configuration.callsign.value_or(QString()).trimmed();
    return callsign.isEmpty() ? QStringLiteral("this station") : callsign;
}

const StationRecord &Session::updateStations()
{
    // Records once merged cannot be taken apart again; unmerged ones can still be merged.
    if (const StationRecord *known = stations(); known && (known->merged || !m_mergeStations))
        return *known;
    m_stations = std::make_unique<StationRecord>(
        recordStations(m_telemetry, m_mergeStations, passGapMs(), clockToleranceMs()));
    // Merging refills the store: the alarm log judges the merged records.
    m_alarms->update();
    return *m_stations;
}

std::function<StationRecord()> Session::beginStations()
{
    m_findingStations = true;
    m_live->setHeld(true);
    return [&store = std::as_const(m_telemetry.store), gap = passGapMs(), tolerance = clockToleranceMs()] {
        return findStations(store, gap, tolerance);
    };
}

const StationRecord *Session::finishStations(StationRecord found)
{
    m_findingStations = false;
    const RecordStore &store = m_telemetry.store;
    if (found.generation == store.generation() && found.transmissions.copyCount() == store.recordCount()) {
        m_stations = std::make_unique<StationRecord>(std::move(found));
        if (m_mergeStations) {
            ::mergeStations(m_telemetry, *m_stations);
            m_alarms->update();
        }
    }
    // The frames that came meanwhile follow the merged records.
    m_live->setHeld(false);
    return stations();
}

const StationRecord *Session::stations() const
{
    const RecordStore &store = m_telemetry.store;
    if (!m_stations || m_stations->generation != store.generation())
        return nullptr;
    // Records appended since (a further file, live frames) make it out of date.
    const int rows
        = m_stations->merged ? m_stations->merged->records : static_cast<int>(m_stations->transmissions.copyCount());
    return rows == store.recordCount() ? m_stations.get() : nullptr;
}

qint64 Session::passGapMs() const
{
    return m_configuration.passGapMs.value_or(DefaultPassGapMs);
}

void Session::clearRecords()
{
    m_telemetry.store.clear();
    // The alarm log starts again at once: no view keeps levels or rows of records that are gone.
    m_alarms->update();
}

FileLoad Session::readFile(const QString &path, std::optional<RecordingKind> kind, LoadReport &report)
{
    m_currentFilePath = path;
    m_readFiles << path;
    const FileLoad load = readRecording(path, kind, m_telemetry, report);
    m_alarms->update();
    return load;
}

OpenBatchResult Session::openFiles(const QStringList &paths, std::optional<RecordingKind> kind, OpenBatchReport &report)
{
    m_fileList = sortedFileList(paths);
    m_readFiles << m_fileList;
    m_loading = true;
    const OpenBatchResult result = runOpenBatch(m_fileList, kind, m_telemetry, m_currentFilePath, report);
    m_loading = false;
    m_alarms->update();
    return result;
}

QString Session::exportPath(ExportFormat format)
{
    const bool tlm = format == ExportFormat::Tlm;
    if (m_currentFilePath.isEmpty())
        m_currentFilePath = tlm ? OutputNames::DefaultTlmCurrentFile : OutputNames::DefaultCsvCurrentFile;
    return OutputNames::exportPath(m_currentFilePath, tlm ? u".tlm" : u".csv", m_fileList);
}

QString Session::screenshotPath()
{
    if (m_currentFilePath.isEmpty())
        m_currentFilePath = OutputNames::DefaultScreenshotCurrentFile;
    if (!m_configuration.imageFolder)
        QDir().mkpath(m_imageFolder); // the user's pictures folder may not have a korvex7 folder yet
    return OutputNames::screenshotPath(m_imageFolder, m_currentFilePath, m_fileList);
}

ExportResult Session::exportTo(ExportFormat format, const QString &path, ExportTexts texts) const
{
    if (!texts.passGapMs)
        texts.passGapMs = passGapMs();
    if (!texts.stations)
        texts.stations = stations();
    texts.unnamedStation = ownStationName();
    if (m_alarms->hasLimits() && !texts.alarms) {
        m_alarms->evaluateAll();
        texts.alarms = &m_alarms->evaluator();
    }
    return writeExport(format, path, m_telemetry, texts);
}

ExportResult Session::exportForTools(const QString &path) const
{
    const std::optional<ExportFormat> format = toolExportFormatForPath(path);
    if (!format) {
        ExportResult refused;
        refused.path = path;
        refused.error = unknownToolExportText(path);
        return refused;
    }
    for (const QString &input : m_readFiles) {
        if (OutputNames::sameFile(path, input)) {
            ExportResult refused;
            refused.path = path;
            refused.error = inputNotWrittenOverText(path);
            return refused;
        }
    }
    return exportTo(*format, path, {});
}

void Session::setLiveReception(bool on)
{
    if (!on) {
        m_live->disconnectFromServer();
        return;
    }
    // The user's own log folder is made when first needed; a LOG_PATH has to exist already, and a
    // folder that cannot be made shows through the capture log's failure message.
    if (!m_configuration.logFolder)
        QDir().mkpath(m_logFolder);
    m_live->connectToServer();
}
