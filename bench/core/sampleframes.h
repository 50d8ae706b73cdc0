#pragma once
// Varied, plausible KORVEX7 frames and reception times for the core benchmarks.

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

namespace SampleDetail {

inline void putField(QByteArray &frame, int pos, int width, std::uint32_t value)
{
    for (int i = 0; i < width; ++i) {
        const int bit = pos - 1 + i;
        const auto mask = static_cast<unsigned char>(0x80 >> (bit % 8));
        auto byte = static_cast<unsigned char>(frame[bit / 8]);
        byte = (value >> (width - 1 - i)) & 1u ? byte | mask : byte & ~mask;
        frame[bit / 8] = static_cast<char>(byte);
    }
}

inline void putCallsign(QByteArray &frame, int offset, const char *callsign)
{
    for (int i = 0; i < 6; ++i)
        frame[offset + i] = static_cast<char>(callsign[i] << 1);
}

} // namespace SampleDetail

/** count frames of 125 bytes: fixed AX.25 header, running sequence and clock, noisy channel words. */
inline SampleFrames makeSampleFrames(int count, quint32 seed = 7)
{
    using namespace SampleDetail;
    QRandomGenerator rng(seed);
    SampleFrames s;
    s.frames.reserve(count);
    s.receivedAt.reserve(count);
    QDateTime when(QDate(2024, 3, 14), QTime(9, 26, 53, 589), QTimeZone::utc());
    std::uint32_t clock = 18'000'000;
    for (int n = 0; n < count; ++n) {
        QByteArray frame(125, '\0');
        putCallsign(frame, 0, "CQ    ");
        frame[6] = '\x60';
        putCallsign(frame, 7, "KRVX7 ");
        frame[13] = '\x61';
        frame[14] = '\x03';
        frame[15] = '\xF0';
        for (int i = 16; i < 31; ++i)
            frame[i] = static_cast<char>(rng.bounded(256));
        putField(frame, 193, 8, static_cast<std::uint32_t>(n & 0xFF));
        putField(frame, 241, 8, n % 97 == 0 ? 0x22u : 0x11u);
        clock += 10 + rng.bounded(3);
        putField(frame, 249, 32, clock);
        for (int w = 0; w < 58; ++w) {
            std::uint32_t raw;
            if (w <= 2) // battery temperatures, now and then without a value
                raw = n % 100 == 0 ? rng.bounded(240u) : 1900 + rng.bounded(300u);
            else if ((w >= 15 && w <= 19) || w == 28 || (w >= 38 && w <= 43) || w == 50 || w == 51 || w == 55)
                raw = 1500 + rng.bounded(600u); // both branches of the temperature curve
            else
                raw = rng.bounded(4096u);
            putField(frame, 281 + 12 * w, 12, raw);
        }
        for (int i = 122; i < 125; ++i)
            frame[i] = static_cast<char>(rng.bounded(256));
        s.frames << frame;
        s.receivedAt << when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")) + QStringLiteral(" UTC");
        when = when.addMSecs(1000 + rng.bounded(500));
    }
    return s;
}
