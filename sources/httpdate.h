#pragma once
// HTTP dates and Retry-After: the three date forms HTTP allows, and a server's wait in seconds.

#include <QByteArrayView>
#include <QDateTime>

#include <optional>

namespace HttpDate {

/** The longest wait Retry-After is read as (about 100 years); a larger one is read as this. */
inline constexpr qint64 MaxRetryAfterSeconds = 100LL * 365 * 24 * 3600;

/**
 * A date as HTTP writes it, always UTC:
 *   "Sun, 06 Nov 1994 08:49:37 GMT"   (the form servers send today)
 *   "Sunday, 06-Nov-94 08:49:37 GMT"  (obsolete; a two-digit year more than 50 years after now is
 *                                      read as the century before)
 *   "Sun Nov  6 08:49:37 1994"        (obsolete, as C's asctime writes it)
 * Blanks around it are passed over; anything else, a date that does not exist or an hour of 24 is
 * no date. A second of 60 (a leap second) is read as 59.
 */
std::optional<QDateTime> parse(QByteArrayView text, const QDateTime &now);

/**
 * The seconds a Retry-After value asks to wait from now: a whole number of seconds, or an HTTP date
 * (0 when it has passed). Never negative, never more than MaxRetryAfterSeconds, whatever the digits.
 * Empty when the value is neither.
 */
std::optional<qint64> retryAfterSeconds(QByteArrayView value, const QDateTime &now);

} // namespace HttpDate
