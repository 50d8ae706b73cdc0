#pragma once
// The KORVEX7 frame layout and calibrations: where each channel's field lies in a frame, how its raw
// value becomes the channel's value, and the raw field values a record keeps.

#include "core/channelcatalogue.h"

#include <QByteArrayView>
#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>

namespace FrameLayout {

inline constexpr int FrameLength = 125;

/**
 * Fields a record keeps: every channel but the four constants (6..9) and the two no field feeds
 * (20, 59). Each holds a raw value of at most 12 bits.
 */
inline constexpr int RawFieldCount = 72;

/** The raw values of a frame's fields, in the order of their channels. */
using RawFields = std::array<std::uint16_t, RawFieldCount>;

/**
 * The raw value of the big-endian field at 1-based bit position pos (bit 1 = MSB of byte 0) and
 * width 1..32. When the frame ends inside the field the bits that exist form a shorter number;
 * when it ends before pos the value is 0.
 */
std::uint32_t fieldValue(QByteArrayView frame, int pos, int width);

/** The calibrations, exactly in the order of operations of their formulas. */
double batteryTemp(double raw); ///< NaN for raw 0..239, where the root's argument is negative

inline double batteryVoltage(double raw)
{
    return (1 / 264.1) * (raw + 4039);
}

inline double supplyCurrent(double raw)
{
    return 1000 * (1 / 232.6) * (raw - 0.42);
}

inline double panelCurrent(double raw, double k, double c)
{
    return 1000 * (1 / k) * (raw - c);
}

inline double ss6Reading(double raw)
{
    return (1 / 17.7) * (raw + 201.4);
}

double tempCurve(double raw);

/**
 * Reads the raw values of all fields of a frame of any length. A field cut by the end of the frame
 * reads as the bits that remain (raw 0 when none do).
 */
void readRawFields(QByteArrayView frame, RawFields &raw);

/**
 * The value of a channel (0..77) from a record's raw fields: the channel's calibration of its raw
 * value, its constant for 6..9, 0 for 20 and 59. A battery temperature without a value (raw
 * 0..239) reads 0. Any other channel number reads 0.
 */
double channelValue(const RawFields &raw, int channel);

/** All 78 channel values of a record, as channelValue gives them. */
void channelValues(const RawFields &raw, std::array<double, ChannelCount> &values);

/**
 * Where a channel's value comes from among a record's raw fields: the field's index and width in
 * bits, or { -1, 0 } for a channel no field feeds (6..9, 20, 59, or a number outside 0..77).
 */
struct RawFieldOf {
    int field;
    int width;
};
RawFieldOf rawFieldOf(int channel);

/** The value of a channel (0..77) read straight from a frame of any length, as channelValue gives it. */
double channelValue(QByteArrayView frame, int channel);

/**
 * channelValue of one channel for count whole frames (125 bytes or more each, and two more bytes
 * that may hold anything) laid out strideBytes apart from first; values go to out[0..count-1].
 */
void channelColumn(int channel, const std::uint8_t *first, std::size_t strideBytes, int count, double *out);

/** The sequence number of a frame (any length; bits beyond its end as fieldValue reads them). */
std::uint8_t sequence(QByteArrayView frame);
/** The operating mode byte of a frame. */
std::uint8_t opMode(QByteArrayView frame);
/**
 * The mission clock of a frame. It is summed in a signed 32-bit accumulator: 2^31 and above
 * overflow and read as 0.
 */
std::uint32_t missionClock(QByteArrayView frame);
/**
 * The path of a frame: the source callsign, " -> ", the destination callsign; each the bytes of the
 * frame's six callsign positions that exist, shifted right by one bit.
 */
QString pathText(QByteArrayView frame);

} // namespace FrameLayout
