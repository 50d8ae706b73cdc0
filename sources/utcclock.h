#pragma once
// The UTC clock that stamps live frames and names the daily capture logs, with an injectable time source.
// Its instants become texts through core/receptiontime (receptionTimeText of toMSecsSinceEpoch()).

#include <QDateTime>

#include <functional>

/**
 * A source of the present instant. The program uses systemClock(); tests hand in a function that
 * returns whatever instant they need (shortly before UTC midnight, for instance). The QDateTime may
 * carry any zone or offset; everything here converts it to UTC first.
 */
using Clock = std::function<QDateTime()>;

/** The operating system's clock (QDateTime::currentDateTimeUtc). */
Clock systemClock();
