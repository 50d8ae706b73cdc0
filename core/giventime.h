#pragma once
// The time a user gives on the command line or in a setting file.

#include <QDateTime>
#include <QString>

#include <optional>

/**
 * A time a user gives (--from, --to, --forward-since, FORWARD_SINCE): ISO 8601 with or without
 * milliseconds and an offset, or a bare date (its midnight). Without "Z" or an offset the time is UTC,
 * as the capture logs' and the DB's are, not the machine's local time. nullopt for anything else.
 */
std::optional<QDateTime> parseGivenTime(const QString &text);
