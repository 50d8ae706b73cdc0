/*
 * Computes the bar keys, values and width of one series over a range of 1-based rows, with either
 * one bar per row or, when there are more rows than columns, a highest and a lowest bar for each
 * run of rows.
 */
#include "ui/chartbars.h"

#include <algorithm>
#include <cmath>

namespace {

// Share of a row's width that its bars cover when every row has bars of its own.
constexpr double RowSlotFill = 0.8;

} // namespace

ChartBars chartBars(const std::vector<double> &values, int firstRow, int lastRow, int columns, int series,
                    int seriesCount)
{
    ChartBars bars;
    // Clamps the range to the rows that `values` holds; an empty range or a series count below 1
    // gives no bars.
    firstRow = std::max(firstRow, 1);
    lastRow = std::min<qint64>(lastRow, static_cast<qint64>(values.size()));
    if (firstRow > lastRow || seriesCount < 1)
        return bars;
    columns = std::max(columns, 1);
    const qint64 rows = static_cast<qint64>(lastRow) - firstRow + 1;

    if (rows <= columns) {
        bars.width = RowSlotFill / seriesCount;
        // Places the series in its slot within the row: with two series each bar is 0.4 wide,
        // series 0 at r - 0.2 and series 1 at r + 0.2.
        const double offset = -RowSlotFill / 2 + bars.width * (series + 0.5);
        bars.keys.reserve(rows);
        bars.values.reserve(rows);
        for (int r = firstRow; r <= lastRow; ++r) {
            const double v = values[static_cast<std::size_t>(r - 1)];
            if (!std::isfinite(v))
                continue;
            bars.keys.append(r + offset);
            bars.values.append(v);
        }
        return bars;
    }

    // Each column covers a run of rows; all runs are as long as possible to within one row.
    const double columnRows = static_cast<double>(rows) / columns;
    bars.width = columnRows / seriesCount;
    bars.keys.reserve(2 * columns);
    bars.values.reserve(2 * columns);
    const double *data = values.data();
    for (qint64 s = 0; s < columns; ++s) {
        // Integer division spreads the rows evenly: 10 rows in 3 columns begin at offsets 0, 3 and
        // 6, giving runs of 3, 3 and 4 rows.
        const qint64 begin = firstRow + s * rows / columns;
        const qint64 end = firstRow + (s + 1) * rows / columns; // exclusive
        double low = 0;
        double high = 0;
        bool any = false;
        for (qint64 r = begin; r < end; ++r) {
            const double v = data[r - 1];
            if (!std::isfinite(v))
                continue;
            any = true;
            low = std::min(low, v);
            high = std::max(high, v);
        }
        if (!any)
            continue;
        const double key = begin - 0.5 + bars.width * (series + 0.5);
        // Low and high start at 0, so a run of only zeros still draws a zero bar, and a run of
        // only negative values draws just its low bar.
        if (high > 0 || low == 0) {
            bars.keys.append(key);
            bars.values.append(high);
        }
        if (low < 0) {
            bars.keys.append(key);
            bars.values.append(low);
        }
    }
    return bars;
}
