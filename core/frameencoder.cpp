/*
 * Writes frames bit by bit. setField stores a big-endian field at a 1-based bit position, and
 * setCallsign and encodeFrame fill the addresses and header. rawForValue inverts each calibration
 * with the constants the decoder uses and clamps the result to the field's range. setChannelValue
 * then stores that raw value through setChannelRaw.
 */
#include "core/frameencoder.h"

#include <algorithm>
#include <cmath>

namespace FrameLayout {

void setField(QByteArray &frame, int pos, int width, std::uint32_t value)
{
    for (int i = 0; i < width; ++i) {
        // For example, pos 9 with width 4 covers bits 8..11, the top four bits of byte 1.
        const int bit = pos - 1 + i; // 0-based from the MSB of byte 0
        const int byte = bit / 8;
        // Bits are written from the most significant down, so a field cut off by the frame's end
        // keeps its high bits.
        if (byte >= frame.size())
            return;
        const auto mask = static_cast<std::uint8_t>(0x80u >> (bit % 8));
        const bool set = (value >> (width - 1 - i)) & 1u;
        auto b = static_cast<std::uint8_t>(frame[byte]);
        b = set ? (b | mask) : (b & ~mask);
        frame[byte] = static_cast<char>(b);
    }
}

void setCallsign(QByteArray &frame, int offset, QByteArrayView callsign)
{
    for (int i = 0; i < CallsignLength && offset + i < frame.size(); ++i) {
        const auto c = static_cast<std::uint8_t>(i < callsign.size() ? callsign[i] : ' ');
        // Address characters are stored shifted left by one bit, and missing characters are
        // blanks. A frame too short for the address takes only the characters that fit.
        frame[offset + i] = static_cast<char>(c << 1);
    }
}

void setChannelRaw(QByteArray &frame, int channel, std::uint32_t raw)
{
    const FieldPlace f = channelField(channel);
    // The mask keeps raw from spilling into the next field. A constant channel, or one without a
    // field, has width 0 and writes nothing.
    if (f.width > 0)
        setField(frame, f.pos, f.width, raw & ((1u << f.width) - 1));
}

namespace {

/** The nearest whole raw value to x within low..high. */
std::uint32_t nearestRaw(double x, std::uint32_t low, std::uint32_t high)
{
    // The negated comparison sends NaN to low as well as every x at or below low, so lround only
    // ever sees a value inside the range.
    if (!(x > low)) // also NaN
        return low;
    if (x >= high)
        return high;
    return static_cast<std::uint32_t>(std::lround(x));
}

} // namespace

std::uint32_t rawForValue(int channel, double value)
{
    const FieldPlace field = channelField(channel);
    if (field.width == 0)
        return 0;
    const ChannelCalibration f = channelCalibration(channel);
    const std::uint32_t top = (1u << field.width) - 1;
    switch (f.kind) {
    case Calibration::Raw:
        return nearestRaw(value, 0, top);
    case Calibration::BatteryTemp: {
        const double root = std::max(0.0, 60 - value / 1.2); // above 71.76 C: the highest value, raw 240
        // The lowest raw value is 240: 3600 - 1.72 * (2333 - 240) = 0.04, the first argument
        // batteryTemp does not turn into NaN.
        return nearestRaw(2333 - (3600 - root * root) / 1.72, 240, top);
    }
    case Calibration::BatteryVoltage:
        return nearestRaw(value * 264.1 - 4039, 0, top);
    case Calibration::SupplyCurrent:
        return nearestRaw(value * 232.6 / 1000 + 0.42, 0, top);
    case Calibration::PanelCurrent:
        return nearestRaw(f.c + value * f.k / 1000, 0, top);
    case Calibration::Ss6:
        return nearestRaw(value * 17.7 - 201.4, 0, top);
    case Calibration::TempCurve: {
        // The curve has two branches that do not meet (raw 1706 gives -1.4579, 1707 gives -0.3696):
        // invert on each and keep the raw value that decodes nearer.
        const std::uint32_t upper = nearestRaw(value / 0.336 + 1708.1, 1707, top);
        const double root = 4.15 - value / 6.41;
        const std::uint32_t lower = nearestRaw(1712.2 - (root * root - 17.24) / 0.31, 0, 1706);
        // On a tie, the upper branch wins.
        return std::abs(tempCurve(upper) - value) <= std::abs(tempCurve(lower) - value) ? upper : lower;
    }
    case Calibration::None:
    case Calibration::Constant:
        break;
    }
    // Constant channels and channels without a field already returned 0 at the width check, since
    // their width is 0.
    return 0;
}

void setChannelValue(QByteArray &frame, int channel, double value)
{
    setChannelRaw(frame, channel, rawForValue(channel, value));
}

QByteArray encodeFrame(const FrameHeader &header)
{
    // The frame starts all zero, so every channel reads raw 0 until it is set. The sequence, mode
    // and clock go in through setField because they are not whole bytes.
    QByteArray frame(FrameLength, '\0');
    setCallsign(frame, DestinationOffset, header.destination);
    frame[DestinationSsidOffset] = static_cast<char>(header.destinationSsid);
    setCallsign(frame, SourceOffset, header.source);
    frame[SourceSsidOffset] = static_cast<char>(header.sourceSsid);
    frame[ControlOffset] = static_cast<char>(header.control);
    frame[ProtocolOffset] = static_cast<char>(header.protocol);
    setField(frame, SequencePos, SequenceWidth, header.sequence);
    setField(frame, OpModePos, OpModeWidth, header.opMode);
    setField(frame, MissionClockPos, MissionClockWidth, header.missionClock);
    return frame;
}

} // namespace FrameLayout
