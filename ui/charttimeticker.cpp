#include "ui/charttimeticker.h"

#include <QDateTime>
#include <QTimeZone>

#include <cmath>

ChartTimeTicker::ChartTimeTicker(TimeFunction timeOf)
    : m_timeOf(std::move(timeOf))
{
    setDateTimeSpec(Qt::UTC);
    setDateTimeFormat(QStringLiteral("HH:mm:ss\nyyyy-MM-dd"));
    setTickCount(6);
}

QString ChartTimeTicker::label(double time, double step, bool withDate)
{
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(std::llround(time * 1000), QTimeZone::utc());
    // Ticks a whole number of days apart at midnight: the date says it all.
    constexpr double Day = 24 * 60 * 60;
    if (step >= Day && at.time() == QTime(0, 0))
        return at.toString(QStringLiteral("yyyy-MM-dd"));
    // Whole seconds apart: seconds are enough; else milliseconds tell the ticks apart.
    const bool wholeSeconds = step >= 1 && std::abs(step - std::round(step)) < 1e-6;
    const QString timeOfDay = at.toString(wholeSeconds ? QStringLiteral("HH:mm:ss") : QStringLiteral("HH:mm:ss.zzz"));
    return withDate ? timeOfDay + QStringLiteral("\n") + at.toString(QStringLiteral("yyyy-MM-dd")) : timeOfDay;
}

double ChartTimeTicker::getTickStep(const QCPRange &range)
{
    m_step = QCPAxisTickerDateTime::getTickStep(range);
    return m_step;
}

QVector<QString> ChartTimeTicker::createLabelVector(const QVector<double> &ticks, const QLocale &, QChar, int)
{
    // The date stands under the first tick and under each tick where it changes, never on every
    // tick: ten dates side by side run into each other on a span of minutes.
    QVector<QString> labels;
    labels.reserve(ticks.size());
    QDate previous;
    for (const double tick : ticks) {
        const double time = m_timeOf ? m_timeOf(tick) : tick;
        const QDate date = QDateTime::fromMSecsSinceEpoch(std::llround(time * 1000), QTimeZone::utc()).date();
        labels << label(time, m_step, date != previous);
        previous = date;
    }
    return labels;
}
