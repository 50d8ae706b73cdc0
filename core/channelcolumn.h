#pragma once
// One channel over many records: each record's raw field value and the channel's value of every raw
// value its field can hold. The charts keep their series this way (two bytes a row instead of eight),
// the column reads of the store fill it, and the exports write a channel's value texts from its table.

#include "core/framelayout.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

/** How a table's values follow their raw values: strictly rising or falling, every one a number. */
enum class ValueOrder { None, Rising, Falling };

/** The order of a table of values; None for an empty one. */
ValueOrder valueOrder(std::span<const double> values);

/**
 * The value of a channel for every raw value its field can hold (2^width entries; one entry, raw 0,
 * for a channel no field feeds), exactly as FrameLayout::channelValue gives it.
 */
struct ValueTable {
    std::vector<double> values;
    ValueOrder order = ValueOrder::None;
};

class ChannelColumn final
{
public:
    /**
     * The table of a channel (0..77; any other number has the table of a channel without a field,
     * which reads 0). Made once for the whole program; channels whose values are the same share one
     * table, so the same address means the same values.
     */
    static const ValueTable &tableOf(int channel);

    /** No channel and no rows; every row added reads NaN. */
    ChannelColumn();
    /** The channel's column, without rows. */
    explicit ChannelColumn(int channel);
    /** A column of the given values for raw 0..size-1, no channel behind it; without values, rows read NaN. */
    explicit ChannelColumn(std::vector<double> values);

    /** The channel, -1 for a column of given values. */
    int channel() const { return m_channel; }
    /** The index of the channel's field among a record's raw fields, -1 when no field feeds it. */
    int field() const { return m_field; }
    const ValueTable &table() const { return *m_table; }
    std::span<const double> values() const { return m_table->values; }
    ValueOrder order() const { return m_table->order; }

    // The rows: raw values, each one an index into the table.
    std::size_t size() const { return m_raw.size(); }
    double operator[](std::size_t row) const { return m_table->values[m_raw[row]]; }
    const std::uint16_t *raw() const { return m_raw.data(); }
    std::uint16_t *raw() { return m_raw.data(); }
    /** Makes this the column of another channel; the rows keep their memory, to be filled again. */
    void setChannel(int channel);
    /** As many rows as given; new rows hold raw 0 until filled. */
    void resize(std::size_t rows) { m_raw.resize(rows); }
    /** No rows; the memory stays for the next column of as many rows. */
    void clear() { m_raw.clear(); }

private:
    int m_channel = -1;
    int m_field = -1;
    const ValueTable *m_table = nullptr;
    std::shared_ptr<const ValueTable> m_own; ///< the table of given values, when there is one
    std::vector<std::uint16_t> m_raw;
};
