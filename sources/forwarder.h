#pragma once
// The forwarder: every live frame, once its capture-log entry is written, is queued in an outbox on disk
// for each place it goes (the SatNOGS DB, InfluxDB) and sent from there with retries, so that a peer down
// for hours or a station killed in the middle loses nothing.
//
// Files, all in the given folder (beside the capture logs):
//   outbox/sids/, outbox/influx/   the outboxes (see outbox.h)
//   rejects-sids.txt, rejects-influx.txt   what a peer refused for good, with its answer
//   outbox/*/running   the mark of a run on: a run killed leaves it, and the next one queues what the
//                      capture logs hold after the last frame the killed run queued
//
// Only frames handed to forwardFrame() are ever sent: it knows nothing of recordings opened from files.

#include "sources/influxdestination.h"
#include "sources/sidsdestination.h"

#include <QNetworkAccessManager>
#include <QObject>
#include <QTimer>

#include <memory>
#include <optional>

struct ForwarderSettings {
    QString folder; ///< where the outboxes and rejects files go
    /** Bound on the bytes waiting in all outboxes together (shared evenly by the destinations). */
    qint64 outboxLimit = Outbox::DefaultLimit;
    std::optional<SidsSettings> sids;
    std::optional<InfluxSettings> influx;
};

/** The counts for the periodic report and the window. */
struct ForwarderCounts {
    qint64 received = 0; ///< frames handed to forwardFrame
    qint64 shared = 0; ///< accepted by the SatNOGS DB
    qint64 written = 0; ///< points InfluxDB wrote
    qint64 waiting = 0; ///< entries in the outboxes (a frame waiting for both counts twice)
    qint64 rejected = 0; ///< refused for good by either, in the rejects files
};

/** How forwarding fares, per destination set (see DestinationHealth). */
struct ForwardingHealth {
    std::optional<DestinationHealth> sids;
    std::optional<DestinationHealth> influx;
    bool operator==(const ForwardingHealth &) const = default;
};

class Forwarder final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Forwarder)

public:
    explicit Forwarder(QObject *parent = nullptr);
    ~Forwarder() override;

    /**
     * Opens the outboxes of the destinations set (none: the forwarder takes frames and does nothing)
     * and starts sending what they hold from an earlier run. False with errorString() when a setting
     * is wrong or an outbox cannot be used; nothing is forwarded then.
     */
    bool start(const ForwarderSettings &settings);
    QString errorString() const { return m_error; }
    bool active() const { return m_sids || m_influx; }

    /** Queues a frame received live for every destination. receivedMs: ms since 1970-01-01 UTC. */
    void forwardFrame(QByteArrayView frame, qint64 receivedMs);

    ForwarderCounts counts() const;
    /** Counts, failures and times of each destination, for front ends. */
    ForwardingHealth health() const;
    /** Nothing waits in any outbox. */
    bool idle() const;

    /** fdatasync of the outboxes; done once a second by itself, and at the end. */
    void sync();
    /** Retry pauses of both destinations (tests shorten them; default 1 s doubling to 5 min). */
    void setRetryDelays(int firstMs, int longestMs);

    SidsDestination *sids() const { return m_sids; }
    InfluxDestination *influx() const { return m_influx; }

signals:
    /** A message for the user (peer down or refusing, outbox full, frames refused). */
    void message(const QString &text);
    void countsChanged();
    /** Something in health() changed (a count, a failure, a pause, a refusal). */
    void healthChanged();
    /** Every outbox has become empty. */
    void drained();

private:
    void watch(Destination *destination);
    /**
     * Queues the frames the run before this one logged but had not queued for destination when it was
     * killed (between the capture log's write and the outbox's), read back from the ends of the capture
     * logs in logFolder.
     */
    void recoverKilledRun(Destination &destination, const QString &logFolder);

    QNetworkAccessManager m_network;
    SidsDestination *m_sids = nullptr;
    InfluxDestination *m_influx = nullptr;
    QTimer m_syncTimer;
    QString m_error;
    qint64 m_received = 0;
    bool m_queueFailing = false;
};
