/*
 * Parses a user-given time as an ISO 8601 date-time or, failing that, a bare ISO date at its UTC
 * midnight, and returns it in UTC.
 */
#include "core/giventime.h"

#include <QTimeZone>

std::optional<QDateTime> parseGivenTime(const QString &text)
{
    const QString trimmed = text.trimmed();
    QDateTime at = QDateTime::fromString(trimmed, Qt::ISODateWithMs);
    if (!at.isValid()) {
        const QDate day = QDate::fromString(trimmed, Qt::ISODate);
        if (!day.isValid())
            return std::nullopt;
        return day.startOfDay(QTimeZone::utc());
    }
    // A time without "Z" or an offset parses as local time, so its fields are kept as they are and
    // marked UTC.
    if (at.timeSpec() == Qt::LocalTime)
        at = QDateTime(at.date(), at.time(), QTimeZone::utc());
    return at.toUTC();
}
