/*
 * Reports frames dropped for their size at most once per timer interval. The first drop starts the
 * timer and is reported at once. Later drops while it runs pile up in m_unreported, and each
 * timeout reports and clears that pile. An interval with no drops stops the timer.
 */
#include "sources/floodguard.h"

#include <QTimer>

#include <utility>

OversizeReporter::OversizeReporter(QObject *parent)
    : QObject(parent)
    , m_timer(new QTimer(this))
{
    m_timer->setInterval(DefaultIntervalMs);
    connect(m_timer, &QTimer::timeout, this, &OversizeReporter::onInterval);
}

void OversizeReporter::dropped()
{
    ++m_total;
    if (m_timer->isActive()) {
        ++m_unreported;
        return;
    }
    m_timer->start();
    emit report(1);
}

void OversizeReporter::setInterval(int ms)
{
    m_timer->setInterval(ms);
}

QString OversizeReporter::text(qint64 count)
{
    return count == 1 ? QStringLiteral("1 oversized frame dropped")
                      : QStringLiteral("%1 oversized frames dropped").arg(count);
}

void OversizeReporter::onInterval()
{
    if (m_unreported == 0) {
        m_timer->stop(); // a quiet interval: the next drop is reported at once
        return;
    }
    // Hands the pile to report and zeroes it in one step, and the timer keeps running: 3 drops in
    // an interval are reported as 3 when it ends.
    emit report(std::exchange(m_unreported, 0));
}
