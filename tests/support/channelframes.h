#pragma once
// Frames whose channel fields hold chosen raw values, for tests that need records with known values.

#include "core/framedecoder.h"
#include "core/frameencoder.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <initializer_list>
#include <utility>

namespace ChannelFrames {

/** Writes value into the big-endian field at 1-based bit position pos and width bits. */
using FrameLayout::setField;

/**
 * Bit position and width of a channel's field; width 0 for 6..9 (constants) and 20, 59 (no field).
 * Written out here rather than taken from the frame layout, so the tests check the layout.
 */
inline std::pair<int, int> channelField(int channel)
{
    if ((channel >= 6 && channel <= 9) || channel == 20 || channel == 59 || channel < 0 || channel > 77)
        return { 0, 0 };
    if (channel == 60)
        return { 977, 2 };
    if (channel > 60)
        return { 979 + channel - 61, 1 };
    const int word = channel < 20 ? channel : channel - 1;
    return { 281 + 12 * word, 12 };
}

/** Sets a channel's field to raw (cut to the field's width); channels without a field are left alone. */
inline void setRaw(QByteArray &frame, int channel, std::uint32_t raw)
{
    const auto [pos, width] = channelField(channel);
    if (width > 0)
        setField(frame, pos, width, raw & ((1u << width) - 1));
}

using RawValues = std::initializer_list<std::pair<int, std::uint32_t>>;

/** A 125-byte frame with the mission clock and the channels' raw values; every other bit 0. */
inline QByteArray frame(std::uint32_t missionClock, RawValues raws = {})
{
    QByteArray f(FrameLayout::FrameLength, '\0');
    setField(f, FrameLayout::MissionClockPos, FrameLayout::MissionClockWidth, missionClock);
    for (const auto &[channel, raw] : raws)
        setRaw(f, channel, raw);
    return f;
}

/** Decodes such a frame into telemetry and returns the new record's index. */
inline int addRecord(Telemetry &telemetry, const QString &receivedAt, std::uint32_t missionClock, RawValues raws = {})
{
    decodeFrame(telemetry, frame(missionClock, raws), receivedAt);
    return telemetry.store.recordCount();
}

} // namespace ChannelFrames
