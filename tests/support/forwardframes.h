#pragma once
// The numbered frames the forwarder tests, the crash helper and the benchmark send, and the line
// protocol formatter a front end gives the forwarder (the InfluxDB export's writer).

#include "output/influxframes.h"
#include "sources/capturelog.h"
#include "sources/forwarder.h"
#include "sources/kissframing.h"
#include "tests/support/testframes.h"

#include <QDateTime>

namespace ForwardFrames {

/** Reception time of frame 0; frame i comes 10 ms after frame i - 1. */
constexpr qint64 FirstMs = 1'781'258'400'000;

inline QByteArray frame(qint64 i)
{
    return TestFrames::frame(int(i & 0x7F), 1, std::uint32_t(i));
}

inline qint64 receivedMs(qint64 i)
{
    return FirstMs + 10 * i;
}

/** The number of the frame received at ms, -1 for a time no frame has. */
inline qint64 numberAt(qint64 ms)
{
    return ms >= FirstMs && (ms - FirstMs) % 10 == 0 ? (ms - FirstMs) / 10 : -1;
}

inline InfluxFormatter formatter()
{
    return [](const std::vector<QueuedFrame> &entries) {
        InfluxFrameBatch batch;
        for (const QueuedFrame &entry : entries)
            batch.add(entry.bytes, entry.receivedMs, entry.rank);
        return batch.lines();
    };
}

/** Writes frame i, received at ms, to the capture log in folder as the live client does; false when it could not. */
inline bool log(const QString &folder, qint64 i, qint64 ms)
{
    CaptureLog log(folder);
    log.setMinimumFreeBytes(0);
    return log.append(QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC), kissEscape(QByteArray(1, '\0') + frame(i))).ok();
}

/** Logs frame i (received at ms) in folder and hands it to the forwarder, as a live frame goes. */
inline bool logAndForward(Forwarder &forwarder, const QString &folder, qint64 i, qint64 ms)
{
    if (!log(folder, i, ms))
        return false;
    forwarder.forwardFrame(frame(i), ms);
    return true;
}

inline bool logAndForward(Forwarder &forwarder, const QString &folder, qint64 i)
{
    return logAndForward(forwarder, folder, i, receivedMs(i));
}

} // namespace ForwardFrames
