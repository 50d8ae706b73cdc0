#include "core/framedecoder.h"

#include <array>
#include <cmath>
#include <limits>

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
    return static_cast<std::uint32_t>(acc & ((std::uint64_t{1} << bits) - 1));
}

double batteryTemp(double raw)
{
    const double argument = 3600 - 1.72 * (2333 - raw);
    if (argument < 0)
        return std::numeric_limits<double>::quiet_NaN();
    return 1.2 * (60 - std::sqrt(argument));
}

double batteryVoltage(double raw)
{
    return (1 / 264.1) * (raw + 4039);
}

double supplyCurrent(double raw)
{
    return 1000 * (1 / 232.6) * (raw - 0.42);
}

double panelCurrent(double raw, double k, double c)
{
    return 1000 * (1 / k) * (raw - c);
}

double ss6Reading(double raw)
{
    return (1 / 17.7) * (raw + 201.4);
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

enum class Conversion : std::uint8_t { Raw, BatteryTemp, BatteryVoltage, SupplyCurrent, PanelCurrent, Ss6, TempCurve, Constant };

/** Where one channel's value comes from: a field and a conversion, or a constant. */
struct ChannelField {
    int channel;
    int pos;   // 1-based bit position, 0 for constants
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
    return ChannelField{channel, wordPos(w), 12, conversion, k, c};
}

constexpr auto buildTable()
{
    // 76 entries: 78 channels without 20 and 59, which no field feeds.
    std::array<ChannelField, 76> t{};
    int n = 0;
    for (int ch = 0; ch <= 2; ++ch)
        t[n++] = word(ch, ch, Conversion::BatteryTemp);
    t[n++] = word(3, 3, Conversion::Raw);
    t[n++] = word(4, 4, Conversion::BatteryVoltage);
    t[n++] = word(5, 5, Conversion::Raw);
    t[n++] = ChannelField{6, 0, 0, Conversion::Constant, 3.3};
    t[n++] = ChannelField{7, 0, 0, Conversion::Constant, 5};
    t[n++] = ChannelField{8, 0, 0, Conversion::Constant, 15};
    t[n++] = ChannelField{9, 0, 0, Conversion::Constant, -15};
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
    t[n++] = ChannelField{60, 977, 2, Conversion::Raw};
    for (int ch = 61; ch <= 77; ++ch)
        t[n++] = ChannelField{ch, 979 + (ch - 61), 1, Conversion::Raw};
    return std::pair{t, n};
}

constexpr auto TableAndSize = buildTable();
constexpr auto &Fields = TableAndSize.first;
static_assert(TableAndSize.second == 76, "every channel but 20 and 59 has an entry");

double convert(const ChannelField &f, double raw)
{
    switch (f.conversion) {
    case Conversion::Raw:
        return raw;
    case Conversion::BatteryTemp:
        return batteryTemp(raw);
    case Conversion::BatteryVoltage:
        return batteryVoltage(raw);
    case Conversion::SupplyCurrent:
        return supplyCurrent(raw);
    case Conversion::PanelCurrent:
        return panelCurrent(raw, f.k, f.c);
    case Conversion::Ss6:
        return ss6Reading(raw);
    case Conversion::TempCurve:
        return tempCurve(raw);
    case Conversion::Constant:
        return f.k;
    }
    return 0;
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

    for (const ChannelField &f : Fields) {
        const double raw = f.conversion == Conversion::Constant ? 0.0 : static_cast<double>(fieldValue(frame, f.pos, f.width));
        const double value = convert(f, raw);
        if (!std::isnan(value)) // a battery temperature below raw 240 has no value; the slot keeps its 0
            r.values[static_cast<std::size_t>(f.channel)] = value;
    }
}
