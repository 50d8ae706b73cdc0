/*
 * Fans each live frame out to up to two destinations, a SidsDestination and an InfluxDestination,
 * which share one network manager. start() builds them from the settings. Before that, or with
 * neither set, the forwarding calls only count frames and emit signals. A one-second timer syncs
 * the destinations' cursors, and every tenth tick asks each destination to check whether it has
 * fallen behind. Destination signals are relayed, and counts() and health() merge the two
 * destinations' figures for front ends.
 */
#include "sources/forwarder.h"

#include <QDir>

Forwarder::Forwarder(QObject *parent)
    : QObject(parent)
{
    // Ticks once a second, but only once start() has built a destination; tick() counts these
    // ticks to space out checkBehind().
    m_syncTimer.setInterval(1000);
    connect(&m_syncTimer, &QTimer::timeout, this, &Forwarder::tick);
}

Forwarder::~Forwarder()
{
    // Flushes the cursors while both destinations still exist.
    sync();
    // Before the network manager they post through, whose replies may still finish on the way out.
    delete m_sids;
    delete m_influx;
}

Outcome Forwarder::start(const ForwarderSettings &settings)
{
    // start() may be called again: the old destinations go first, and the pointers are nulled so
    // that any early return below leaves the forwarder inactive rather than pointing at deleted
    // objects.
    delete m_sids;
    delete m_influx;
    m_sids = nullptr;
    m_influx = nullptr;
    // Neither destination set: success, nothing is forwarded, and the sync timer stays off.
    if (!settings.sids && !settings.influx)
        return {};
    // Both checks run before anything is built, so one bad setting leaves both destinations off,
    // and the error names which one failed.
    if (settings.sids) {
        if (const Outcome checked = checkSidsSettings(*settings.sids); !checked.ok())
            return { QStringLiteral("Sharing with the SatNOGS DB is off: %1.").arg(checked.error) };
    }
    if (settings.influx) {
        if (const Outcome checked = checkInfluxSettings(*settings.influx); !checked.ok())
            return { QStringLiteral("Writing to InfluxDB is off: %1.").arg(checked.error) };
    }
    // An empty folder means the working directory: "" gives "./forwarding" and
    // "./rejects-sids.txt".
    const QString folder = settings.folder.isEmpty() ? QStringLiteral(".") : settings.folder;
    const auto files = [&](const QString &name, bool resumeFromDayStart) {
        return DestinationFiles { folder, folder + QStringLiteral("/forwarding"), name,
            folder + QStringLiteral("/rejects-%1.txt").arg(name), settings.behindLimit, settings.forwardSince,
            resumeFromDayStart };
    };
    // The SatNOGS DB keeps every copy it gets: with no cursor to go by it goes on from now. InfluxDB
    // keeps one point per series and time, so it can write the day again.
    if (settings.sids) {
        m_sids = new SidsDestination(*settings.sids, files(QStringLiteral("sids"), false), m_network, this);
        watch(m_sids);
    }
    if (settings.influx) {
        m_influx = new InfluxDestination(*settings.influx, files(QStringLiteral("influx"), true), m_network, this);
        watch(m_influx);
    }
    // Opened only after both are built and watched, so anything a destination emits while opening
    // already reaches the forwarder's receivers.
    for (Destination *destination : { static_cast<Destination *>(m_sids), static_cast<Destination *>(m_influx) }) {
        if (destination)
            destination->open();
    }
    m_syncTimer.start();
    return {};
}

void Forwarder::watch(Destination *destination)
{
    connect(destination, &Destination::message, this, &Forwarder::message);
    connect(destination, &Destination::healthChanged, this, &Forwarder::healthChanged);
    // drained is emitted on every count change that leaves nothing waiting, not only on the change
    // from busy to idle.
    connect(destination, &Destination::countsChanged, this, [this] {
        emit countsChanged();
        emit healthChanged();
        if (idle())
            emit drained();
    });
}

void Forwarder::forwardFrame(QByteArrayView frame, qint64 receivedMs)
{
    Q_UNUSED(frame); // read back from the capture log, where it is
    // Counted even when no destination is set.
    ++m_received;
    if (m_sids)
        m_sids->logged(receivedMs);
    if (m_influx)
        m_influx->logged(receivedMs);
    emit countsChanged();
    emit healthChanged();
}

void Forwarder::forwardUnloggedFrame(QByteArrayView frame, qint64 receivedMs)
{
    ++m_received;
    if (m_sids)
        m_sids->notLogged(receivedMs, frame);
    if (m_influx)
        m_influx->notLogged(receivedMs, frame);
    emit countsChanged();
    emit healthChanged();
}

ForwarderCounts Forwarder::counts() const
{
    ForwarderCounts counts;
    counts.received = m_received;
    if (m_sids) {
        counts.shared = m_sids->accepted();
        counts.waiting += m_sids->waiting();
        counts.rejected += m_sids->rejected();
        // waiting and rejected are summed over the destinations, but notLogged is not: the larger
        // of the two is reported, so 3 and 5 give 5.
        counts.notLogged = m_sids->health().notLogged;
    }
    if (m_influx) {
        counts.written = m_influx->accepted();
        counts.waiting += m_influx->waiting();
        counts.rejected += m_influx->rejected();
        counts.notLogged = std::max(counts.notLogged, m_influx->health().notLogged);
    }
    return counts;
}

ForwardingHealth Forwarder::health() const
{
    ForwardingHealth health;
    if (m_sids)
        health.sids = m_sids->health();
    if (m_influx)
        health.influx = m_influx->health();
    return health;
}

bool Forwarder::idle() const
{
    // A destination that is not set counts as idle, so with none set this is always true.
    return (!m_sids || m_sids->waiting() == 0) && (!m_influx || m_influx->waiting() == 0);
}

void Forwarder::tick()
{
    sync();
    // A peer that has fallen too far behind skips the oldest frames; looked at every 10 s.
    if (++m_ticks % 10 == 0) {
        if (m_sids)
            m_sids->checkBehind();
        if (m_influx)
            m_influx->checkBehind();
    }
}

void Forwarder::sync()
{
    if (m_sids)
        m_sids->sync();
    if (m_influx)
        m_influx->sync();
}

// Reaches only the destinations that exist now; ones built by a later start() do not get these
// values from here.
void Forwarder::setRetryDelays(int firstMs, int longestMs)
{
    if (m_sids)
        m_sids->setRetryDelays(firstMs, longestMs);
    if (m_influx)
        m_influx->setRetryDelays(firstMs, longestMs);
}

// Like setRetryDelays, this applies only to the destinations that exist at the time of the call.
void Forwarder::setDeadline(int ms)
{
    if (m_sids)
        m_sids->setDeadline(ms);
    if (m_influx)
        m_influx->setDeadline(ms);
}
