#pragma once
// Reception times as numbers: the texts the frame sources write, parsed into UTC milliseconds, and
// the text forms the exports write back.

#include <QString>
#include <QStringView>

#include <limits>

/** The reception time of a record that has none: no text, or a text that is not a time. */
constexpr qint64 NoReceptionTime = std::numeric_limits<qint64>::min();

/**
 * Milliseconds since 1970-01-01 00:00:00 UTC of a reception time text, or NoReceptionTime.
 *
 * Accepted: "yyyy-MM-dd HH:mm:ss", optionally followed by "." and exactly three millisecond digits,
 * optionally followed by " UTC" — the forms of live frames, of timestamp frames in recordings and of
 * SatNOGS lines ("2026-12-12 10:00:00.250 UTC", "2026-12-12 10:00:00"). The time is always UTC.
 * Anything else (other lengths, a date that does not exist such as 2026-02-30, an hour of 24, a second
 * of 60, leading or trailing spaces) gives NoReceptionTime.
 */
qint64 parseReceptionTime(QStringView text);

/** "yyyy-MM-dd HH:mm:ss" (UTC) of a time in milliseconds; empty for NoReceptionTime. */
QString receptionTimeSecondsText(qint64 ms);

/** ISO 8601 UTC with milliseconds: "2026-12-12T10:00:00.000Z"; empty for NoReceptionTime. */
QString receptionTimeIsoText(qint64 ms);

/**
 * The same two forms written into a buffer of at least 24 characters, for writers of many records;
 * returns the number of characters written (0 for NoReceptionTime).
 */
int writeReceptionTimeSeconds(qint64 ms, char *out);
int writeReceptionTimeIso(qint64 ms, char *out);
