#include "core/framelayout.h"

#include "core/channelcolumn.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace FrameLayout {

std::uint32_t fieldValue(QByteArrayView frame, int pos, int width)
{
    const qint64 totalBits = static_cast<qint64>(frame.size()) * 8;
    const qint64 first = pos - 1;
    if (first >= totalBits || width <= 0)
        return 0;
    const int bits = static_cast<int>(std::min<qint64>(width, totalBits - first));
    const auto *data = reinterpret_cast<const std::uint8_t *>(frame.data());
    const qint64 firstByte = first >> 3;
    const qint64 lastByte = (first + bits - 1) >> 3;
    std::uint64_t acc = 0;
    for (qint64 b = firstByte; b <= lastByte; ++b)
        acc = (acc << 8) | data[b];
    const int trailing = static_cast<int>(((lastByte + 1) << 3) - (first + bits));
    acc >>= trailing;
    return static_cast<std::uint32_t>(acc & ((std::uint64_t { 1 } << bits) - 1));
}

double batteryTemp(double raw)
{
    const double argument = 3600 - 1.72 * (2333 - raw);
    if (argument < 0)
        return std::numeric_limits<double>::quiet_NaN();
    return 1.2 * (60 - std::sqrt(argument));
}

double tempCurve(double raw)
{
    if (raw >= 1707)
        return 0.336 * (raw - 1708.1);
    return 6.41 * (4.15 - std::sqrt(17.24 - 0.31 * (raw - 1712.2)));
}

namespace {

using Conversion = Calibration;

/** Where one channel's value comes from: a field and a conversion, or a constant. */
struct ChannelField {
    int pos = 0; // 1-based bit position, 0 without a field
    int width = 0; // bits
    Conversion conversion = Conversion::None;
    double k = 0; // panel current slope, or the constant
    double c = 0; // panel current offset
    int field = -1; // index of the raw field the record keeps for it, -1 without one
};

/**
 * The layout, one row per channel: bit position and width of its field, its conversion and, for a
 * panel current, k and c (for a constant channel, its value in k). From channel 21 on, a channel's
 * word is its index minus one.
 */
constexpr auto buildChannels()
{
    std::array<ChannelField, ChannelCount> t { {
        ChannelField { wordPos(0), WordWidth, Conversion::BatteryTemp }, // 0: word 0
        ChannelField { wordPos(1), WordWidth, Conversion::BatteryTemp }, // 1: word 1
        ChannelField { wordPos(2), WordWidth, Conversion::BatteryTemp }, // 2: word 2
        ChannelField { wordPos(3), WordWidth, Conversion::Raw }, // 3: word 3
        ChannelField { wordPos(4), WordWidth, Conversion::BatteryVoltage }, // 4: word 4
        ChannelField { wordPos(5), WordWidth, Conversion::Raw }, // 5: word 5
        ChannelField { 0, 0, Conversion::Constant, 3.3 }, // 6: constant
        ChannelField { 0, 0, Conversion::Constant, 5 }, // 7: constant
        ChannelField { 0, 0, Conversion::Constant, 15 }, // 8: constant
        ChannelField { 0, 0, Conversion::Constant, -15 }, // 9: constant
        ChannelField { wordPos(10), WordWidth, Conversion::SupplyCurrent }, // 10: word 10
        ChannelField { wordPos(11), WordWidth, Conversion::SupplyCurrent }, // 11: word 11
        ChannelField { wordPos(12), WordWidth, Conversion::SupplyCurrent }, // 12: word 12
        ChannelField { wordPos(13), WordWidth, Conversion::SupplyCurrent }, // 13: word 13
        ChannelField { wordPos(14), WordWidth, Conversion::Raw }, // 14: word 14
        ChannelField { wordPos(15), WordWidth, Conversion::TempCurve }, // 15: word 15
        ChannelField { wordPos(16), WordWidth, Conversion::TempCurve }, // 16: word 16
        ChannelField { wordPos(17), WordWidth, Conversion::TempCurve }, // 17: word 17
        ChannelField { wordPos(18), WordWidth, Conversion::TempCurve }, // 18: word 18
        ChannelField { wordPos(19), WordWidth, Conversion::TempCurve }, // 19: word 19
        ChannelField { 0, 0, Conversion::None }, // 20: no field
        ChannelField { wordPos(20), WordWidth, Conversion::PanelCurrent, 810.64, 1688.3 }, // 21: word 20
        ChannelField { wordPos(21), WordWidth, Conversion::PanelCurrent, 656.02, 1622.3 }, // 22: word 21
        ChannelField { wordPos(22), WordWidth, Conversion::PanelCurrent, 853.8, 1798.4 }, // 23: word 22
        ChannelField { wordPos(23), WordWidth, Conversion::PanelCurrent, 810.64, 1688.3 }, // 24: word 23
        ChannelField { wordPos(24), WordWidth, Conversion::PanelCurrent, 638.81, 1571.8 }, // 25: word 24
        ChannelField { wordPos(25), WordWidth, Conversion::Raw }, // 26: word 25
        ChannelField { wordPos(26), WordWidth, Conversion::Raw }, // 27: word 26
        ChannelField { wordPos(27), WordWidth, Conversion::Raw }, // 28: word 27
        ChannelField { wordPos(28), WordWidth, Conversion::TempCurve }, // 29: word 28
        ChannelField { wordPos(29), WordWidth, Conversion::Raw }, // 30: word 29
        ChannelField { wordPos(30), WordWidth, Conversion::Raw }, // 31: word 30
        ChannelField { wordPos(31), WordWidth, Conversion::Raw }, // 32: word 31
        ChannelField { wordPos(32), WordWidth, Conversion::Raw }, // 33: word 32
        ChannelField { wordPos(33), WordWidth, Conversion::Raw }, // 34: word 33
        ChannelField { wordPos(34), WordWidth, Conversion::Raw }, // 35: word 34
        ChannelField { wordPos(35), WordWidth, Conversion::Raw }, // 36: word 35
        ChannelField { wordPos(36), WordWidth, Conversion::Raw }, // 37: word 36
        ChannelField { wordPos(37), WordWidth, Conversion::Raw }, // 38: word 37
        ChannelField { wordPos(38), WordWidth, Conversion::TempCurve }, // 39: word 38
        ChannelField { wordPos(39), WordWidth, Conversion::TempCurve }, // 40: word 39
        ChannelField { wordPos(40), WordWidth, Conversion::TempCurve }, // 41: word 40
        ChannelField { wordPos(41), WordWidth, Conversion::TempCurve }, // 42: word 41
        ChannelField { wordPos(42), WordWidth, Conversion::TempCurve }, // 43: word 42
        ChannelField { wordPos(43), WordWidth, Conversion::TempCurve }, // 44: word 43
        ChannelField { wordPos(44), WordWidth, Conversion::Ss6 }, // 45: word 44
        ChannelField { wordPos(45), WordWidth, Conversion::Ss6 }, // 46: word 45
        ChannelField { wordPos(46), WordWidth, Conversion::Ss6 }, // 47: word 46
        ChannelField { wordPos(47), WordWidth, Conversion::Ss6 }, // 48: word 47
        ChannelField { wordPos(48), WordWidth, Conversion::Ss6 }, // 49: word 48
        ChannelField { wordPos(49), WordWidth, Conversion::Ss6 }, // 50: word 49
        ChannelField { wordPos(50), WordWidth, Conversion::TempCurve }, // 51: word 50
        ChannelField { wordPos(51), WordWidth, Conversion::TempCurve }, // 52: word 51
        ChannelField { wordPos(52), WordWidth, Conversion::Raw }, // 53: word 52
        ChannelField { wordPos(53), WordWidth, Conversion::Raw }, // 54: word 53
        ChannelField { wordPos(54), WordWidth, Conversion::Raw }, // 55: word 54
        ChannelField { wordPos(55), WordWidth, Conversion::TempCurve }, // 56: word 55
        ChannelField { wordPos(56), WordWidth, Conversion::Raw }, // 57: word 56
        ChannelField { wordPos(57), WordWidth, Conversion::Raw }, // 58: word 57
        ChannelField { 0, 0, Conversion::None }, // 59: no field
        ChannelField { WarningPos, WarningWidth, Conversion::Raw }, // 60: battery warning level
        ChannelField { FirstFlagPos + 0, 1, Conversion::Raw }, // 61: flag 0
        ChannelField { FirstFlagPos + 1, 1, Conversion::Raw }, // 62: flag 1
        ChannelField { FirstFlagPos + 2, 1, Conversion::Raw }, // 63: flag 2
        ChannelField { FirstFlagPos + 3, 1, Conversion::Raw }, // 64: flag 3
        ChannelField { FirstFlagPos + 4, 1, Conversion::Raw }, // 65: flag 4
        ChannelField { FirstFlagPos + 5, 1, Conversion::Raw }, // 66: flag 5
        ChannelField { FirstFlagPos + 6, 1, Conversion::Raw }, // 67: flag 6
        ChannelField { FirstFlagPos + 7, 1, Conversion::Raw }, // 68: flag 7
        ChannelField { FirstFlagPos + 8, 1, Conversion::Raw }, // 69: flag 8
        ChannelField { FirstFlagPos + 9, 1, Conversion::Raw }, // 70: flag 9
        ChannelField { FirstFlagPos + 10, 1, Conversion::Raw }, // 71: flag 10
        ChannelField { FirstFlagPos + 11, 1, Conversion::Raw }, // 72: flag 11
        ChannelField { FirstFlagPos + 12, 1, Conversion::Raw }, // 73: flag 12
        ChannelField { FirstFlagPos + 13, 1, Conversion::Raw }, // 74: flag 13
        ChannelField { FirstFlagPos + 14, 1, Conversion::Raw }, // 75: flag 14
        ChannelField { FirstFlagPos + 15, 1, Conversion::Raw }, // 76: flag 15
        ChannelField { FirstFlagPos + 16, 1, Conversion::Raw }, // 77: flag 16
    } };

    int fields = 0;
    for (ChannelField &f : t) {
        if (f.pos != 0)
            f.field = fields++;
    }
    return std::pair { t, fields };
}

constexpr auto ChannelsAndFieldCount = buildChannels();
constexpr auto &Channels = ChannelsAndFieldCount.first;
static_assert(ChannelsAndFieldCount.second == RawFieldCount, "a record keeps one raw value per field");

constexpr bool fieldsFitTheirRawValues()
{
    for (const ChannelField &f : Channels) {
        if (f.pos != 0 && (f.width < 1 || f.width > 12))
            return false;
    }
    return true;
}
static_assert(fieldsFitTheirRawValues(), "every raw value fits 16 bits and any field three bytes");

/** The channel of each raw field. */
constexpr auto buildFieldChannels()
{
    std::array<int, RawFieldCount> channels {};
    for (int ch = 0; ch < ChannelCount; ++ch) {
        if (Channels[ch].field >= 0)
            channels[Channels[ch].field] = ch;
    }
    return channels;
}

constexpr auto FieldChannels = buildFieldChannels();

/**
 * Where a field sits in a whole frame: the three bytes from `byte` on, read big-endian, shifted
 * right by `shift` and masked, give its raw value. Every field of 1..12 bits fits in three bytes.
 */
struct FieldSpan {
    std::uint8_t byte;
    std::uint8_t shift;
    std::uint16_t mask;
};

constexpr auto buildSpans()
{
    std::array<FieldSpan, RawFieldCount> spans {};
    for (std::size_t i = 0; i < spans.size(); ++i) {
        const ChannelField &f = Channels[FieldChannels[i]];
        const int first = f.pos - 1;
        spans[i] = FieldSpan { static_cast<std::uint8_t>(first >> 3),
            static_cast<std::uint8_t>(24 - (first & 7) - f.width), static_cast<std::uint16_t>((1u << f.width) - 1) };
    }
    return spans;
}

constexpr auto Spans = buildSpans();

/**
 * The two square-root curves for every 12-bit raw value, filled by the same functions that define
 * them, so a look-up gives exactly what the formula gives. A battery temperature without a value
 * (NaN) is kept as 0, which is what such a channel reads.
 */
struct CurveTables {
    std::array<double, 4096> batteryTemp;
    std::array<double, 4096> tempCurve;

    CurveTables()
    {
        for (int raw = 0; raw < 4096; ++raw) {
            const double battery = FrameLayout::batteryTemp(raw);
            batteryTemp[static_cast<std::size_t>(raw)] = std::isnan(battery) ? 0.0 : battery;
            tempCurve[static_cast<std::size_t>(raw)] = FrameLayout::tempCurve(raw);
        }
    }
};

const CurveTables &curves()
{
    static const CurveTables tables;
    return tables;
}

/** Raw values of all fields of a frame of 125 bytes or more. */
template <std::size_t... I> void wholeFrameFields(const std::uint8_t *bytes, RawFields &raw, std::index_sequence<I...>)
{
    // Three spare zero bytes let the last fields read their three bytes without a bounds check.
    std::array<std::uint8_t, FrameLength + 3> buffer {};
    std::copy_n(bytes, FrameLength, buffer.begin());
    // One expression per field with its byte, shift and mask known at compile time.
    ((raw[I] = static_cast<std::uint16_t>(
          ((std::uint32_t { buffer[Spans[I].byte] } << 16 | std::uint32_t { buffer[Spans[I].byte + 1u] } << 8
               | buffer[Spans[I].byte + 2u])
              >> Spans[I].shift)
          & Spans[I].mask)),
        ...);
}

/** The value of a channel of known conversion from its raw value. */
template <Conversion C> inline double convert(const CurveTables &tables, const ChannelField &f, std::uint16_t raw)
{
    const double x = raw;
    if constexpr (C == Conversion::None) {
        return 0;
    } else if constexpr (C == Conversion::Constant) {
        return f.k;
    } else if constexpr (C == Conversion::Raw) {
        return x;
    } else if constexpr (C == Conversion::BatteryTemp) {
        return tables.batteryTemp[raw];
    } else if constexpr (C == Conversion::BatteryVoltage) {
        return batteryVoltage(x);
    } else if constexpr (C == Conversion::SupplyCurrent) {
        return supplyCurrent(x);
    } else if constexpr (C == Conversion::PanelCurrent) {
        return panelCurrent(x, f.k, f.c);
    } else if constexpr (C == Conversion::Ss6) {
        return ss6Reading(x);
    } else {
        return tables.tempCurve[raw];
    }
}

/** Calls body with the channel's conversion as a compile-time constant. */
template <typename Body> decltype(auto) withConversion(Conversion conversion, Body &&body)
{
    switch (conversion) {
    case Conversion::Constant:
        return body(std::integral_constant<Conversion, Conversion::Constant> {});
    case Conversion::Raw:
        return body(std::integral_constant<Conversion, Conversion::Raw> {});
    case Conversion::BatteryTemp:
        return body(std::integral_constant<Conversion, Conversion::BatteryTemp> {});
    case Conversion::BatteryVoltage:
        return body(std::integral_constant<Conversion, Conversion::BatteryVoltage> {});
    case Conversion::SupplyCurrent:
        return body(std::integral_constant<Conversion, Conversion::SupplyCurrent> {});
    case Conversion::PanelCurrent:
        return body(std::integral_constant<Conversion, Conversion::PanelCurrent> {});
    case Conversion::Ss6:
        return body(std::integral_constant<Conversion, Conversion::Ss6> {});
    case Conversion::TempCurve:
        return body(std::integral_constant<Conversion, Conversion::TempCurve> {});
    case Conversion::None:
        break;
    }
    return body(std::integral_constant<Conversion, Conversion::None> {});
}

template <std::size_t Channel> inline double valueOf(const CurveTables &tables, const RawFields &raw)
{
    constexpr ChannelField f = Channels[Channel];
    if constexpr (f.field < 0)
        return convert<f.conversion>(tables, f, 0);
    else
        return convert<f.conversion>(tables, f, raw[static_cast<std::size_t>(f.field)]);
}

template <std::size_t... Ch>
void allValues(const RawFields &raw, std::array<double, ChannelCount> &values, std::index_sequence<Ch...>)
{
    const CurveTables &tables = curves();
    ((values[Ch] = valueOf<Ch>(tables, raw)), ...);
}

} // namespace

void readRawFields(QByteArrayView frame, RawFields &raw)
{
    if (frame.size() >= FrameLength) {
        wholeFrameFields(
            reinterpret_cast<const std::uint8_t *>(frame.data()), raw, std::make_index_sequence<RawFieldCount>());
        return;
    }
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const ChannelField &f = Channels[FieldChannels[i]];
        raw[i] = static_cast<std::uint16_t>(fieldValue(frame, f.pos, f.width));
    }
}

double channelValue(const RawFields &raw, int channel)
{
    if (channel < 0 || channel >= ChannelCount)
        return 0;
    const ChannelField &f = Channels[static_cast<std::size_t>(channel)];
    const std::uint16_t rawValue = f.field >= 0 ? raw[static_cast<std::size_t>(f.field)] : 0;
    return withConversion(f.conversion, [&](auto c) { return convert<decltype(c)::value>(curves(), f, rawValue); });
}

void recordValues(const RawFields &raw, std::array<double, ChannelCount> &values)
{
    allValues(raw, values, std::make_index_sequence<ChannelCount>());
}

RawFieldOf rawFieldOf(int channel)
{
    if (channel < 0 || channel >= ChannelCount || Channels[static_cast<std::size_t>(channel)].field < 0)
        return { -1, 0 };
    const ChannelField &f = Channels[static_cast<std::size_t>(channel)];
    return { f.field, f.width };
}

double channelValue(QByteArrayView frame, int channel)
{
    if (channel < 0 || channel >= ChannelCount)
        return 0;
    const ChannelField &f = Channels[static_cast<std::size_t>(channel)];
    const auto rawValue = static_cast<std::uint16_t>(f.field >= 0 ? fieldValue(frame, f.pos, f.width) : 0);
    return withConversion(f.conversion, [&](auto c) { return convert<decltype(c)::value>(curves(), f, rawValue); });
}

ColumnReader::ColumnReader(std::span<const int> channels)
{
    m_columns.resize(channels.size());
    for (std::size_t k = 0; k < channels.size(); ++k) {
        Column &column = m_columns[k];
        const RawFieldOf field = rawFieldOf(channels[k]);
        if (field.field >= 0) {
            const FieldSpan span = Spans[static_cast<std::size_t>(field.field)];
            column.byte = span.byte;
            column.shift = span.shift;
            column.mask = span.mask;
        }
        column.table = ChannelColumn::tableOf(channels[k]).values.data();
    }
}

namespace {

/** The value of one column from a frame's bytes. */
inline double columnValue(
    const std::uint8_t *frame, std::uint32_t byte, std::uint32_t shift, std::uint32_t mask, const double *table)
{
    const std::uint8_t *b = frame + byte;
    return table[((std::uint32_t { b[0] } << 16 | std::uint32_t { b[1] } << 8 | b[2]) >> shift) & mask];
}

/** Frames ahead of the one being read whose memory is asked for early: the processor's own
    prefetching stops at each page, which 128-byte slots cross every 32 frames. */
constexpr int PrefetchAhead = 64;

template <int Columns>
void readColumns(const std::uint8_t *first, std::size_t stride, int count, const auto &columns, double *const *out)
{
    for (int i = 0; i < count; ++i) {
        const std::uint8_t *frame = first + static_cast<std::size_t>(i) * stride;
        if (i + PrefetchAhead < count)
            __builtin_prefetch(frame + PrefetchAhead * stride + columns[0].byte);
        for (int k = 0; k < Columns; ++k) {
            const auto &c = columns[static_cast<std::size_t>(k)];
            out[k][i] = columnValue(frame, c.byte, c.shift, c.mask, c.table);
        }
    }
}

template <int Columns>
void readRawColumns(
    const std::uint8_t *first, std::size_t stride, int count, const auto &columns, std::uint16_t *const *out)
{
    // Each column's place and target in registers: stores through out[k] must not make the compiler
    // fetch them again for every row.
    std::array<std::uint32_t, Columns> byte;
    std::array<std::uint32_t, Columns> shift;
    std::array<std::uint32_t, Columns> mask;
    std::array<std::uint16_t *, Columns> target;
    for (std::size_t k = 0; k < Columns; ++k) {
        byte[k] = columns[k].byte;
        shift[k] = columns[k].shift;
        mask[k] = columns[k].mask;
        target[k] = out[k];
    }
    for (int i = 0; i < count; ++i) {
        const std::uint8_t *frame = first + static_cast<std::size_t>(i) * stride;
        if (i + PrefetchAhead < count)
            __builtin_prefetch(frame + PrefetchAhead * stride + byte[0]);
        for (std::size_t k = 0; k < Columns; ++k) {
            const std::uint8_t *b = frame + byte[k];
            target[k][i] = static_cast<std::uint16_t>(
                ((std::uint32_t { b[0] } << 16 | std::uint32_t { b[1] } << 8 | b[2]) >> shift[k]) & mask[k]);
        }
    }
}

/** Runs read(columns, outs) over the columns in groups of up to three, each group in one pass. */
template <typename Col, typename Out, typename Read>
void inPassesOfThree(std::span<const Col> columns, std::span<Out *const> out, Read &&read)
{
    Q_ASSERT(out.size() >= columns.size());
    for (std::size_t k = 0; k < columns.size(); k += 3) {
        const std::size_t n = std::min<std::size_t>(3, columns.size() - k);
        const auto *group = columns.data() + k;
        Out *const *outs = out.data() + k;
        if (n == 3)
            read(std::integral_constant<int, 3> {}, group, outs);
        else if (n == 2)
            read(std::integral_constant<int, 2> {}, group, outs);
        else
            read(std::integral_constant<int, 1> {}, group, outs);
    }
}

} // namespace

void ColumnReader::read(
    const std::uint8_t *first, std::size_t strideBytes, int count, std::span<double *const> out) const
{
    inPassesOfThree(std::span<const Column>(m_columns), out, [&](auto n, const Column *columns, double *const *outs) {
        readColumns<n>(first, strideBytes, count, std::span<const Column, n>(columns, n), outs);
    });
}

void ColumnReader::readRaw(
    const std::uint8_t *first, std::size_t strideBytes, int count, std::span<std::uint16_t *const> out) const
{
    inPassesOfThree(
        std::span<const Column>(m_columns), out, [&](auto n, const Column *columns, std::uint16_t *const *outs) {
            readRawColumns<n>(first, strideBytes, count, std::span<const Column, n>(columns, n), outs);
        });
}

std::span<const double> ColumnReader::valueTable(std::size_t k) const
{
    const Column &column = m_columns.at(k);
    return { column.table, std::size_t { column.mask } + 1 };
}

std::uint16_t channelRaw(QByteArrayView frame, int channel)
{
    const FieldPlace f = channelField(channel);
    return static_cast<std::uint16_t>(f.width > 0 ? fieldValue(frame, f.pos, f.width) : 0);
}

std::uint8_t sequence(QByteArrayView frame)
{
    return static_cast<std::uint8_t>(fieldValue(frame, SequencePos, SequenceWidth));
}

std::uint8_t opMode(QByteArrayView frame)
{
    return static_cast<std::uint8_t>(fieldValue(frame, OpModePos, OpModeWidth));
}

std::uint32_t missionClock(QByteArrayView frame)
{
    const std::uint32_t clock = fieldValue(frame, MissionClockPos, MissionClockWidth);
    return clock >= 0x80000000u ? 0 : clock;
}

namespace {

/** The callsign at offset: its bytes that exist, shifted right by one bit; without padding when asked. */
int appendCallsign(char *out, QByteArrayView frame, qsizetype offset, bool unpadded)
{
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(frame.data());
    int n = 0;
    for (qsizetype i = offset; i < offset + CallsignLength && i < frame.size(); ++i)
        out[n++] = static_cast<char>(bytes[i] >> 1);
    while (unpadded && n > 0 && out[n - 1] == ' ')
        --n;
    return n;
}

QString pathText(QByteArrayView frame, bool unpadded)
{
    char text[16];
    int n = appendCallsign(text, frame, SourceOffset, unpadded);
    for (char c : { ' ', '-', '>', ' ' })
        text[n++] = c;
    n += appendCallsign(text + n, frame, DestinationOffset, unpadded);
    return QString::fromLatin1(text, n);
}

} // namespace

QString pathText(QByteArrayView frame)
{
    return pathText(frame, false);
}

QString unpaddedPathText(QByteArrayView frame)
{
    return pathText(frame, true);
}

FieldPlace channelField(int channel)
{
    if (channel < 0 || channel >= ChannelCount)
        return {};
    const ChannelField &f = Channels[static_cast<std::size_t>(channel)];
    return FieldPlace { f.pos, f.width };
}

ChannelCalibration channelCalibration(int channel)
{
    if (channel < 0 || channel >= ChannelCount)
        return {};
    const ChannelField &f = Channels[static_cast<std::size_t>(channel)];
    return { f.conversion, f.k, f.c };
}

} // namespace FrameLayout
