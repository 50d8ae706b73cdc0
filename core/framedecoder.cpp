#include "core/framedecoder.h"

#include <algorithm>
#include <array>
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

} // namespace FrameLayout

namespace {

using namespace FrameLayout;

enum class Conversion : std::uint8_t {
    Raw,
    BatteryTemp,
    BatteryVoltage,
    SupplyCurrent,
    PanelCurrent,
    Ss6,
    TempCurve,
    Constant
};

/** Where one channel's value comes from: a field and a conversion, or a constant. */
struct ChannelField {
    int channel;
    int pos; // 1-based bit position, 0 for constants
    int width; // bits
    Conversion conversion;
    double k = 0; // panel current slope, or the constant
    double c = 0; // panel current offset
};

constexpr int wordPos(int word)
{
    return 281 + 12 * word;
}

constexpr ChannelField word(int channel, int w, Conversion conversion, double k = 0, double c = 0)
{
    return ChannelField { channel, wordPos(w), 12, conversion, k, c };
}

constexpr auto buildTable()
{
    // 76 entries: 78 channels without 20 and 59, which no field feeds.
    std::array<ChannelField, 76> t {};
    int n = 0;
    for (int ch = 0; ch <= 2; ++ch)
        t[n++] = word(ch, ch, Conversion::BatteryTemp);
    t[n++] = word(3, 3, Conversion::Raw);
    t[n++] = word(4, 4, Conversion::BatteryVoltage);
    t[n++] = word(5, 5, Conversion::Raw);
    t[n++] = ChannelField { 6, 0, 0, Conversion::Constant, 3.3 };
    t[n++] = ChannelField { 7, 0, 0, Conversion::Constant, 5 };
    t[n++] = ChannelField { 8, 0, 0, Conversion::Constant, 15 };
    t[n++] = ChannelField { 9, 0, 0, Conversion::Constant, -15 };
    for (int ch = 10; ch <= 13; ++ch)
        t[n++] = word(ch, ch, Conversion::SupplyCurrent);
    t[n++] = word(14, 14, Conversion::Raw);
    for (int ch = 15; ch <= 19; ++ch)
        t[n++] = word(ch, ch, Conversion::TempCurve);
    // From channel 21 on, a channel's word is its index minus one.
    t[n++] = word(21, 20, Conversion::PanelCurrent, 810.64, 1688.3);
    t[n++] = word(22, 21, Conversion::PanelCurrent, 656.02, 1622.3);
    t[n++] = word(23, 22, Conversion::PanelCurrent, 853.8, 1798.4);
    t[n++] = word(24, 23, Conversion::PanelCurrent, 810.64, 1688.3);
    t[n++] = word(25, 24, Conversion::PanelCurrent, 638.81, 1571.8);
    for (int ch = 26; ch <= 28; ++ch)
        t[n++] = word(ch, ch - 1, Conversion::Raw);
    t[n++] = word(29, 28, Conversion::TempCurve);
    for (int ch = 30; ch <= 38; ++ch)
        t[n++] = word(ch, ch - 1, Conversion::Raw);
    for (int ch = 39; ch <= 44; ++ch)
        t[n++] = word(ch, ch - 1, Conversion::TempCurve);
    for (int ch = 45; ch <= 50; ++ch)
        t[n++] = word(ch, ch - 1, Conversion::Ss6);
    for (int ch = 51; ch <= 52; ++ch)
        t[n++] = word(ch, ch - 1, Conversion::TempCurve);
    for (int ch = 53; ch <= 55; ++ch)
        t[n++] = word(ch, ch - 1, Conversion::Raw);
    t[n++] = word(56, 55, Conversion::TempCurve);
    for (int ch = 57; ch <= 58; ++ch)
        t[n++] = word(ch, ch - 1, Conversion::Raw);
    t[n++] = ChannelField { 60, 977, 2, Conversion::Raw };
    for (int ch = 61; ch <= 77; ++ch)
        t[n++] = ChannelField { ch, 979 + (ch - 61), 1, Conversion::Raw };
    return std::pair { t, n };
}

constexpr auto TableAndSize = buildTable();
constexpr auto &Fields = TableAndSize.first;
static_assert(TableAndSize.second == 76, "every channel but 20 and 59 has an entry");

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
    std::array<FieldSpan, Fields.size()> spans {};
    for (std::size_t i = 0; i < Fields.size(); ++i) {
        const ChannelField &f = Fields[i];
        if (f.conversion == Conversion::Constant)
            continue;
        const int first = f.pos - 1;
        spans[i] = FieldSpan { static_cast<std::uint8_t>(first >> 3),
            static_cast<std::uint8_t>(24 - (first & 7) - f.width), static_cast<std::uint16_t>((1u << f.width) - 1) };
    }
    return spans;
}

constexpr auto Spans = buildSpans();

/**
 * The two square-root curves for every 12-bit raw value, filled by the same functions that define
 * them, so a look-up gives exactly what the formula gives (NaN where a battery temperature has none).
 */
struct CurveTables {
    std::array<double, 4096> batteryTemp;
    std::array<double, 4096> tempCurve;

    CurveTables()
    {
        for (int raw = 0; raw < 4096; ++raw) {
            batteryTemp[static_cast<std::size_t>(raw)] = FrameLayout::batteryTemp(raw);
            tempCurve[static_cast<std::size_t>(raw)] = FrameLayout::tempCurve(raw);
        }
    }
};

const CurveTables &curves()
{
    static const CurveTables tables;
    return tables;
}

using RawFields = std::array<std::uint32_t, Fields.size()>;

/** Raw values of all channel fields of a frame of 125 bytes or more. */
template <std::size_t... I> void wholeFrameFields(const std::uint8_t *bytes, RawFields &raw, std::index_sequence<I...>)
{
    // Three spare zero bytes let the last fields read their three bytes without a bounds check.
    std::array<std::uint8_t, FrameLength + 3> buffer {};
    std::copy_n(bytes, FrameLength, buffer.begin());
    // One expression per field with its byte, shift and mask known at compile time.
    ((raw[I] = ((std::uint32_t { buffer[Spans[I].byte] } << 16 | std::uint32_t { buffer[Spans[I].byte + 1u] } << 8
                    | buffer[Spans[I].byte + 2u])
                   >> Spans[I].shift)
             & Spans[I].mask),
        ...);
}

/** Raw values for a shorter frame: a field cut by the end reads as the bits that remain. */
void shortFrameFields(QByteArrayView frame, RawFields &raw)
{
    for (std::size_t i = 0; i < Fields.size(); ++i)
        raw[i] = Fields[i].conversion == Conversion::Constant ? 0 : fieldValue(frame, Fields[i].pos, Fields[i].width);
}

template <std::size_t I> inline void storeValue(const RawFields &raw, const CurveTables &tables, PackedRecord &r)
{
    constexpr ChannelField f = Fields[I];
    constexpr auto channel = static_cast<std::size_t>(f.channel);
    const double x = raw[I];
    if constexpr (f.conversion == Conversion::Raw) {
        r.values[channel] = x;
    } else if constexpr (f.conversion == Conversion::BatteryTemp) {
        // A battery temperature below raw 240 has no value: the slot keeps what it holds.
        const double value = tables.batteryTemp[raw[I]];
        if (!std::isnan(value))
            r.values[channel] = value;
    } else if constexpr (f.conversion == Conversion::BatteryVoltage) {
        r.values[channel] = batteryVoltage(x);
    } else if constexpr (f.conversion == Conversion::SupplyCurrent) {
        r.values[channel] = supplyCurrent(x);
    } else if constexpr (f.conversion == Conversion::PanelCurrent) {
        r.values[channel] = panelCurrent(x, f.k, f.c);
    } else if constexpr (f.conversion == Conversion::Ss6) {
        r.values[channel] = ss6Reading(x);
    } else if constexpr (f.conversion == Conversion::TempCurve) {
        r.values[channel] = tables.tempCurve[raw[I]];
    } else {
        r.values[channel] = f.k;
    }
}

template <std::size_t... I> void storeValues(const RawFields &raw, PackedRecord &r, std::index_sequence<I...>)
{
    const CurveTables &tables = curves();
    (storeValue<I>(raw, tables, r), ...);
}

} // namespace

void decodeFrame(Telemetry &telemetry, QByteArrayView frame, const QString &receivedAt)
{
    RecordStore &store = telemetry.store;
    const int n = store.appendSlot();
    telemetry.dump.appendFrameLine(frame);
    store.setReceivedAt(n, receivedAt);

    PackedRecord &r = store.writableSlot(n);
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(frame.data());
    const qsizetype size = frame.size();
    for (int i = 0; i < 6; ++i) {
        if (7 + i < size)
            r.source[r.sourceLength++] = static_cast<char>(bytes[7 + i] >> 1);
        if (i < size)
            r.destination[r.destinationLength++] = static_cast<char>(bytes[i] >> 1);
    }

    r.sequence = fieldValue(frame, 193, 8);
    r.opMode = static_cast<std::uint8_t>(fieldValue(frame, 241, 8));
    const std::uint32_t clock = fieldValue(frame, 249, 32);
    // The clock is summed in a signed 32-bit accumulator: 2^31 and above overflow and read as 0.
    r.missionClock = clock >= 0x80000000u ? 0.0 : static_cast<double>(clock);

    constexpr auto all = std::make_index_sequence<Fields.size()>();
    RawFields raw;
    if (size >= FrameLength)
        wholeFrameFields(bytes, raw, all);
    else
        shortFrameFields(frame, raw);
    storeValues(raw, r, all);
}
