/*
 * Holds the 78 housekeeping channel definitions as a compile-time table and answers every look-up
 * from it by index, each per-channel function going through channel(). Chart groups live in a
 * second table of eight triples that a channel's group number (1..8) selects, so every member of a
 * group yields the same three indices. Grid places are found by a linear scan over the table.
 * Value texts depend on the channel's kind: warning levels map to names, flags to True/False, and
 * analog values to one locale-formatted decimal.
 */
#include "core/channelcatalogue.h"

#include <cmath>

namespace {

// Entries are listed in index order and each entry's first member equals its position, so indexing
// the array by channel number gives that channel. A group number n here selects Groups[n - 1], and
// 0 means no group. Hidden entries carry row and column 0.
constexpr std::array<ChannelDef, ChannelCount> Table = { {
    { 0, "Battery #1 Temp", "C", ChannelKind::Analog, { ChannelTab::Analog, 1, 1 }, 1 },
    { 1, "Battery #2 Temp", "C", ChannelKind::Analog, { ChannelTab::Analog, 1, 2 }, 1 },
    { 2, "Battery #3 Temp", "C", ChannelKind::Analog, { ChannelTab::Analog, 1, 3 }, 1 },
    { 3, "Reserved", "", ChannelKind::Analog, { ChannelTab::Hidden, 0, 0 }, 0 },
    { 4, "Battery Voltage", "V", ChannelKind::Analog, { ChannelTab::Analog, 2, 1 }, 0 },
    { 5, "PSU Temp", "V", ChannelKind::Analog, { ChannelTab::Analog, 2, 2 }, 0 },
    { 6, "p3V3", "V", ChannelKind::Analog, { ChannelTab::Analog, 2, 3 }, 0 },
    { 7, "p5V", "V", ChannelKind::Analog, { ChannelTab::Analog, 3, 1 }, 0 },
    { 8, "p15V", "V", ChannelKind::Analog, { ChannelTab::Analog, 3, 2 }, 0 },
    { 9, "n15V", "V", ChannelKind::Analog, { ChannelTab::Analog, 3, 3 }, 0 },
    { 10, "PSU Ip5V", "mA", ChannelKind::Analog, { ChannelTab::Analog, 4, 1 }, 0 },
    { 11, "PSU Ip15V", "mA", ChannelKind::Analog, { ChannelTab::Analog, 4, 2 }, 0 },
    { 12, "PSU In15V", "mA", ChannelKind::Analog, { ChannelTab::Analog, 4, 3 }, 0 },
    { 13, "PSU Ip3V3", "mA", ChannelKind::Analog, { ChannelTab::Analog, 5, 1 }, 0 },
    { 14, "PDU IVBUS", "", ChannelKind::Analog, { ChannelTab::Analog, 5, 2 }, 0 },
    { 15, "PV Temp SP X+", "C", ChannelKind::Analog, { ChannelTab::Analog, 5, 3 }, 2 },
    { 16, "PV Temp SP X-", "C", ChannelKind::Analog, { ChannelTab::Analog, 6, 1 }, 3 },
    { 17, "PV Temp SP Y+", "C", ChannelKind::Analog, { ChannelTab::Analog, 6, 2 }, 2 },
    { 18, "PV Temp SP Y-", "C", ChannelKind::Analog, { ChannelTab::Analog, 6, 3 }, 3 },
    { 19, "PV Temp SP Z+", "C", ChannelKind::Analog, { ChannelTab::Analog, 7, 1 }, 2 },
    { 20, "PV Temp SP Z-", "C", ChannelKind::Analog, { ChannelTab::Hidden, 0, 0 }, 3 },
    { 21, "PV Curr SP X+", "mA", ChannelKind::Analog, { ChannelTab::Analog, 7, 2 }, 0 },
    { 22, "PV Curr SP X-", "mA", ChannelKind::Analog, { ChannelTab::Analog, 7, 3 }, 0 },
    { 23, "PV Curr SP Y+", "mA", ChannelKind::Analog, { ChannelTab::Analog, 8, 1 }, 0 },
    { 24, "PV Curr SP Y-", "mA", ChannelKind::Analog, { ChannelTab::Analog, 8, 2 }, 0 },
    { 25, "PV Curr SP Z+", "mA", ChannelKind::Analog, { ChannelTab::Analog, 8, 3 }, 0 },
    { 26, "OBC T", "", ChannelKind::Analog, { ChannelTab::Analog, 9, 1 }, 0 },
    { 27, "Magn #1 Temp", "", ChannelKind::Analog, { ChannelTab::Analog, 9, 2 }, 0 },
    { 28, "Magn #2 Temp", "", ChannelKind::Analog, { ChannelTab::Analog, 9, 3 }, 0 },
    { 29, "Magn #3 Temp", "C", ChannelKind::Analog, { ChannelTab::Analog, 10, 1 }, 0 },
    { 30, "Magn #1 X", "", ChannelKind::Analog, { ChannelTab::Analog, 10, 2 }, 4 },
    { 31, "Magn #1 Y", "", ChannelKind::Analog, { ChannelTab::Analog, 10, 3 }, 4 },
    { 32, "Magn #1 Z", "", ChannelKind::Analog, { ChannelTab::Analog, 11, 1 }, 4 },
    { 33, "Magn #2 X", "", ChannelKind::Analog, { ChannelTab::Analog, 11, 2 }, 5 },
    { 34, "Magn #2 Y", "", ChannelKind::Analog, { ChannelTab::Analog, 11, 3 }, 5 },
    { 35, "Magn #2 Z", "", ChannelKind::Analog, { ChannelTab::Analog, 12, 1 }, 5 },
    { 36, "Magn #3 X", "", ChannelKind::Analog, { ChannelTab::Analog, 12, 2 }, 6 },
    { 37, "Magn #3 Y", "", ChannelKind::Analog, { ChannelTab::Analog, 12, 3 }, 6 },
    { 38, "Magn #3 Z", "", ChannelKind::Analog, { ChannelTab::Analog, 13, 1 }, 6 },
    { 39, "MGT TX", "C", ChannelKind::Analog, { ChannelTab::Analog, 13, 2 }, 0 },
    { 40, "MODEM Temp TR", "C", ChannelKind::Analog, { ChannelTab::Analog, 13, 3 }, 0 },
    { 41, "EBOX Temp INT", "C", ChannelKind::Analog, { ChannelTab::Analog, 14, 1 }, 0 },
    { 42, "EBOX Temp EXT", "C", ChannelKind::Analog, { ChannelTab::Analog, 14, 2 }, 0 },
    { 43, "BATT Temp EXT", "C", ChannelKind::Analog, { ChannelTab::Analog, 14, 3 }, 0 },
    { 44, "BATT Temp INT", "C", ChannelKind::Analog, { ChannelTab::Analog, 15, 1 }, 0 },
    { 45, "SS6 X+", "mV", ChannelKind::Analog, { ChannelTab::Analog, 15, 2 }, 7 },
    { 46, "SS6 X-", "mV", ChannelKind::Analog, { ChannelTab::Analog, 15, 3 }, 8 },
    { 47, "SS6 Y+", "mV", ChannelKind::Analog, { ChannelTab::Analog, 16, 1 }, 7 },
    { 48, "SS6 Y-", "mV", ChannelKind::Analog, { ChannelTab::Analog, 16, 2 }, 8 },
    { 49, "SS6 Z+", "mV", ChannelKind::Analog, { ChannelTab::Analog, 16, 3 }, 7 },
    { 50, "SS6 Z-", "mV", ChannelKind::Analog, { ChannelTab::Analog, 17, 1 }, 8 },
    { 51, "RW1 Temp", "C", ChannelKind::Analog, { ChannelTab::Analog, 17, 2 }, 0 },
    { 52, "RW2 Temp", "C", ChannelKind::Analog, { ChannelTab::Analog, 17, 3 }, 0 },
    { 53, "TP1", "", ChannelKind::Analog, { ChannelTab::Analog, 18, 1 }, 0 },
    { 54, "TP2", "", ChannelKind::Analog, { ChannelTab::Analog, 18, 2 }, 0 },
    { 55, "TP3", "", ChannelKind::Analog, { ChannelTab::Analog, 18, 3 }, 0 },
    { 56, "TP4 Temp", "C", ChannelKind::Analog, { ChannelTab::Analog, 19, 1 }, 0 },
    { 57, "TP5", "", ChannelKind::Analog, { ChannelTab::Analog, 19, 2 }, 0 },
    { 58, "TP6", "", ChannelKind::Analog, { ChannelTab::Analog, 19, 3 }, 0 },
    { 59, "Option1", "", ChannelKind::Analog, { ChannelTab::Hidden, 0, 0 }, 0 },
    { 60, "Battery_Warning", "", ChannelKind::Warning, { ChannelTab::Digital, 1, 1 }, 0 },
    { 61, "DAS_p3V", "", ChannelKind::Flag, { ChannelTab::Digital, 1, 2 }, 0 },
    { 62, "DAS_p5V", "", ChannelKind::Flag, { ChannelTab::Digital, 1, 3 }, 0 },
    { 63, "DAS_p15V", "", ChannelKind::Flag, { ChannelTab::Digital, 2, 1 }, 0 },
    { 64, "DAS_n15V", "", ChannelKind::Flag, { ChannelTab::Digital, 2, 2 }, 0 },
    { 65, "PDU_p3V3", "", ChannelKind::Flag, { ChannelTab::Digital, 2, 3 }, 0 },
    { 66, "PDU_p5V", "", ChannelKind::Flag, { ChannelTab::Digital, 3, 1 }, 0 },
    { 67, "MGM1_p5V", "", ChannelKind::Flag, { ChannelTab::Digital, 3, 2 }, 0 },
    { 68, "MGM2_p5V", "", ChannelKind::Flag, { ChannelTab::Digital, 3, 3 }, 0 },
    { 69, "MGM3_p15V", "", ChannelKind::Flag, { ChannelTab::Digital, 4, 1 }, 0 },
    { 70, "MGM3_n15V", "", ChannelKind::Flag, { ChannelTab::Digital, 4, 2 }, 0 },
    { 71, "MGT_X_VBUS", "", ChannelKind::Flag, { ChannelTab::Digital, 4, 3 }, 0 },
    { 72, "TEMP_A_p5V", "", ChannelKind::Flag, { ChannelTab::Digital, 5, 1 }, 0 },
    { 73, "TEMP_B_p5V", "", ChannelKind::Flag, { ChannelTab::Digital, 5, 2 }, 0 },
    { 74, "MODEM_VBUS", "", ChannelKind::Flag, { ChannelTab::Digital, 5, 3 }, 0 },
    { 75, "RW_p5V", "", ChannelKind::Flag, { ChannelTab::Digital, 6, 1 }, 0 },
    { 76, "RW_VBUS", "", ChannelKind::Flag, { ChannelTab::Digital, 6, 2 }, 0 },
    { 77, "MTS_VBUS", "", ChannelKind::Flag, { ChannelTab::Digital, 6, 3 }, 0 },
} };

// Each triple lists the channels whose group number is the triple's position plus one; for example
// channel 17 has group 2, so group(17) returns Groups[1], which is {15, 17, 19}.
constexpr std::array<ChannelGroup, 8> Groups = { {
    { 0, 1, 2 },
    { 15, 17, 19 },
    { 16, 18, 20 },
    { 30, 31, 32 },
    { 33, 34, 35 },
    { 36, 37, 38 },
    { 45, 47, 49 },
    { 46, 48, 50 },
} };

} // namespace

// Gives the whole table, in index order, for callers that walk every channel.
const std::array<ChannelDef, ChannelCount> &ChannelCatalogue::channels()
{
    return Table;
}

const ChannelDef &ChannelCatalogue::channel(int index)
{
    // The index must lie in 0..77; every per-channel look-up in this file goes through this
    // function, so this is the one place the range is asserted.
    Q_ASSERT(index >= 0 && index < ChannelCount);
    return Table[static_cast<std::size_t>(index)];
}

QString ChannelCatalogue::caption(int index)
{
    // The table's strings are ASCII, so Latin-1 decoding reproduces them exactly.
    return QString::fromLatin1(channel(index).caption);
}

QString ChannelCatalogue::unit(int index)
{
    return QString::fromLatin1(channel(index).unit);
}

ChannelKind ChannelCatalogue::kind(int index)
{
    return channel(index).kind;
}

std::optional<ChannelGroup> ChannelCatalogue::group(int index)
{
    // Group numbers outside 1..8, including the 0 of ungrouped channels, give nullopt; otherwise
    // the 1-based number becomes a 0-based index, e.g. channel 50 has group 8 and gets Groups[7],
    // {46, 48, 50}.
    const int g = channel(index).group;
    if (g < 1 || g > static_cast<int>(Groups.size()))
        return std::nullopt;
    return Groups[static_cast<std::size_t>(g - 1)];
}

int ChannelCatalogue::gridRows(ChannelTab tab)
{
    // The counts match the table: analog places run to row 19 (channels 56..58) and digital places
    // to row 6 (channels 75..77). Hidden has no grid and falls through to 0.
    switch (tab) {
    case ChannelTab::Analog:
        return 19;
    case ChannelTab::Digital:
        return 6;
    case ChannelTab::Hidden:
        break;
    }
    return 0;
}

int ChannelCatalogue::channelAt(ChannelTab tab, int row, int column)
{
    // Scans all 78 entries. The Hidden test keeps hidden channels, whose places are all row 0,
    // column 0, from answering a query for Hidden at that place. A place no entry holds, such as
    // analog row 20, gives -1.
    for (const ChannelDef &def : Table) {
        if (def.place.tab == tab && tab != ChannelTab::Hidden && def.place.row == row && def.place.column == column)
            return def.index;
    }
    return -1;
}

QString ChannelCatalogue::title(int index)
{
    const ChannelDef &def = channel(index);
    QString text = QString::fromLatin1(def.caption);
    // A channel with an empty unit string gets the bare caption: channel 4 gives "Battery Voltage
    // (V)", channel 26 just "OBC T".
    if (def.unit[0] != '\0')
        text += QStringLiteral(" (") + QString::fromLatin1(def.unit) + QLatin1Char(')');
    return text;
}

QString ChannelCatalogue::valueText(int index, double value, const QLocale &locale)
{
    switch (channel(index).kind) {
    case ChannelKind::Warning: {
        static const char *const levels[] = { "NONE", "LOW", "CRIT", "HIGH" };
        // The level is the value truncated toward zero: 2.0 gives "CRIT", -0.5 truncates to 0 and
        // gives "NONE", and 5.7 is outside 0..3 and is shown as "5".
        const int level = static_cast<int>(value);
        if (level >= 0 && level <= 3)
            return QString::fromLatin1(levels[level]);
        return QString::number(level);
    }
    case ChannelKind::Flag:
        // Any nonzero value reads True; NaN also reads True, since NaN != 0 holds.
        return value != 0 ? QStringLiteral("True") : QStringLiteral("False");
    case ChannelKind::Analog:
        break;
    }
    // The caller's locale is copied so that its own options are left unchanged. Turning grouping
    // off makes 12345.67 read "12345.7" instead of "12,345.7" in an English locale, always with
    // one decimal.
    QLocale plain = locale;
    plain.setNumberOptions(plain.numberOptions() | QLocale::OmitGroupSeparator);
    return plain.toString(value, 'f', 1);
}
