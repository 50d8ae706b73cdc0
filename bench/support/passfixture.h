#pragma once
// A million records in passes of 600 frames a second apart, passes 90 minutes apart, for the
// benchmarks of passes, the time axis and the time exports. About one frame in fifty is received
// twice in its pass.

#include "bench/support/sampleframes.h"
#include "core/framedecoder.h"
#include "core/receptiontime.h"

#include <memory>

/** Decodes count records of passes into telemetry. */
inline void fillPassRecords(Telemetry &telemetry, int count = 1'000'000)
{
    const SampleFrames sample = makeSampleFrames(20'000);
    const qint64 start = parseReceptionTime(u"2026-12-01 00:00:00.000");
    for (int i = 0; i < count; ++i) {
        const int pass = i / 600;
        const int inPass = i % 600;
        const qint64 ms = start + pass * qint64 { 90 * 60'000 } + inPass * qint64 { 1000 };
        const QString text = receptionTimeIsoText(ms).replace(u'T', u' ').chopped(1) + QStringLiteral(" UTC");
        const int frame = inPass % 50 == 49 ? i - 1 : i; // a repeat of the previous frame
        decodeFrame(telemetry, sample.frames[frame % sample.frames.size()], text);
    }
}

inline Telemetry &passRecords(int count = 1'000'000)
{
    static std::unique_ptr<Telemetry> telemetry;
    static int made = 0;
    if (!telemetry || made != count) {
        telemetry = std::make_unique<Telemetry>();
        made = count;
        fillPassRecords(*telemetry, count);
    }
    return *telemetry;
}
