#pragma once
// The KORVEX7 frame layout and calibrations: where each channel's field lies in a frame, how its raw
// value becomes the channel's value, and the raw field values a record keeps.

#include "core/channelcatalogue.h"

#include <QByteArrayView>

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
void recordValues(const RawFields &raw, std::array<double, ChannelCount> &values);

/**
 * channelValue of one channel for count records laid out strideBytes apart, the first one's raw
 * fields at first; values go to out[0..count-1].
 */
void channelColumn(int channel, const RawFields *first, std::size_t strideBytes, int count, double *out);

} // namespace FrameLayout
