/*
 * Supplies the program's time source: a Clock that returns the present UTC instant on each call.
 */
#include "sources/utcclock.h"

Clock systemClock()
{
    return [] { return QDateTime::currentDateTimeUtc(); };
}
