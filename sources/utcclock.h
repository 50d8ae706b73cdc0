#pragma once
// The UTC clock that stamps live frames and names the daily capture logs, with an injectable time source.

#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <functional>

/**
 * A source of the present instant. The program uses systemClock(); tests hand in a function that
 * returns whatever instant they need (shortly before UTC midnight, for instance). The QDateTime may
 * carry any zone or offset; everything here converts it to UTC first.
 */
using Clock = std::function<QDateTime()>;

/** The operating system's clock (QDateTime::currentDateTimeUtc). */
Clock systemClock();

/**
 * "yyyy-MM-dd HH:mm:ss.zzz" (23 characters) of an instant, in UTC. Date, time and milliseconds all
 * come from the one instant, so the milliseconds always belong to the second shown.
 */
QString utcTimeText(const QDateTime &instant);

/** The reception time text of a live frame: utcTimeText followed by " UTC" (27 characters). */
QString receptionTimeText(const QDateTime &instant);
