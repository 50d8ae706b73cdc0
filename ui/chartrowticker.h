#pragma once
// The category axis of the channel chart: ticks on whole rows, labels fetched row by row when drawn.

#include "ui/chartplot.h"
#include "ui/chartreduction.h"

#include <functional>

/**
 * Puts ticks on rows 1..rows only and asks `label` for the text of each tick's row, so no label is
 * held in memory. With a fixed step n the ticks are rows 1, 1 + n, 1 + 2n ...; when the user has
 * zoomed in, the step follows the same rule (visible rows / divisor, or automatic up to the threshold)
 * for the rows on screen. Without a fixed step QCustomPlot's own choice is kept, rounded to whole rows.
 */
class ChartRowTicker final : public QCPAxisTicker
{
public:
    using LabelFunction = std::function<QString(int row)>;

    explicit ChartRowTicker(LabelFunction label);

    /** rows: rows of the chart; step: 0 automatic, else a tick every step rows; threshold and divisor
     *  as for chartLabelStep. */
    void setRows(int rows, int step, int threshold, int divisor);

    void generate(const QCPRange &range, const QLocale &locale, QChar formatChar, int precision, QVector<double> &ticks,
        QVector<double> *subTicks, QVector<QString> *tickLabels) override;

private:
    LabelFunction m_label;
    int m_rows = 0;
    int m_step = 0;
    int m_threshold = 0;
    int m_divisor = 1;
};
