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

QString ChartTimeTicker::label(double time, double step)
{
    // Whole seconds apart: seconds are enough; else milliseconds tell the ticks apart.
    const bool wholeSeconds = step >= 1 && std::abs(step - std::round(step)) < 1e-6;
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(std::llround(time * 1000), QTimeZone::utc());
    return at.toString(
        wholeSeconds ? QStringLiteral("HH:mm:ss\nyyyy-MM-dd") : QStringLiteral("HH:mm:ss.zzz\nyyyy-MM-dd"));
}

double ChartTimeTicker::getTickStep(const QCPRange &range)
{
    m_step = QCPAxisTickerDateTime::getTickStep(range);
    return m_step;
}

QString ChartTimeTicker::getTickLabel(double tick, const QLocale &, QChar, int)
{
    return label(m_timeOf ? m_timeOf(tick) : tick, m_step);
}
