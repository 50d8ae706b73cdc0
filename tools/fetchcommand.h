#pragma once
// korvex7-decode --fetch-satnogs: a date range of the satellite's frames from the SatNOGS DB into a
// JSON file, brought up to date by the next run.
//
//   export SATNOGS_DB_TOKEN=...      (or --token-file FILE, or SATNOGS_TOKEN= in conf.ini)
//   korvex7-decode --fetch-satnogs 99999 --from 2026-12-03 --to 2026-12-10T12:00:00Z --out db.json --csv week.csv
//
// The file keeps what it held; only what is newer is asked for, and it is replaced only when every
// page was read (what a failed run got waits in "<file>.part" for the next one). Progress goes to
// standard error; the usual outputs are then written from the file, as if it had been an input.

#include <QDateTime>
#include <QString>

#include <optional>

struct DecodeOptions;

/**
 * Why the fetch options of a command line are wrong: one without --fetch-satnogs, a missing or
 * malformed one, inputs besides the fetch, an output that is the fetched file. Empty when right.
 */
QString checkFetchOptions(const DecodeOptions &options);

/**
 * Fetches into --out as the options say (checked by checkFetchOptions), reporting on standard
 * error. Returns the exit status: 0 when the file was written, 1 when not (nothing lost), 2 when
 * --satnogs-url cannot be used.
 */
int runSatnogsFetch(const DecodeOptions &options);
