#pragma once
// Turns a channel column (one value a row) into the bars or line points that a plot area of a given
// width can show. Where a column's table is ordered, a run's extremes are found among its raw values.

#include "core/channelcolumn.h"

#include <QVector>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

/** Points or bars of one series, ready for QCustomPlot: keys (rows) ascending. */
struct ChartPoints {
    QVector<double> keys;
    QVector<double> values;
    double width = 0; ///< bars only: bar width in rows (the key unit)
    bool reduced = false; ///< true when runs of rows were merged, false when every row is there
};

/** The lowest and highest finite value of a column from value `from` (0-based) on; `any` false when none is. */
struct ValueExtent {
    double low = 0;
    double high = 0;
    bool any = false;
};
ValueExtent valueExtent(const ChannelColumn &column, std::size_t from);

/**
 * Bars for rows firstRow..lastRow (1-based) of `values`, for series `series` (0-based) of `seriesCount`
 * drawn side by side.
 *
 * When the rows fit into `columns` (normally the plot width in pixels divided by the series count),
 * every row gets its own bar at key r. When there are more, the rows are split into `columns` runs and
 * each run gets at most two bars from the baseline 0: one up to its largest value above 0 and one down
 * to its smallest value below 0. Drawn into one pixel column, that is exactly what one bar per row would
 * have painted there. Values that are not finite draw nothing.
 */
ChartPoints chartBars(const ChannelColumn &values, int firstRow, int lastRow, int columns, int series, int seriesCount);

/**
 * Line points for rows firstRow..lastRow, plus the row just outside each end so the line runs on to the
 * plot's edges.
 *
 * Up to two rows per column every row is a point. With more, the rows are split into `columns` runs and
 * each run keeps its first, lowest, highest and last value, in row order: a polyline through them covers
 * the same pixels as one through every row. A value that is not finite breaks the line; a run keeps one
 * such value wherever the full line would break between two of the kept points.
 */
ChartPoints chartLine(const ChannelColumn &values, int firstRow, int lastRow, int columns);

/** A gap between passes as the time axis shows it when gaps are compressed. */
struct ChartGap {
    double key = 0; ///< where the gap starts on the axis
    double width = 0; ///< its width on the axis, seconds
    double from = 0; ///< the real times it stands for, seconds since 1970
    double to = 0;
};

/**
 * The rows that have a reception time, in time order: rows[i] (0-based row) is at keys[i]. The keys
 * are seconds since 1970 (UTC); where gaps are compressed, each gap is shortened on the axis and the
 * keys after it move left by what it lost.
 */
struct ChartTimeIndex {
    std::vector<int> rows;
    std::vector<double> keys; ///< ascending
    std::vector<ChartGap> gaps; ///< compressed gaps, in order; empty when none is
    /** The real time of an axis key. */
    double timeOf(double key) const;
    /** The axis key of a real time (a time inside a gap lands in its compressed width, in proportion). */
    double keyOf(double time) const;
    /** Shortens every step between keys longer than gapSeconds to room for a break (see the source). */
    void compressGaps(double gapSeconds);
};

/**
 * Line points on a time axis for the times from..to (seconds), plus the point just outside each end.
 * Points further apart than gapSeconds are not joined: a NaN point between them breaks the line, so the
 * time between passes stays empty. Up to two points per column every point is kept; with more, each
 * column keeps its first, lowest, highest and last value in time order. Values that are not finite are
 * left out.
 */
ChartPoints chartTimeLine(
    const ChannelColumn &values, const ChartTimeIndex &index, double from, double to, int columns, double gapSeconds);

/**
 * Bars on a time axis for the times from..to, for series `series` (0-based) of `seriesCount` drawn side
 * by side. `columns` is the number of places on screen (normally the plot width in pixels divided by
 * the series count). Up to `columns` points, each gets a place at its time, as wide as 0.8 of the
 * closest spacing of two points (at least one place), shared by the series left to right. With more,
 * each place gets at most two bars per series, up to its highest value above 0 and down to its lowest
 * below 0, the series again side by side within the place.
 */
ChartPoints chartTimeBars(const ChannelColumn &values, const ChartTimeIndex &index, double from, double to, int columns,
    int series = 0, int seriesCount = 1);

/**
 * The label step of the category axis: 0 (automatic) up to `automaticUpTo` rows, above that a label on
 * every round(rows / divisor) rows, a half rounding to the even neighbour (125 / 50 -> 2, 175 / 50 -> 4).
 */
int chartLabelStep(int rows, int automaticUpTo, int divisor);

/**
 * Calls work(i) for i = 0..count-1, the odd ones on a helper thread while the calling thread does the
 * even ones. Where no helper thread can be started, or the helper's work throws (out of memory), the
 * calling thread does whatever the helper left undone: a failing helper costs time, never the program.
 * An exception of the calling thread's own work is passed on once the helper has ended. Each work(i)
 * must write only what belongs to its i.
 */
void splitOverTwoThreads(int count, const std::function<void(int)> &work);
