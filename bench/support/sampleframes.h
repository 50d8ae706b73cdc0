#pragma once
// Varied, plausible KORVEX7 frames and reception times for the core benchmarks.

#include "core/frameencoder.h"
#include "core/framelayout.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QRandomGenerator>
#include <QStringList>
#include <QTimeZone>

#include <cstdint>

struct SampleFrames {
    QList<QByteArray> frames;
    QStringList receivedAt; ///< distinct consecutive texts, as a recording with a timestamp per frame gives
};

/** count frames of 125 bytes: fixed AX.25 header, running sequence and clock, noisy channel words. */
inline SampleFrames makeSampleFrames(int count, quint32 seed = 7)
{
    using namespace FrameLayout;
    QRandomGenerator rng(seed);
    SampleFrames s;
    s.frames.reserve(count);
    s.receivedAt.reserve(count);
    QDateTime when(QDate(2024, 3, 14), QTime(9, 26, 53, 589), QTimeZone::utc());
    std::uint32_t clock = 18'000'000;
    for (int n = 0; n < count; ++n) {
        FrameHeader header;
        header.source = "KRVX7";
        QByteArray frame = encodeFrame(header);
        for (int i = 16; i < 31; ++i) // payload bytes the decoder does not read, and the header fields
            frame[i] = static_cast<char>(rng.bounded(256));
        setField(frame, SequencePos, SequenceWidth, static_cast<std::uint32_t>(n & 0xFF));
        setField(frame, OpModePos, OpModeWidth, n % 97 == 0 ? 0x22u : 0x11u);
        clock += 10 + rng.bounded(3);
        setField(frame, MissionClockPos, MissionClockWidth, clock);
        for (int w = 0; w < WordCount; ++w) {
            std::uint32_t raw;
            if (w <= 2) // battery temperatures, now and then without a value
                raw = n % 100 == 0 ? rng.bounded(240u) : 1900 + rng.bounded(300u);
            else if ((w >= 15 && w <= 19) || w == 28 || (w >= 38 && w <= 43) || w == 50 || w == 51 || w == 55)
                raw = 1500 + rng.bounded(600u); // both branches of the temperature curve
            else
                raw = rng.bounded(4096u);
            setField(frame, wordPos(w), WordWidth, raw);
        }
        for (int i = (WarningPos - 1) / 8; i < FrameLength; ++i) // warning level and flags
            frame[i] = static_cast<char>(rng.bounded(256));
        s.frames << frame;
        s.receivedAt << when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")) + QStringLiteral(" UTC");
        when = when.addMSecs(1000 + rng.bounded(500));
    }
    return s;
}
