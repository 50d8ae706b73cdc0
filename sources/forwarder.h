#pragma once
// The forwarder: frames of the capture logs go to each place set (the SatNOGS DB, InfluxDB), read from
// the logs after that destination's cursor, so that a peer down for hours or a station killed in the
// middle loses nothing: the capture log is the queue, and a destination keeps only how far it got.
//
// Files, in the given folder (the capture logs' folder):
//   forwarding/sids.1, forwarding/sids.2, forwarding/influx.1, forwarding/influx.2   the cursors (logcursor.h)
//   rejects-sids.txt, rejects-influx.txt   what a peer refused for good, one line a frame with its answer
//                                          (rotated at 10 MiB to .1 and .2)
//
// A destination's first start begins with the frames logged from then on; FORWARD_SINCE sends older
// ones on purpose. Frames the capture log could not take (a full disk) are sent from memory, counted as
// not logged. Only frames the live client hands over are ever sent: recordings opened from files are not.

#include "core/outcome.h"
#include "sources/influxdestination.h"
#include "sources/sidsdestination.h"

#include <QNetworkAccessManager>
#include <QObject>
#include <QTimer>

#include <optional>

struct ForwarderSettings {
    QString folder; ///< the capture logs; the cursors and rejects files go there too
    /** How far (bytes of the capture logs) a destination may fall behind; older frames are skipped. */
    qint64 behindLimit = DefaultBehindLimit;
    /** Sends the frames logged since then (ms since 1970-01-01 UTC), once for each new value; 0: none. */
    qint64 forwardSince = 0;
    std::optional<SidsSettings> sids;
    std::optional<InfluxSettings> influx;

    static constexpr qint64 DefaultBehindLimit = qint64(1) << 30;
};

class Forwarder final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Forwarder)

public:
    explicit Forwarder(QObject *parent = nullptr);
    ~Forwarder() override;

    /**
     * Reads the cursors of the destinations set (none: the forwarder takes frames and does nothing) and
     * starts sending what the logs hold after them. A wrong setting is an error, and nothing is
     * forwarded then. A cursor that cannot be read or kept is told, never a reason to stop.
     */
    Outcome start(const ForwarderSettings &settings);
    bool active() const { return m_sids || m_influx; }

    /** A frame received live is in the capture log (receivedMs: ms since 1970-01-01 UTC). */
    void forwardFrame(QByteArrayView frame, qint64 receivedMs);
    /** A frame received live that the capture log could not take: sent from memory all the same. */
    void forwardUnloggedFrame(QByteArrayView frame, qint64 receivedMs);

    ForwarderCounts counts() const;
    /** Counts, failures and times of each destination, for front ends. */
    ForwardingHealth health() const;
    /** Nothing waits for any destination. */
    bool idle() const;

    /** fdatasync of the cursors; done once a second by itself, and at the end. */
    void sync();
    /** Retry pauses of both destinations (tests shorten them; default 1 s doubling to 5 min). */
    void setRetryDelays(int firstMs, int longestMs);
    /** The deadline of every request of both destinations (tests shorten it; default 30 s a post, 60 s a batch). */
    void setDeadline(int ms);

    SidsDestination *sids() const { return m_sids; }
    InfluxDestination *influx() const { return m_influx; }

signals:
    /** A message for the user (peer down or refusing, frames skipped or refused). */
    void message(const QString &text);
    void countsChanged();
    /** Something in health() changed (a count, a failure, a pause, a refusal). */
    void healthChanged();
    /** Nothing waits any more. */
    void drained();

private:
    void watch(Destination *destination);
    void tick();

    QNetworkAccessManager m_network;
    SidsDestination *m_sids = nullptr;
    InfluxDestination *m_influx = nullptr;
    QTimer m_syncTimer;
    qint64 m_received = 0;
    int m_ticks = 0;
};
