#include "sources/utcclock.h"

Clock systemClock()
{
    return [] { return QDateTime::currentDateTimeUtc(); };
}

int utcOffsetMinutes()
{
    return utcOffsetMinutes(QTimeZone::systemTimeZone(), QDateTime::currentDateTimeUtc());
}

int utcOffsetMinutes(const QTimeZone &zone, const QDateTime &instant)
{
    // offsetFromUtc already includes daylight-saving time when it is in force at that instant.
    return zone.offsetFromUtc(instant) / 60;
}

QDateTime utcNow(const Clock &clock)
{
    QDateTime now = clock().toUTC();
    const QTime t = now.time();
    now.setTime(QTime(t.hour(), t.minute(), t.second()));
    return now;
}

QString utcTimeText(const QDateTime &instant)
{
    return instant.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

QString utcTimeText(const Clock &clock)
{
    return utcTimeText(clock());
}

QString receptionTimeText(const QDateTime &instant)
{
    return utcTimeText(instant) + QStringLiteral(" UTC");
}
