#pragma once
// A chart column of given values, for tests that compare the chart's reductions with those of plain
// values: raw value i is row i's, each with a table entry of its own, so no reduction can take the
// short cut of an ordered table.

#include "core/channelcolumn.h"

#include <cstdint>
#include <utility>
#include <vector>

inline ChannelColumn columnOf(std::vector<double> values)
{
    const std::size_t rows = values.size();
    ChannelColumn column(std::move(values));
    column.resize(rows);
    for (std::size_t i = 0; i < rows; ++i)
        column.raw()[i] = static_cast<std::uint16_t>(i);
    return column;
}
