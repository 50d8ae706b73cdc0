#include "sources/forwarder.h"

#include "core/receptiontime.h"
#include "sources/capturelog.h"
#include "sources/liveclient.h"

#include <QDateTime>
#include <QDir>

Forwarder::Forwarder(QObject *parent)
    : QObject(parent)
{
    m_syncTimer.setInterval(1000);
    connect(&m_syncTimer, &QTimer::timeout, this, &Forwarder::sync);
}

Forwarder::~Forwarder()
{
    sync();
    // Before the network manager they post through, whose replies may still finish on the way out.
    delete m_sids;
    delete m_influx;
}

bool Forwarder::start(const ForwarderSettings &settings)
{
    delete m_sids;
    delete m_influx;
    m_sids = nullptr;
    m_influx = nullptr;
    m_error.clear();
    const int destinations = int(settings.sids.has_value()) + int(settings.influx.has_value());
    if (destinations == 0)
        return true;
    if (settings.sids) {
        if (const QString problem = sidsSettingsProblem(*settings.sids); !problem.isEmpty()) {
            m_error = QStringLiteral("Sharing with the SatNOGS DB is off: %1.").arg(problem);
            return false;
        }
    }
    if (settings.influx) {
        if (const QString problem = influxSettingsProblem(*settings.influx); !problem.isEmpty()) {
            m_error = QStringLiteral("Writing to InfluxDB is off: %1.").arg(problem);
            return false;
        }
    }
    const QString folder = settings.folder.isEmpty() ? QStringLiteral(".") : settings.folder;
    const qint64 limit = settings.outboxLimit / destinations;
    if (settings.sids) {
        m_sids = new SidsDestination(*settings.sids, folder + QStringLiteral("/outbox/sids"),
            folder + QStringLiteral("/rejects-sids.txt"), limit, m_network, this);
        watch(m_sids);
    }
    if (settings.influx) {
        m_influx = new InfluxDestination(*settings.influx, folder + QStringLiteral("/outbox/influx"),
            folder + QStringLiteral("/rejects-influx.txt"), limit, m_network, this);
        watch(m_influx);
    }
    for (Destination *destination : { static_cast<Destination *>(m_sids), static_cast<Destination *>(m_influx) }) {
        if (destination && !destination->open()) {
            m_error = destination->errorString();
            delete m_sids;
            delete m_influx;
            m_sids = nullptr;
            m_influx = nullptr;
            return false;
        }
    }
    for (Destination *destination : { static_cast<Destination *>(m_sids), static_cast<Destination *>(m_influx) }) {
        if (destination)
            recoverKilledRun(*destination, folder);
    }
    m_syncTimer.start();
    return true;
}

void Forwarder::recoverKilledRun(Destination &destination, const QString &logFolder)
{
    const std::optional<qint64> start = destination.killedRunStart();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (!start || *start > now)
        return; // ended by itself, or since when is not known
    // The frames after the last one the killed run queued, newest first; when that run queued nothing,
    // every frame it logged.
    const std::optional<OutboxEntry> &last = destination.lastQueuedBefore();
    const bool lastOfThatRun = last && last->receivedMs >= *start;
    std::vector<LoggedFrame> frames;
    bool foundLast = false;
    readCaptureLogsBackwards(logFolder, lastOfThatRun ? last->receivedMs : *start, now, [&](const LoggedFrame &frame) {
        // Only what the live client forwards: frames of a telemetry frame's length.
        if (frame.content.size() < LiveClient::MinContentLength || frame.content.size() > LiveClient::MaxContentLength)
            return true;
        if (!lastOfThatRun) {
            if (frame.receivedMs < *start)
                return false;
        } else if (frame.receivedMs == last->receivedMs && frame.content == last->bytes) {
            foundLast = true;
            return false;
        } else if (frame.receivedMs < last->receivedMs) {
            return false;
        }
        frames.push_back(frame);
        return true;
    });
    if (lastOfThatRun && !foundLast) {
        emit message(QStringLiteral("%1: the last frame queued before the program was stopped is not in the capture "
                                    "logs; frames logged after it, if any, are not forwarded.")
                         .arg(destination.name()));
        return;
    }
    for (auto frame = frames.rbegin(); frame != frames.rend(); ++frame)
        destination.enqueue(frame->receivedMs, frame->content);
    if (!frames.empty())
        emit message(QStringLiteral("%1: %2 frames logged before the program was stopped at %3 had not been queued; "
                                    "they are now.")
                         .arg(destination.name())
                         .arg(frames.size())
                         .arg(receptionTimeText(frames.front().receivedMs)));
}

void Forwarder::watch(Destination *destination)
{
    connect(destination, &Destination::message, this, &Forwarder::message);
    connect(destination, &Destination::healthChanged, this, &Forwarder::healthChanged);
    connect(destination, &Destination::countsChanged, this, [this] {
        emit countsChanged();
        emit healthChanged();
        if (idle())
            emit drained();
    });
}

void Forwarder::forwardFrame(QByteArrayView frame, qint64 receivedMs)
{
    ++m_received;
    for (Destination *destination : { static_cast<Destination *>(m_sids), static_cast<Destination *>(m_influx) }) {
        if (!destination)
            continue;
        if (destination->enqueue(receivedMs, frame)) {
            m_queueFailing = false;
        } else if (!m_queueFailing) {
            // The frame is in the capture log; it is not forwarded. Told once until queuing works again.
            m_queueFailing = true;
            emit message(QStringLiteral("%1: a frame could not be queued: %2")
                             .arg(destination->name(), destination->errorString()));
        }
    }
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
    }
    if (m_influx) {
        counts.written = m_influx->accepted();
        counts.waiting += m_influx->waiting();
        counts.rejected += m_influx->rejected();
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
    return (!m_sids || m_sids->waiting() == 0) && (!m_influx || m_influx->waiting() == 0);
}

void Forwarder::sync()
{
    if (m_sids)
        m_sids->sync();
    if (m_influx)
        m_influx->sync();
}

void Forwarder::setRetryDelays(int firstMs, int longestMs)
{
    if (m_sids)
        m_sids->setRetryDelays(firstMs, longestMs);
    if (m_influx)
        m_influx->setRetryDelays(firstMs, longestMs);
}
