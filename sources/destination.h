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

    /** Pause after the first failure, doubled after each further one up to longestMs (tests shorten them). */
    void setRetryDelays(int firstMs, int longestMs);
    /** Outbox fdatasync, when something was appended since the last call. */
    void sync() { m_outbox.sync(); }

signals:
    /** A message for the user: the peer fails or refuses, the outbox dropped entries. */
    void message(const QString &text);
    /** accepted, rejected or waiting changed. */
    void countsChanged();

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

    QNetworkAccessManager &m_network;
    Outbox m_outbox;
    qint64 m_accepted = 0;
    qint64 m_rejected = 0;

private:
    QString m_name;
    QString m_rejectsPath;
    QTimer m_retryTimer;
    int m_firstRetryMs = FirstRetryMs;
    int m_longestRetryMs = LongestRetryMs;
    int m_nextRetryMs = FirstRetryMs;
    bool m_failing = false;
    std::optional<qint64> m_killedRunStart;
    QString m_runMarkPath;
};
