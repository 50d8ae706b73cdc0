#pragma once
// The numbered frames the forwarder tests, the crash helper and the benchmark send, and the line
// protocol formatter a front end gives the forwarder (the InfluxDB export's writer).

#include "output/influxframes.h"
#include "sources/influxdestination.h"
#include "tests/support/testframes.h"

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
    return [](const std::vector<OutboxEntry> &entries) {
        InfluxFrameBatch batch;
        for (const OutboxEntry &entry : entries)
            batch.add(entry.bytes, entry.receivedMs, entry.rank);
        return batch.lines();
    };
}

} // namespace ForwardFrames
