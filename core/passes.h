#pragma once
// Passes: the runs of records received close together in time, with their frame and repeat counts.

#include <QStringView>
#include <QtGlobal>

#include <optional>
#include <vector>

class RecordStore;

/** Records further apart than this in reception time belong to different passes: 20 minutes. */
constexpr qint64 DefaultPassGapMs = 20 * 60 * 1000;

/** One pass over the ground station. */
struct Pass {
    int number = 0; ///< 1, 2, ... in store order
    int firstRow = 0; ///< store index of the pass's first record
    int lastRow = 0; ///< store index of its last record
    qint64 startMs = 0; ///< earliest reception time (UTC milliseconds)
    qint64 endMs = 0; ///< latest reception time
    int frames = 0; ///< records of the pass
    int duplicates = 0; ///< records whose frame equals an earlier frame of the same pass
};

/**
 * The passes of the store's records 1..recordCount(), in store order. Walking the records in store
 * order, a record starts a new pass when the time since the previous record that has a time is more
 * than gapMs (exactly gapMs still continues the pass) in either direction, so files loaded out of
 * order or a live frame among loaded records start a pass of their own. Records without a reception
 * time belong to no pass and do not break one. gapMs below 0 counts as 0.
 */
std::vector<Pass> findPasses(const RecordStore &store, qint64 gapMs = DefaultPassGapMs);

/**
 * The same, continued: `passes` holds the result for the store's first `fromRows` records (as
 * findPasses gave it) and is brought up to date with the records appended since. For live frames.
 */
void updatePasses(std::vector<Pass> &passes, const RecordStore &store, int fromRows, qint64 gapMs = DefaultPassGapMs);

/**
 * A pass gap given in minutes ("20", "7.5"; "." as decimal point, spaces around allowed), in
 * milliseconds; nullopt for anything else, a negative number, or more than a year.
 */
std::optional<qint64> parsePassGapMinutes(QStringView text);
