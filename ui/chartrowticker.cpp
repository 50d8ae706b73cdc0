/*
 * Puts ticks on whole rows of a category axis running from row 1 to m_rows, and fetches each
 * tick's text from the label callback as the axis is drawn. setRows stores the row count and step
 * settings that generate reads. generate clips the range to the rows, picks a fixed or an
 * automatic step, and fills the ticks and, when asked for, the labels. Sub-ticks are always left
 * empty.
 */
#include "ui/chartrowticker.h"

#include <algorithm>
#include <cmath>
#include <utility>

ChartRowTicker::ChartRowTicker(LabelFunction label)
    : m_label(std::move(label))
{
    setTickCount(8);
}

void ChartRowTicker::setRows(int rows, int step, int threshold, int divisor)
{
    // Negative rows or steps become 0, which means no ticks and an automatic step; the divisor is
    // kept at 1 or more.
    m_rows = std::max(rows, 0);
    m_step = std::max(step, 0);
    m_threshold = threshold;
    m_divisor = std::max(divisor, 1);
}

void ChartRowTicker::generate(const QCPRange &range, const QLocale &, QChar, int, QVector<double> &ticks,
    QVector<double> *subTicks, QVector<QString> *tickLabels)
{
    ticks.clear();
    if (subTicks)
        subTicks->clear();
    if (tickLabels)
        tickLabels->clear();
    if (m_rows == 0)
        return;
    const double lower = std::max(range.lower, 1.0);
    const double upper = std::min(range.upper, static_cast<double>(m_rows));
    if (!(lower <= upper))
        return;
    // The small tolerance lets a bound of 2.9999999999 still count as row 3 rather than skipping
    // it.
    const int first = static_cast<int>(std::ceil(lower - 1e-9));
    const int last = static_cast<int>(std::floor(upper + 1e-9));
    if (first > last)
        return;

    const int visible = last - first + 1;
    int step = m_step;
    if (step > 0 && visible < m_rows)
        step = chartLabelStep(visible, m_threshold, m_divisor);

    if (step > 0) {
        // Anchored at row 1, so the labelled rows do not change when the view is panned.
        const int start = first + ((1 - first) % step + step) % step;
        for (qint64 r = start; r <= last; r += step)
            ticks.append(static_cast<double>(r));
    } else {
        const double nice = getTickStep(range);
        // QCustomPlot's step is rounded up to whole rows, for example 2.5 to 3, and the ticks fall
        // on multiples of it.
        const qint64 autoStep = std::max<qint64>(1, static_cast<qint64>(std::ceil(nice - 1e-9)));
        const qint64 start = (first + autoStep - 1) / autoStep * autoStep;
        for (qint64 r = start; r <= last; r += autoStep)
            ticks.append(static_cast<double>(r));
        // Keeps one tick when no multiple falls in range, for example rows 7..8 with a step of 5.
        if (ticks.isEmpty())
            ticks.append(static_cast<double>(first));
    }

    if (tickLabels) {
        tickLabels->reserve(ticks.size());
        for (double tick : std::as_const(ticks))
            tickLabels->append(m_label ? m_label(static_cast<int>(tick)) : QString());
    }
}
