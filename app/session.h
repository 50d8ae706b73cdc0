#pragma once
// The session: the program's state and commands (store, settings, files, live reception, exports), shared by every
// front end, and the one door to live reception.

#include "app/alarmlog.h"
#include "app/exports.h"
#include "app/forwarding.h"
#include "app/openbatch.h"
#include "core/copymerge.h"
#include "core/telemetry.h"
#include "settings/configuration.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <span>

class Forwarder;
class LiveClient;

/** The states of live reception's connection, as front ends show them. */
enum class LiveState {
    Closed = 0,
    Open = 1,
    Listening = 2,
    ConnectionPending = 3,
    ResolvingHost = 4,
    HostResolved = 5,
    Connecting = 6,
    Connected = 7,
    PeerClosing = 8, ///< also: the server closed the connection
    Error = 9,
};

/** Live reception's connection as front ends show it. */
struct LiveConnection {
    LiveState state = LiveState::Closed;
    QString text; ///< "Closed", "Connecting", "Connected", ... of state
    QString error; ///< the last socket error in the system's words; empty while there is none
    int retryInMs = -1; ///< a new attempt follows in this many ms; -1: none is waiting
};

/** How live reception runs where conf.ini does not say it (korvex7-decode --live). */
struct LiveOptions {
    QString host;
    quint16 port = 0;
    QString logFolder;
    int idleTimeoutMs = 10 * 60 * 1000; ///< no byte for this long: the connection is taken as lost; 0 never
    bool autoReconnect = true;
};

/** Whether forwarding started: problems of the request (nothing was started), or why the forwarder refused. */
struct ForwardingStart {
    QString error; ///< the forwarder refused its settings, or the first of problems
    QStringList problems; ///< the request's wrong or missing values, each in the request's names
    bool ok() const { return error.isEmpty(); }
};

/**
 * One run of the program: the Telemetry (record store and dump), the settings of conf.ini and where
 * the files go, the file list of the last open command and the file read last, the live client with
 * its capture log, and the exports by format. The window shows it and hands it commands;
 * korvex7-decode drives it without a window. It knows no widget and shows nothing: a command answers
 * with a result, and a load reports through the caller's LoadReport.
 */
class Session final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Session)

public:
    explicit Session(QObject *parent = nullptr);
    ~Session() override;

    /**
     * Reads conf.ini and settles where the files go (settings/filelocations.h): the program folder's
     * conf.ini when there is one, else the user's; logs and screenshots beside the program when it is
     * portable, else in the user's folders. Applies the server, reconnection and log folder to the
     * live client. A setting file with a mistake leaves the defaults, and configuration().error says why.
     */
    void readSettings(const QString &programFolder);

    Telemetry &telemetry() { return m_telemetry; }
    const Telemetry &telemetry() const { return m_telemetry; }
    const Configuration &configuration() const { return m_configuration; }
    /** The gap that ends a pass (PASS_GAP, else the default), in milliseconds. */
    qint64 passGapMs() const;
    /** How far a station's clock may be off before it is flagged (CLOCK_TOLERANCE, else 2 s), in milliseconds. */
    double clockToleranceMs() const;
    /** The name of the station of copies whose source names none: conf.ini's CALLSIGN, else "this station". */
    QString ownStationName() const;

    /**
     * Whether loads merge the copies of one transmission heard by several stations into one record
     * (updateStations after a load does it). Off unless asked for.
     */
    bool mergeStations() const { return m_mergeStations; }
    void setMergeStations(bool on) { m_mergeStations = on; }
    /**
     * Groups the store's copies, fits the mission clock and sums up the stations; with mergeStations()
     * the store's records are then one per transmission. Done once per load: called again for the same
     * records it returns what it found then.
     */
    const StationRecord &updateStations();
    /** What updateStations found for the records the store holds now; nullptr when they have not been looked at. */
    const StationRecord *stations() const;
    /**
     * updateStations in two steps, for a front end that keeps its own thread free: beginStations gives the
     * work that only reads the store (findStations), to run on another thread; finishStations takes its
     * result on this thread and merges as mergeStations() says. In between isLoading() is true and live
     * frames wait, so the store stays as the work reads it. finishStations returns stations(), nullptr
     * when the store changed after all.
     */
    std::function<StationRecord()> beginStations();
    const StationRecord *finishStations(StationRecord found);
    /** The prefix of screenshot files (IMAGE_PATH, or the default folder of FileLocations and "/"). */
    const QString &imageFolder() const { return m_imageFolder; }
    /** The folder of the daily capture logs (LOG_PATH made absolute, or the default of FileLocations). */
    const QString &logFolder() const { return m_logFolder; }
    /** Where the program keeps what it fetched (the capture logs' default folder, whatever LOG_PATH says). */
    const QString &dataFolder() const { return m_dataFolder; }
    /** The setting file read at start (it may not exist). */
    const QString &configurationFile() const { return m_configurationFile; }
    /** The file read last (or being read); the exports are named after it. */
    const QString &currentFilePath() const { return m_currentFilePath; }
    /** True while openFiles runs, and from beginStations to finishStations. */
    bool isLoading() const { return m_loading || m_findingStations; }
    /**
     * Why forwarding from conf.ini is off in whole or part (wrong or missing values, such as a callsign
     * the SatNOGS DB would not store, an unusable cursor folder). They last until the settings are read again:
     * the window shows them as a lasting mark, not a passing status text.
     */
    const QStringList &forwardingProblems() const { return m_forwardingProblems; }

    /** Empties the store (an open command does this before it asks for files). */
    void clearRecords();
    /** Reads one recording after what is in the store (korvex7-decode's inputs, in the order given). */
    FileLoad readFile(const QString &path, std::optional<RecordingKind> kind, LoadReport &report);
    /**
     * The batch of an open command (app/openbatch.h): the sorted paths become the file list, then each
     * file is read after what is in the store. isLoading() is true meanwhile.
     */
    OpenBatchResult openFiles(const QStringList &paths, std::optional<RecordingKind> kind, OpenBatchReport &report);

    /**
     * Where "Write CSV File" (Csv) or "Write TLM File" (Tlm) writes: beside the file read last, never
     * over a file of the list. Without a file read yet, that file is taken to be korvex7.csv or
     * korvex7.tlm in the working folder from then on.
     */
    QString exportPath(ExportFormat format);
    /**
     * The screenshot's path in imageFolder(), named after the file read last (korvex7.kss without
     * one, from then on); the user's default folder is made when missing.
     */
    QString screenshotPath();

    /** Writes one export of the store to path ("-": standard output); a pass gap not given is the settings'. */
    ExportResult exportTo(ExportFormat format, const QString &path, ExportTexts texts = {}) const;
    /**
     * "TLM File › Export…": the format by path's suffix (toolExportFormatForPath); others are refused,
     * and so is any file read in this session (the same file, also through a link).
     */
    ExportResult exportForTools(const QString &path) const;

    // --- live reception -----------------------------------------------------------------------------
    // Frames from a KISS server are decoded into telemetry() as they come, each at its own reception
    // time, logged in the day's capture log in logFolder(), and then forwarded (only those: nothing read
    // from a file leaves the station).

    /**
     * Starts receiving from the configured server (making the user's log folder when it is the default
     * one), or stops. Frames received whole before a stop are still handled.
     */
    void setLiveReception(bool on);
    /** Receives from options' server instead of conf.ini's, logs in its folder (korvex7-decode --live). */
    void setLiveOptions(const LiveOptions &options);
    LiveConnection liveConnection() const;
    /** Frames received live and logged: the decoded ones and those too long to decode. */
    qint64 liveFramesReceived() const;
    qint64 liveFramesDecoded() const;
    /** Frames over 4 KiB dropped, and those that grew beyond what the client collects without an end. */
    qint64 liveFramesOversized() const;

    /**
     * Forwards live frames as request says, cursors and rejects files in folder, problems worded in the
     * command line's names (korvex7-decode --live; the window's come from conf.ini through readSettings).
     * Nothing is forwarded when it fails or the request has problems.
     */
    ForwardingStart startForwarding(const ForwardingRequest &request, const QString &folder);
    /** Frames are forwarded somewhere. */
    bool forwardingActive() const;
    ForwarderCounts forwardingCounts() const;
    ForwardingHealth forwardingHealth() const;
    /** "Shared n, waiting m" (forwardingStateText); empty while nothing is forwarded. */
    QString forwardingText() const;
    /** Nothing waits in any outbox. */
    bool forwardingIdle() const;
    /** Writes the outboxes through to the disk (at the end of a run). */
    void syncForwarding();

    /** The operator acknowledges alarms (indices into alarms().entries()), or all of them. */
    void acknowledgeAlarms(std::span<const int> entries);
    void acknowledgeAllAlarms();

    /**
     * The limits file read at start: LIMITS_PATH (relative to the working folder), else limits.ini
     * beside the program when there is one, else the user's; it may not exist.
     */
    const QString &limitsPath() const { return m_limitsPath; }
    /** Reads a limits file and judges the store against it from now on (alarms()); "": no limits. */
    LimitsFile loadLimits(const QString &path);
    /** What was wrong with the limits file read by readSettings or loadLimits, one text a line. */
    const QStringList &limitsMessages() const { return m_limitsMessages; }
    /** The changes of level of the store's records, kept up to date after loads and live frames. */
    AlarmLog &alarms() { return *m_alarms; }
    const AlarmLog &alarms() const { return *m_alarms; }

signals:
    /** A live frame became record (the newest); emitted before it is logged. */
    void liveRecordAdded(int record);
    /** The live frame's log entry is on disk: bytes as received (FENDs included) and the log file. */
    void liveFrameLogged(qint64 bytes, const QString &path);
    /**
     * The live frame could not be logged (message: the reason); newEpisode is true for the first
     * failure after a success. It is decoded all the same.
     */
    void liveLogFailed(const QString &message, const QString &path, bool newEpisode);
    void liveStateChanged(LiveState state);
    /** The connection failed or was lost; a new attempt follows in retryInMs, or none (-1). */
    void liveConnectionLost(const QString &reason, int retryInMs);
    /** Something about live reception worth a line (frames too long dropped). */
    void liveNotice(const QString &text);
    /** A live record raised a red alarm: its index in alarms().entries(). */
    void liveRedAlarm(int entry);
    /** Forwarding counts changed (forwardingCounts, forwardingText). */
    void forwardingCountsChanged();
    /** Something in forwardingHealth() changed. */
    void forwardingHealthChanged();
    /** A message about forwarding for the user (a peer down or refusing, an outbox full). */
    void forwardingMessage(const QString &text);
    /** Every outbox has become empty. */
    void forwardingDrained();

private:
    /**
     * Made when first needed (its network manager wants the application object, which decoding files
     * does without).
     */
    Forwarder &forwarder();
    const Forwarder *forwarderIfMade() const { return m_forwarder.get(); }

    // Declared first: the live client below holds a reference to it and must go before it.
    Telemetry m_telemetry;
    Configuration m_configuration;
    QString m_imageFolder;
    QString m_logFolder;
    QString m_dataFolder;
    QString m_configurationFile;
    QString m_currentFilePath;
    QStringList m_fileList;
    QStringList m_readFiles; // every file read in this session, which no export may replace
    bool m_loading = false;
    bool m_mergeStations = false;
    bool m_findingStations = false;
    std::unique_ptr<StationRecord> m_stations;
    QStringList m_forwardingProblems;
    std::unique_ptr<Forwarder> m_forwarder; // before the live client, which hands it frames
    std::unique_ptr<LiveClient> m_live;
    std::unique_ptr<AlarmLog> m_alarms;
    QString m_limitsPath;
    QStringList m_limitsMessages;
};
