#pragma once
// The decoding path as it was before records kept their frames, kept for tests only: every value
// read bit by bit from the frame and calibrated by the formulas written out, one channel at a time.
// It shares nothing with the frame layout, so the store can be checked against it value for value.

#include <QByteArrayView>
#include <QString>

#include <array>
#include <cmath>
#include <cstdint>

namespace ReferenceDecoder {

/** The big-endian field at 1-based bit pos: the bits of it that the frame holds, as a number. */
inline std::uint32_t field(QByteArrayView frame, int pos, int width)
{
    std::uint64_t value = 0;
    for (int bit = pos - 1; bit < pos - 1 + width && bit < frame.size() * 8; ++bit)
        value = value << 1 | ((static_cast<std::uint8_t>(frame[bit / 8]) >> (7 - bit % 8)) & 1u);
    return static_cast<std::uint32_t>(value);
}

/** Raw value of the 12-bit telemetry word w (0..57). */
inline double word(QByteArrayView frame, int w)
{
    return field(frame, 281 + 12 * w, 12);
}

inline double batteryTemp(double raw)
{
    const double argument = 3600 - 1.72 * (2333 - raw);
    if (argument < 0)
        return 0; // no value: the channel reads 0
    return 1.2 * (60 - std::sqrt(argument));
}

inline double tempCurve(double raw)
{
    if (raw >= 1707)
        return 0.336 * (raw - 1708.1);
    return 6.41 * (4.15 - std::sqrt(17.24 - 0.31 * (raw - 1712.2)));
}

inline double panelCurrent(double raw, double k, double c)
{
    return 1000 * (1 / k) * (raw - c);
}

/** The 78 channel values of a frame of any length. */
inline std::array<double, 78> values(QByteArrayView f)
{
    std::array<double, 78> v {};
    for (int ch = 0; ch <= 2; ++ch)
        v[ch] = batteryTemp(word(f, ch));
    v[3] = word(f, 3);
    v[4] = (1 / 264.1) * (word(f, 4) + 4039);
    v[5] = word(f, 5);
    v[6] = 3.3;
    v[7] = 5;
    v[8] = 15;
    v[9] = -15;
    for (int ch = 10; ch <= 13; ++ch)
        v[ch] = 1000 * (1 / 232.6) * (word(f, ch) - 0.42);
    v[14] = word(f, 14);
    for (int ch = 15; ch <= 19; ++ch)
        v[ch] = tempCurve(word(f, ch));
    v[20] = 0;
    v[21] = panelCurrent(word(f, 20), 810.64, 1688.3);
    v[22] = panelCurrent(word(f, 21), 656.02, 1622.3);
    v[23] = panelCurrent(word(f, 22), 853.8, 1798.4);
    v[24] = panelCurrent(word(f, 23), 810.64, 1688.3);
    v[25] = panelCurrent(word(f, 24), 638.81, 1571.8);
    for (int ch = 26; ch <= 28; ++ch)
        v[ch] = word(f, ch - 1);
    v[29] = tempCurve(word(f, 28));
    for (int ch = 30; ch <= 38; ++ch)
        v[ch] = word(f, ch - 1);
    for (int ch = 39; ch <= 44; ++ch)
        v[ch] = tempCurve(word(f, ch - 1));
    for (int ch = 45; ch <= 50; ++ch)
        v[ch] = (1 / 17.7) * (word(f, ch - 1) + 201.4);
    for (int ch = 51; ch <= 52; ++ch)
        v[ch] = tempCurve(word(f, ch - 1));
    for (int ch = 53; ch <= 55; ++ch)
        v[ch] = word(f, ch - 1);
    v[56] = tempCurve(word(f, 55));
    for (int ch = 57; ch <= 58; ++ch)
        v[ch] = word(f, ch - 1);
    v[59] = 0;
    v[60] = field(f, 977, 2);
    for (int ch = 61; ch <= 77; ++ch)
        v[ch] = field(f, 979 + (ch - 61), 1);
    return v;
}

inline double sequence(QByteArrayView f)
{
    return field(f, 193, 8);
}

inline int opMode(QByteArrayView f)
{
    return static_cast<int>(field(f, 241, 8));
}

/** Summed in a signed 32-bit accumulator: 2^31 and above read as 0. */
inline double missionClock(QByteArrayView f)
{
    const std::uint32_t clock = field(f, 249, 32);
    return clock >= 0x80000000u ? 0 : clock;
}

/** Source callsign, " -> ", destination callsign: the bytes present of each, shifted right one bit. */
inline QString pathText(QByteArrayView f)
{
    QString source;
    QString destination;
    for (int i = 0; i < 6; ++i) {
        if (7 + i < f.size())
            source += QChar(static_cast<std::uint8_t>(f[7 + i]) >> 1);
        if (i < f.size())
            destination += QChar(static_cast<std::uint8_t>(f[i]) >> 1);
    }
    return source + QStringLiteral(" -> ") + destination;
}

/** The dump line: two upper-case hex digits and a blank per byte. */
inline QString dumpLine(QByteArrayView f)
{
    QString line;
    for (char b : f)
        line += QStringLiteral("%1 ").arg(static_cast<std::uint8_t>(b), 2, 16, QLatin1Char('0')).toUpper();
    return line;
}

} // namespace ReferenceDecoder
