#pragma once
// Building frames: fields, callsigns and channels written into a frame, and the raw value whose
// calibration comes nearest to a wanted value. The pass generator and the tests make their frames here;
// the decoder never needs it.

#include "core/framelayout.h"

#include <QByteArray>
#include <QByteArrayView>

#include <cstdint>

namespace FrameLayout {

/**
 * Writes value into the big-endian field at 1-based bit position pos and width 1..32 bits: the
 * inverse of fieldValue. Only the value's low width bits are used; bits beyond the end of the frame
 * are left out.
 */
void setField(QByteArray &frame, int pos, int width, std::uint32_t value);

/** Writes a callsign of up to six characters (blank-filled) into the address at byte offset. */
void setCallsign(QByteArray &frame, int offset, QByteArrayView callsign);

/** Sets a channel's field to raw cut to the field's width; channels without a field are left alone. */
void setChannelRaw(QByteArray &frame, int channel, std::uint32_t raw);

/**
 * The raw value whose calibration comes nearest to value for the channel (the inverse of
 * channelValue), within the field's range; for a battery temperature only raw values that have a
 * value (240 and up); on both branches of the temperature curve, so values below 0 C come back.
 * 0 for a channel without a field.
 */
std::uint32_t rawForValue(int channel, double value);

/** setChannelRaw with rawForValue: the channel then decodes to the nearest value it can show. */
void setChannelValue(QByteArray &frame, int channel, double value);

/** What a frame carries besides its channels. */
struct FrameHeader {
    QByteArrayView destination = "CQ";
    std::uint8_t destinationSsid = 0x60;
    QByteArrayView source = "KORVX7";
    std::uint8_t sourceSsid = 0x61;
    std::uint8_t control = 0x03; ///< UI frame
    std::uint8_t protocol = 0xF0; ///< no layer 3
    std::uint8_t sequence = 0;
    std::uint8_t opMode = 0;
    std::uint32_t missionClock = 0;
};

/** A 125-byte frame with the given header and every other bit 0; channels are added with setChannelRaw. */
QByteArray encodeFrame(const FrameHeader &header);

} // namespace FrameLayout
