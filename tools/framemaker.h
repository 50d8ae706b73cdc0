#pragma once
// Building KORVEX7 frames and KISS recordings with chosen fields, for the tests and the benchmarks.

#include "core/framedecoder.h"
#include "core/frameencoder.h"
#include "sources/kissframing.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdint>

namespace FrameMaker {

/** Writes value into the big-endian field at 1-based bit position pos and width bits. */
using FrameLayout::setField;

/** Sets the 12-bit word s (0..57). */
inline void setWord(QByteArray &frame, int s, std::uint32_t raw)
{
    setField(frame, FrameLayout::wordPos(s), FrameLayout::WordWidth, raw);
}

/** A 125-byte frame with the given header fields, source callsign "KORVX7" and destination "CQ". */
inline QByteArray frame(int sequence, int opMode, std::uint32_t missionClock)
{
    FrameLayout::FrameHeader header;
    header.destinationSsid = 0;
    header.sourceSsid = 0;
    header.sequence = static_cast<std::uint8_t>(sequence);
    header.opMode = static_cast<std::uint8_t>(opMode);
    header.missionClock = missionClock;
    return FrameLayout::encodeFrame(header);
}

/** The KISS bytes of a text-form timestamp frame and a data frame. */
inline QByteArray kissRecord(const QByteArray &frame, const QString &receivedAt = {})
{
    QByteArray out;
    if (!receivedAt.isEmpty())
        out += kissFrame(Kiss::TimestampCommand, receivedAt.toLatin1());
    out += kissFrame(0x00, frame);
    return out;
}

/** Writes bytes to path; false when it cannot. */
inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

/** A KISS recording of count frames whose sequence numbers start at firstSequence (mod 256). */
inline QByteArray kissRecording(int count, int firstSequence = 0, int opMode = 9)
{
    QByteArray out;
    for (int i = 0; i < count; ++i)
        out += kissRecord(frame((firstSequence + i) & 0xFF, opMode, 1000u + static_cast<std::uint32_t>(i)),
            QStringLiteral("2020-09-09 10:42:%1.000 UTC").arg(i % 60, 2, 10, QLatin1Char('0')));
    return out;
}

/** A SatNOGS export line for a frame: "yyyy-MM-dd HH:mm:ss," and 250 hex digits, LF. */
inline QByteArray satnogsLine(const QByteArray &frame, const QByteArray &when = "2020-09-09 10:42:38")
{
    return when + ',' + frame.toHex().toUpper() + '\n';
}

} // namespace FrameMaker
