#pragma once
// The time axis of the channel chart: UTC labels as fine as the tick step, over compressed gaps too.

#include "ui/chartplot.h"

#include <functional>

/**
 * Date and time ticks in UTC. Labels show seconds while the ticks are whole seconds apart and
 * milliseconds below that, so no two neighbouring labels read the same at any zoom; the date stands
 * once, under the first tick and where it changes, and alone for ticks days apart. Where the axis
 * keys are not plain times (gaps between passes compressed), `timeOf` turns a key into its time.
 */
class ChartTimeTicker final : public QCPAxisTickerDateTime
{
public:
    using TimeFunction = std::function<double(double key)>;

    explicit ChartTimeTicker(TimeFunction timeOf);

    /** The label of a tick `step` seconds from its neighbours; withDate: the date on a second line. */
    static QString label(double time, double step, bool withDate = true);

protected:
    double getTickStep(const QCPRange &range) override;
    QVector<QString> createLabelVector(
        const QVector<double> &ticks, const QLocale &locale, QChar formatChar, int precision) override;

private:
    TimeFunction m_timeOf;
    double m_step = 1;
};
