#pragma once
// What every place frames are forwarded to shares: frames read from the capture logs after its cursor
// (and frames the log could not take, from memory), retries with back-off, the rejects file, the counts
// and the health front ends show. SidsDestination and InfluxDestination do the sending.

#include "core/forwardinghealth.h"
#include "sources/logcursor.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <deque>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

/** A frame handed to a destination to send. id counts the frames handed out in this run. */
struct QueuedFrame {
    qint64 id = 0;
    qint64 receivedMs = 0; ///< reception time, ms since 1970-01-01 UTC
    QByteArray bytes; ///< the frame (content after the command byte)
    /** The frame's rank among those before it with the same reception time and path (see RankCounter). */
    quint32 rank = 0;
};

/** Where a destination keeps its files and how far it may fall behind. */
struct DestinationFiles {
    QString logFolder; ///< the capture logs
    QString cursorFolder; ///< the cursor copies
    QString cursorName; ///< "sids" or "influx"
    QString rejectsPath; ///< refused frames, one line each
    qint64 behindLimit = 0; ///< bytes of the logs the destination may be behind; older frames are skipped
    qint64 since = 0; ///< FORWARD_SINCE (ms), 0: none
    /** With both cursor copies unreadable: true starts from the current day's log, false from now. */
    bool resumeFromDayStart = false;
};

class Destination : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Destination)

public:
    /** First and longest pause before sending again after a failure, in ms. */
    static constexpr int FirstRetryMs = 1000;
    static constexpr int LongestRetryMs = 5 * 60 * 1000;
    /** Frames the capture log could not take, kept in memory for sending (the oldest go first). */
    static constexpr int MemoryFrames = 10'000;
    /** The rejects file is renamed to .1 (and .1 to .2) once it has grown past this. */
    static constexpr qint64 RejectsFileBytes = 10 << 20;

    /** name: for messages ("SatNOGS DB (https://...)"). */
    Destination(QString name, DestinationFiles files, QNetworkAccessManager &network, QObject *parent);
    ~Destination() override;

    /**
     * Reads the cursor and starts sending what the logs hold after it. A cursor folder that cannot be used
     * is told and forwarding goes on from now without one (the station never stops for it).
     */
    void open();
    QString name() const { return m_name; }

    /** A frame is in the capture log (receivedMs: its reception time): sends it when it can. */
    void logged(qint64 receivedMs);
    /** A frame the capture log could not take: sent from memory, and counted as not logged. */
    void notLogged(qint64 receivedMs, QByteArrayView frame);

    /** Entries the peer accepted, refused for good (moved to the rejects file), and still waiting. */
    qint64 accepted() const { return m_accepted; }
    qint64 rejected() const { return m_rejected; }
    qint64 waiting() const { return m_logWaiting + qint64(m_memory.size()) + m_memoryHanded; }
    QString rejectsPath() const { return m_files.rejectsPath; }
    /** Counts, failure and times for front ends (see DestinationHealth). */
    DestinationHealth health() const;
    /** The position every frame before which the peer has accepted. */
    const ForwardCursor &cursor() const { return m_cursor; }

    /** Pause after the first failure, doubled after each further one up to longestMs (tests shorten them). */
    void setRetryDelays(int firstMs, int longestMs);
    /** The deadline of each request from its start (tests shorten it). */
    void setDeadline(int ms) { m_deadlineMs = std::max(ms, 1); }
    /** fdatasync of the cursor; done about once a second by the forwarder. */
    void sync() { m_cursorFiles.sync(); }
    /** Skips what lies beyond the limit when the peer has fallen that far behind (called now and then). */
    void checkBehind();

signals:
    /** A message for the user: the peer fails or refuses, frames were skipped. */
    void message(const QString &text);
    /** accepted, rejected or waiting changed. */
    void countsChanged();
    /** Something in health() other than the counts changed: a failure, a pause, a refusal. */
    void healthChanged();

protected:
    /** Sends what it can; called after a frame arrives, when a retry pause ends and at open. */
    virtual void pump() = 0;
    /** No request is on its way (frames handed out may still wait to be sent again). */
    virtual bool quiet() const = 0;
    /** Forgets every frame handed out (they are read again from the cursor). Only when quiet(). */
    virtual void forgetTaken() = 0;

    /** Up to maxFrames frames not handed out yet, oldest first: frames in memory, then from the logs. */
    std::vector<QueuedFrame> take(int maxFrames);
    /** Frames waiting that have not been handed out. */
    qint64 untaken() const;
    /**
     * The peer has accepted (or refused for good) the frame id: once every frame handed out before it is
     * done too, the cursor moves past them.
     */
    void done(qint64 id);

    /** The peer accepted something: failures are over, the next pause starts short again. */
    void succeeded();
    /** Sending failed for a reason worth retrying: pump() runs again after the pause (or after delayMs). */
    void retryLater(const QString &reason, std::optional<int> delayMs = std::nullopt);
    bool pausing() const { return m_retryTimer.isActive(); }
    /** Appends a refused frame (one line) with the peer's answer, made safe by PeerText, to the rejects file. */
    void writeReject(const QString &answer, QByteArrayView content);
    /** Notes the peer's answer to a refused frame for health(). */
    void noteRefusal(const QString &answer);
    /** A request ended by its deadline. */
    void noteExpired();
    /** The URL without user, password or query, for messages (the query may carry credentials). */
    static QString shownUrl(const QUrl &url);
    /** Why a finished reply failed (see PeerRequest::failure). */
    static QString describe(QNetworkReply &reply);

    QNetworkAccessManager &m_network;
    int m_deadlineMs = 30'000;
    qint64 m_accepted = 0;
    qint64 m_rejected = 0;

private:
    struct Handed {
        qint64 id;
        std::optional<LogPosition> end; ///< none: a frame from memory
        qint64 receivedMs;
        QByteArray path; ///< for the cursor's ranks
        bool done = false;
        QByteArray bytes; ///< a frame from memory (it is nowhere else)
    };
    void saveCursor();
    QString newestLog() const;
    /** Where versions up to 0.4 kept this destination's outbox. */
    QString legacyOutboxFolder() const;
    /** Moves a first start's cursor back to the oldest frame the old outbox still held; true when it was read. */
    bool startAtLegacyOutbox();

    QString m_name;
    DestinationFiles m_files;
    CaptureLogFrames m_logs;
    CursorFiles m_cursorFiles;
    ForwardCursor m_cursor;
    LogPosition m_readAt; ///< where the next frames are read from the logs
    RankCounter m_readRanks; ///< the rank state at m_readAt
    RankCounter m_memoryRanks;
    std::deque<Handed> m_handed;
    std::deque<std::pair<qint64, QByteArray>> m_memory; ///< frames not logged and not handed out
    qint64 m_memoryHanded = 0; ///< frames from memory handed out and not done
    qint64 m_logWaiting = 0; ///< frames in the logs after the cursor
    qint64 m_logHanded = 0; ///< of them handed out
    qint64 m_newestMs = 0; ///< the newest frame logged in this run
    qint64 m_nextId = 0;
    qint64 m_notLogged = 0;
    qint64 m_skipped = 0;
    qint64 m_memoryDropped = 0;
    QTimer m_retryTimer;
    int m_firstRetryMs = FirstRetryMs;
    int m_longestRetryMs = LongestRetryMs;
    int m_nextRetryMs = FirstRetryMs;
    bool m_failing = false;
    QString m_lastFailure;
    QString m_lastRefusal;
    qint64 m_expired = 0;
    qint64 m_silentSinceMs = 0;
    qint64 m_nextTryMs = 0;
    bool m_cursorFailing = false;
};
