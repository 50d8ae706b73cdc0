/*
 * Builds, once per program, the value table of each channel by running every raw value of its
 * field through FrameLayout::channelValue. ChannelColumn then points at one of these shared tables
 * or at a table it owns. Tables with identical values are stored only once, so equal addresses
 * mean equal values. An extra entry serves every channel number outside 0..77, and a one-entry NaN
 * table serves columns with no values behind them.
 */
#include "core/channelcolumn.h"

#include "core/channelcatalogue.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <functional>
#include <limits>

namespace {

// Finite, and false for NaN without a separate test.
inline bool isNumber(double v)
{
    return v >= -DBL_MAX && v <= DBL_MAX;
}

/** The tables of all channels, those with equal values shared. */
class ChannelTables
{
public:
    ChannelTables()
    {
        m_distinct.reserve(ChannelCount + 1);
        for (int channel = 0; channel <= ChannelCount; ++channel) {
            // The last entry serves every number outside 0..77: no field, value 0.
            const bool inside = channel < ChannelCount;
            const FrameLayout::RawFieldOf source
                = inside ? FrameLayout::rawFieldOf(channel) : FrameLayout::RawFieldOf { -1, 0 };
            std::vector<double> values(std::size_t { 1 } << (source.field >= 0 ? source.width : 0));
            FrameLayout::RawFields raw {};
            // Only the channel's own field is set, and the other fields stay 0, so each entry
            // depends on that field alone.
            for (std::size_t r = 0; r < values.size(); ++r) {
                if (source.field >= 0)
                    raw[static_cast<std::size_t>(source.field)] = static_cast<std::uint16_t>(r);
                values[r] = inside ? FrameLayout::channelValue(raw, channel) : 0.0;
            }
            // Duplicates are found by comparing against every table stored so far; this runs only
            // once, over 79 entries.
            const auto same = std::find_if(m_distinct.begin(), m_distinct.end(),
                [&values](const ValueTable &table) { return table.values == values; });
            if (same != m_distinct.end()) {
                m_of[static_cast<std::size_t>(channel)] = static_cast<std::size_t>(same - m_distinct.begin());
                continue;
            }
            m_of[static_cast<std::size_t>(channel)] = m_distinct.size();
            const ValueOrder order = valueOrder(values);
            m_distinct.push_back(ValueTable { std::move(values), order });
        }
    }

    const ValueTable &of(int channel) const
    {
        // Any number outside 0..77 maps to the extra last slot, whose table holds a single 0.
        const auto index = channel >= 0 && channel < ChannelCount ? static_cast<std::size_t>(channel)
                                                                  : static_cast<std::size_t>(ChannelCount);
        return m_distinct[m_of[index]];
    }

private:
    std::vector<ValueTable> m_distinct; // reserved in full: entries never move
    std::array<std::size_t, ChannelCount + 1> m_of {};
};

const ValueTable &noValueTable()
{
    // The table has a single NaN entry at raw 0. New rows hold raw 0, so every row of such a
    // column reads NaN.
    static const ValueTable table { { std::numeric_limits<double>::quiet_NaN() }, ValueOrder::None };
    return table;
}

} // namespace

ValueOrder valueOrder(std::span<const double> values)
{
    // Every value must be finite. adjacent_find with greater_equal finds the first pair that fails
    // to rise strictly, so reaching the end means Rising: {1, 2, 3} is Rising, {3, 2} is Falling,
    // and {1, 1, 2} is None.
    if (values.empty() || !std::all_of(values.begin(), values.end(), isNumber))
        return ValueOrder::None;
    if (std::adjacent_find(values.begin(), values.end(), std::greater_equal<>()) == values.end())
        return ValueOrder::Rising;
    if (std::adjacent_find(values.begin(), values.end(), std::less_equal<>()) == values.end())
        return ValueOrder::Falling;
    return ValueOrder::None;
}

const ValueTable &ChannelColumn::tableOf(int channel)
{
    static const ChannelTables tables;
    return tables.of(channel);
}

ChannelColumn::ChannelColumn()
    : m_table(&noValueTable())
{ }

ChannelColumn::ChannelColumn(int channel)
{
    setChannel(channel);
}

void ChannelColumn::setChannel(int channel)
{
    // An out-of-range channel is stored as -1, while the original number is still passed to
    // rawFieldOf and tableOf; tableOf sends it to the table of the field-less slot.
    m_channel = channel >= 0 && channel < ChannelCount ? channel : -1;
    m_field = FrameLayout::rawFieldOf(channel).field;
    m_table = &tableOf(channel);
    m_own.reset();
}

ChannelColumn::ChannelColumn(std::vector<double> values)
{
    // An empty vector would leave no entry for raw 0, so the shared NaN table is used instead.
    if (values.empty()) {
        m_table = &noValueTable();
        return;
    }
    const ValueOrder order = valueOrder(values);
    // m_own keeps the table alive, and m_table points into it, so reads go the same way as for the
    // shared channel tables.
    m_own = std::make_shared<const ValueTable>(ValueTable { std::move(values), order });
    m_table = m_own.get();
}
