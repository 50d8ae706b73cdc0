#include "sources/utcclock.h"

Clock systemClock()
{
    return [] { return QDateTime::currentDateTimeUtc(); };
}

QString utcTimeText(const QDateTime &instant)
{
    return instant.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

QString receptionTimeText(const QDateTime &instant)
{
    return utcTimeText(instant) + QStringLiteral(" UTC");
}
