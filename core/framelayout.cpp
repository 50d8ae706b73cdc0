#include "core/framelayout.h"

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

enum class Conversion : std::uint8_t {
    None, // no field feeds the channel: it reads 0
    Constant,
    Raw,
    BatteryTemp,
    BatteryVoltage,
    SupplyCurrent,
    PanelCurrent,
    Ss6,
    TempCurve
};

/** Where one channel's value comes from: a field and a conversion, or a constant. */
struct ChannelField {
    int pos = 0; // 1-based bit position, 0 without a field
    int width = 0; // bits
    Conversion conversion = Conversion::None;
    double k = 0; // panel current slope, or the constant
    double c = 0; // panel current offset
    int field = -1; // index of the raw field the record keeps for it, -1 without one
};

constexpr int wordPos(int word)
{
    return 281 + 12 * word;
}

constexpr ChannelField word(int w, Conversion conversion, double k = 0, double c = 0)
{
    return ChannelField { wordPos(w), 12, conversion, k, c };
}

constexpr ChannelField constant(double value)
{
    return ChannelField { 0, 0, Conversion::Constant, value };
}

/** The layout, indexed by channel. */
constexpr auto buildChannels()
{
    std::array<ChannelField, ChannelCount> t {};
    for (int ch = 0; ch <= 2; ++ch)
        t[ch] = word(ch, Conversion::BatteryTemp);
    t[3] = word(3, Conversion::Raw);
    t[4] = word(4, Conversion::BatteryVoltage);
    t[5] = word(5, Conversion::Raw);
    t[6] = constant(3.3);
    t[7] = constant(5);
    t[8] = constant(15);
    t[9] = constant(-15);
    for (int ch = 10; ch <= 13; ++ch)
        t[ch] = word(ch, Conversion::SupplyCurrent);
    t[14] = word(14, Conversion::Raw);
    for (int ch = 15; ch <= 19; ++ch)
        t[ch] = word(ch, Conversion::TempCurve);
    // Channel 20 has no field. From channel 21 on, a channel's word is its index minus one.
    t[21] = word(20, Conversion::PanelCurrent, 810.64, 1688.3);
    t[22] = word(21, Conversion::PanelCurrent, 656.02, 1622.3);
    t[23] = word(22, Conversion::PanelCurrent, 853.8, 1798.4);
    t[24] = word(23, Conversion::PanelCurrent, 810.64, 1688.3);
    t[25] = word(24, Conversion::PanelCurrent, 638.81, 1571.8);
    for (int ch = 26; ch <= 28; ++ch)
        t[ch] = word(ch - 1, Conversion::Raw);
    t[29] = word(28, Conversion::TempCurve);
    for (int ch = 30; ch <= 38; ++ch)
        t[ch] = word(ch - 1, Conversion::Raw);
    for (int ch = 39; ch <= 44; ++ch)
        t[ch] = word(ch - 1, Conversion::TempCurve);
    for (int ch = 45; ch <= 50; ++ch)
        t[ch] = word(ch - 1, Conversion::Ss6);
    for (int ch = 51; ch <= 52; ++ch)
        t[ch] = word(ch - 1, Conversion::TempCurve);
    for (int ch = 53; ch <= 55; ++ch)
        t[ch] = word(ch - 1, Conversion::Raw);
    t[56] = word(55, Conversion::TempCurve);
    for (int ch = 57; ch <= 58; ++ch)
        t[ch] = word(ch - 1, Conversion::Raw);
    // Channel 59 has no field.
    t[60] = ChannelField { 977, 2, Conversion::Raw };
    for (int ch = 61; ch <= 77; ++ch)
        t[ch] = ChannelField { 979 + (ch - 61), 1, Conversion::Raw };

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

void channelValues(const RawFields &raw, std::array<double, ChannelCount> &values)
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

void channelColumn(int channel, const std::uint8_t *first, std::size_t strideBytes, int count, double *out)
{
    if (channel < 0 || channel >= ChannelCount) {
        std::fill_n(out, count, 0.0);
        return;
    }
    const ChannelField &f = Channels[static_cast<std::size_t>(channel)];
    const CurveTables &tables = curves();
    if (f.field < 0) {
        withConversion(f.conversion, [&](auto c) { std::fill_n(out, count, convert<decltype(c)::value>(tables, f, 0)); });
        return;
    }
    const FieldSpan span = Spans[static_cast<std::size_t>(f.field)];
    const std::uint8_t *bytes = first + span.byte;
    withConversion(f.conversion, [&](auto c) {
        for (int i = 0; i < count; ++i) {
            const std::uint8_t *b = bytes + static_cast<std::size_t>(i) * strideBytes;
            const auto rawValue = static_cast<std::uint16_t>(
                ((std::uint32_t { b[0] } << 16 | std::uint32_t { b[1] } << 8 | b[2]) >> span.shift) & span.mask);
            out[i] = convert<decltype(c)::value>(tables, f, rawValue);
        }
    });
}

std::uint8_t sequence(QByteArrayView frame)
{
    return static_cast<std::uint8_t>(fieldValue(frame, 193, 8));
}

std::uint8_t opMode(QByteArrayView frame)
{
    return static_cast<std::uint8_t>(fieldValue(frame, 241, 8));
}

std::uint32_t missionClock(QByteArrayView frame)
{
    const std::uint32_t clock = fieldValue(frame, 249, 32);
    return clock >= 0x80000000u ? 0 : clock;
}

QString pathText(QByteArrayView frame)
{
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(frame.data());
    const qsizetype size = frame.size();
    char text[16];
    int n = 0;
    for (qsizetype i = 7; i < 13 && i < size; ++i)
        text[n++] = static_cast<char>(bytes[i] >> 1);
    for (char c : { ' ', '-', '>', ' ' })
        text[n++] = c;
    for (qsizetype i = 0; i < 6 && i < size; ++i)
        text[n++] = static_cast<char>(bytes[i] >> 1);
    return QString::fromLatin1(text, n);
}

} // namespace FrameLayout
