#pragma once
// The fixed table of the 78 housekeeping channels: caption, unit, kind, grid place and chart group.

#include <QLocale>
#include <QString>

#include <array>
#include <optional>

inline constexpr int ChannelCount = 78;

/** How a channel's value is decoded and turned into text. */
enum class ChannelKind { Analog, Warning, Flag };

/** The tab of the main window whose grid holds a channel's row; Hidden rows are never shown. */
enum class ChannelTab { Hidden, Analog, Digital };

struct ChannelPlace {
    ChannelTab tab = ChannelTab::Hidden;
    int row = 0; ///< 1-based grid row, 0 when hidden
    int column = 0; ///< 1..3, 0 when hidden
};

struct ChannelDef {
    int index;
    const char *caption; ///< ASCII, never empty
    const char *unit; ///< ASCII, "" for channels without a unit
    ChannelKind kind;
    ChannelPlace place;
    int group; ///< chart group 1..8, 0 for none
};

/** The three channels of a chart group, in series order. */
using ChannelGroup = std::array<int, 3>;

/** Read-only look-ups into the compiled-in channel table (index 0..77). */
class ChannelCatalogue final
{
public:
    ChannelCatalogue() = delete;

    static const std::array<ChannelDef, ChannelCount> &channels();
    static const ChannelDef &channel(int index);
    static QString caption(int index);
    static QString unit(int index);
    static ChannelKind kind(int index);

    /** The chart group of a channel, in group order, whichever member is asked; nullopt outside any group. */
    static std::optional<ChannelGroup> group(int index);

    /** Rows of a grid: 19 on the analog tab, 6 on the digital tab, 0 for Hidden. */
    static int gridRows(ChannelTab tab);
    /** Channel shown at a grid place, or -1 when the place is empty. */
    static int channelAt(ChannelTab tab, int row, int column);

    /** Chart title: caption, then " (unit)" when the channel has a unit. */
    static QString title(int index);

    /**
     * The text the record view shows for a value: "0.0" (one decimal, the locale's decimal separator,
     * no grouping) for analog channels, NONE/LOW/CRIT/HIGH for the warning level, True/False for flags.
     */
    static QString valueText(int index, double value, const QLocale &locale = QLocale());
};
