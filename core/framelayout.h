#pragma once
// The KORVEX7 frame layout and calibrations: where each field lies in a frame, how a channel's raw
// value becomes its value, and the raw field values a record keeps. Frames are built by frameencoder.h.
//
// The downlink frame, 125 bytes. Bit positions count from 1 at the most significant bit of byte 0
// (bit p is in byte (p - 1) / 8, (p - 1) % 8 places below its MSB); fields are big-endian and cross
// byte boundaries freely.
//
//   bytes    bit positions  width       content
//   0..5       1..48        6 bytes     destination callsign, each character shifted left by one bit
//   6         49..56        1 byte      destination SSID byte (not read)
//   7..12     57..104       6 bytes     source callsign, same encoding
//   13       105..112       1 byte      source SSID byte (not read)
//   14       113..120       1 byte      AX.25 control byte (not read)
//   15       121..128       1 byte      AX.25 protocol identifier (not read)
//   16..23   129..192       8 bytes     payload, not read
//   24       193..200       8 bits      frame sequence number
//   25..29   201..240       5 bytes     payload, not read
//   30       241..248       8 bits      operating mode code
//   31..34   249..280      32 bits      mission clock
//   35..121  281..976      58 x 12 bits words 0..57 (word s at bit 281 + 12 s): channels 0..5 (words
//                                       0..5), 10..19 (words 10..19), 21..58 (words 20..57); words 6..9
//                                       are not read, channels 6..9 are constants, 20 and 59 have no field
//   122      977..978       2 bits      battery warning level (channel 60)
//   122..124 979..995      17 x 1 bit   status flags (channels 61..77)
//   124      996..1000      5 bits      payload, not read
//
// Example: bytes 31..34 = 00 01 00 00 are a mission clock of 65536; bytes 35, 36 = 6B 2x make word 0
// raw 0x6B2 = 1714.

#include "core/channelcatalogue.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace FrameLayout {

inline constexpr int FrameLength = 125;

/** Byte offsets of the AX.25 header. */
inline constexpr int CallsignLength = 6;
inline constexpr int DestinationOffset = 0;
inline constexpr int DestinationSsidOffset = 6;
inline constexpr int SourceOffset = 7;
inline constexpr int SourceSsidOffset = 13;
inline constexpr int ControlOffset = 14;
inline constexpr int ProtocolOffset = 15;

/** Bit positions (1-based) and widths of the record's header fields. */
inline constexpr int SequencePos = 193;
inline constexpr int SequenceWidth = 8;
inline constexpr int OpModePos = 241;
inline constexpr int OpModeWidth = 8;
inline constexpr int MissionClockPos = 249;
inline constexpr int MissionClockWidth = 32;

/** The twelve-bit words 0..57. */
inline constexpr int FirstWordPos = 281;
inline constexpr int WordWidth = 12;
inline constexpr int WordCount = 58;

constexpr int wordPos(int word)
{
    return FirstWordPos + WordWidth * word;
}

/** Battery warning level (channel 60) and the 17 status flags (channels 61..77), one bit each. */
inline constexpr int WarningPos = 977;
inline constexpr int WarningWidth = 2;
inline constexpr int FirstFlagPos = 979;
inline constexpr int FlagCount = 17;

static_assert(wordPos(WordCount) == WarningPos, "the warning level follows the last word");
static_assert(FirstFlagPos + FlagCount - 1 <= FrameLength * 8, "the flags end inside the frame");

/** Where a channel's field lies: 1-based bit position and width; width 0 for a channel without one. */
struct FieldPlace {
    int pos = 0;
    int width = 0;
};

/** The field of a channel (0..77); {0, 0} for 6..9 (constants), 20 and 59 (no field) and any other number. */
FieldPlace channelField(int channel);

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

/** Which formula turns a channel's raw value into its value. */
enum class Calibration : std::uint8_t {
    None, ///< no field feeds the channel: it reads 0
    Constant, ///< the value is k
    Raw, ///< the raw value itself
    BatteryTemp,
    BatteryVoltage,
    SupplyCurrent,
    PanelCurrent, ///< panelCurrent(raw, k, c)
    Ss6,
    TempCurve
};

/** A channel's calibration with its constants; {None, 0, 0} for a number outside 0..77. */
struct ChannelCalibration {
    Calibration kind = Calibration::None;
    double k = 0;
    double c = 0;
};
ChannelCalibration channelCalibration(int channel);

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

/** All 78 channel values of one record, as channelValue gives them. */
void recordValues(const RawFields &raw, std::array<double, ChannelCount> &values);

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
 * Reads the values of a few channels from many whole frames in one pass: each record's frame is
 * fetched from memory once, and every channel's value comes from the table of its calibration over
 * all raw values the field can hold (ChannelColumn::tableOf, filled by channelValue, so a value is
 * exactly what channelValue gives).
 */
class ColumnReader final
{
public:
    /** For channels[k] (any number; one outside 0..77 reads 0). */
    explicit ColumnReader(std::span<const int> channels);

    /**
     * The values for count whole frames (125 bytes or more each, and two more bytes that may hold
     * anything) laid out strideBytes apart from first: channels[k] goes to out[k][0..count-1].
     */
    void read(const std::uint8_t *first, std::size_t strideBytes, int count, std::span<double *const> out) const;

    /**
     * The same frames, but each channel's raw field value instead of its value (0 for a channel no
     * field feeds): two bytes a row instead of eight, for a reader that keeps whole columns.
     * valueTable(k)[raw] is the value.
     */
    void readRaw(
        const std::uint8_t *first, std::size_t strideBytes, int count, std::span<std::uint16_t *const> out) const;

    /** The value of channels[k] for each raw value its field can hold (one entry, raw 0, without a field). */
    std::span<const double> valueTable(std::size_t k) const;

private:
    struct Column {
        std::uint32_t byte = 0; ///< first of the three bytes that hold the field
        std::uint32_t shift = 0;
        std::uint32_t mask = 0; ///< 0 for a channel no field feeds: every raw value reads as 0
        const double *table = nullptr; ///< the value of each raw value 0..mask (ChannelColumn::tableOf)
    };
    std::vector<Column> m_columns;
};

/**
 * The raw value of a channel's field in a frame of any length, as fieldValue reads it; 0 for a channel
 * no field feeds. ColumnReader::valueTable turns it into the channel's value.
 */
std::uint16_t channelRaw(QByteArrayView frame, int channel);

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
/**
 * The path as the exports and the forwarders tag it: pathText without the spaces that pad each
 * callsign to six characters ("KORVX7 -> CQ").
 */
QString unpaddedPathText(QByteArrayView frame);

} // namespace FrameLayout
