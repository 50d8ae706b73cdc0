#pragma once
// What every place frames are forwarded to shares: its outbox on disk, retries with back-off, the
// rejects file and the counts. SidsDestination and InfluxDestination do the sending.

#include "sources/outbox.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

/**
 * How forwarding to one peer fares, for front ends: the window's "Shared n, waiting m" and its notes,
 * the station's journal. Times are ms since 1970-01-01 UTC, 0 when there is none.
 */
struct DestinationHealth {
    QString name; ///< "SatNOGS DB" or "InfluxDB"
    qint64 shared = 0; ///< frames (points) the peer accepted in this run
    qint64 waiting = 0; ///< frames logged (or kept in memory) that the peer has not accepted yet
    qint64 refused = 0; ///< frames the peer refused for good, in the rejects file
    qint64 notLogged = 0; ///< frames the capture log could not take, sent from memory
    qint64 skipped = 0; ///< frames passed over because the peer fell too far behind
    qint64 expired = 0; ///< requests ended by their deadline
    QString lastFailure; ///< why the last request failed ("HTTP 503 ...", "connection refused"); empty once one works
    QString lastRefusal; ///< the peer's answer to the last refused frame ("400: ...")
    qint64 silentSinceMs = 0; ///< since when the peer has not answered with success
    qint64 nextTryMs = 0; ///< when the next try after a failure is due
    QString rejectsPath; ///< where refused frames go
    bool operator==(const DestinationHealth &) const = default;
};

class Destination : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Destination)

public:
    /** First and longest pause before sending again after a failure, in ms. */
    static constexpr int FirstRetryMs = 1000;
    static constexpr int LongestRetryMs = 5 * 60 * 1000;

    /**
     * name: for messages ("SatNOGS DB"). outboxFolder: the folder of its outbox; rejectsPath: the text
     * file refused frames are appended to, with the peer's answer.
     */
    Destination(QString name, const QString &outboxFolder, QString rejectsPath, qint64 outboxLimit,
        QNetworkAccessManager &network, QObject *parent);
    ~Destination() override;

    /**
     * Opens the outbox and starts sending what it holds from before. A run ended by a kill is noted (see
     * killedRunStart) and the mark of this run is set.
     */
    bool open();
    QString errorString() const { return m_outbox.errorString(); }
    QString name() const { return m_name; }

    /** Queues a frame (after it is on disk in the outbox) and sends when it can. False: not queued. */
    bool enqueue(qint64 receivedMs, QByteArrayView frame);

    /**
     * When the run before this one was killed: when it started (ms since 1970-01-01 UTC), as its mark in
     * the outbox folder says; none after a run that ended by itself. Every run sets the mark when it opens
     * the outbox and removes it when it ends.
     */
    std::optional<qint64> killedRunStart() const { return m_killedRunStart; }
    /** The last frame queued before open() (see Outbox::lastBeforeOpen). */
    const std::optional<OutboxEntry> &lastQueuedBefore() const { return m_outbox.lastBeforeOpen(); }

    /** Entries the peer accepted, refused for good (moved to the rejects file), and still waiting. */
    qint64 accepted() const { return m_accepted; }
    qint64 rejected() const { return m_rejected; }
    qint64 waiting() const { return m_outbox.count(); }
    QString rejectsPath() const { return m_rejectsPath; }
    /** Counts, failure and times for front ends (see DestinationHealth). */
    DestinationHealth health() const;

    /** Pause after the first failure, doubled after each further one up to longestMs (tests shorten them). */
    void setRetryDelays(int firstMs, int longestMs);
    /** Outbox fdatasync, when something was appended since the last call. */
    void sync() { m_outbox.sync(); }

signals:
    /** A message for the user: the peer fails or refuses, the outbox dropped entries. */
    void message(const QString &text);
    /** accepted, rejected or waiting changed. */
    void countsChanged();
    /** Something in health() other than the counts changed: a failure, a pause, a refusal. */
    void healthChanged();

protected:
    /** Sends what it can; called after enqueue, when a retry pause ends and at open. */
    virtual void pump() = 0;
    /** The rank a frame queued now is kept with (see OutboxEntry::rank); 0 unless the destination counts. */
    virtual quint32 rankFor(qint64 receivedMs, QByteArrayView frame)
    {
        Q_UNUSED(receivedMs);
        Q_UNUSED(frame);
        return 0;
    }

    /** The peer accepted something: failures are over, the next pause starts short again. */
    void succeeded();
    /** Sending failed for a reason worth retrying: pump() runs again after the pause. */
    void retryLater(const QString &reason);
    bool pausing() const { return m_retryTimer.isActive(); }
    /** Appends refused content with the peer's answer to the rejects file. */
    void writeReject(const QString &answer, QByteArrayView content);
    /** The URL without user, password or query, for messages (the query may carry credentials). */
    static QString shownUrl(const QUrl &url);
    /** "HTTP 503 Service Unavailable" or the network error of a finished reply. */
    static QString describe(QNetworkReply &reply);
    /** "HTTP 503 Service Unavailable": an answer's status and reason. */
    static QString describeStatus(int status, const QString &reason);

    /** Notes the peer's answer to a refused frame for health(). */
    void noteRefusal(const QString &answer);
    /** A request ended by its deadline. */
    void noteExpired();

    QNetworkAccessManager &m_network;
    Outbox m_outbox;
    qint64 m_accepted = 0;
    qint64 m_rejected = 0;
    qint64 m_notLogged = 0;
    qint64 m_skipped = 0;

private:
    QString m_name;
    QString m_rejectsPath;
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
    std::optional<qint64> m_killedRunStart;
    QString m_runMarkPath;
};
