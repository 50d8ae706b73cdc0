#pragma once
// Turns a series of row values into the bars that a plot area of a given width can show.

#include <QVector>

#include <vector>

/** The bars of one series for the rows on screen, ready for QCPBars (keys sorted, width in rows). */
struct ChartBars {
    QVector<double> keys;
    QVector<double> values;
    double width = 0; ///< bar width in rows (the key unit)
};

/**
 * Bars for rows firstRow..lastRow (1-based) of `values`, series `series` (0-based) of `seriesCount`
 * drawn side by side within each row or run of rows.
 *
 * When the rows fit into `columns`, every row gets its own bar (row r at key r). When there are more
 * rows than columns (columns is normally the plot width in pixels divided by the series count), the rows
 * are split into `columns` runs and each run gets at most two bars from the baseline 0: one up to the
 * largest value above 0 and one down to the smallest value below 0. Drawn into one pixel column, that is
 * exactly what one bar per row would have painted there. Values that are not finite draw nothing.
 */
ChartBars chartBars(const std::vector<double> &values, int firstRow, int lastRow, int columns, int series,
                    int seriesCount);
