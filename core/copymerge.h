#pragma once
// Copies merged: the store's records replaced by one record per transmission, at its fitted time.

#include "core/clockfit.h"
#include "core/stationcopies.h"
#include "core/stationsummary.h"
#include "core/telemetry.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

class RecordStore;

/** What a merge made of the store. */
struct MergedRecords {
    int copies = 0; ///< records before the merge
    int records = 0; ///< records after it: one per transmission
    int estimated = 0; ///< records whose time is estimated from the clock (none of their copies had one)
    /** The transmission of each record 1..records (index row - 1). */
    std::vector<int> transmission;
    /** Per record (index row - 1): its time is estimated. */
    std::vector<std::uint8_t> estimatedTime;

    /** "copies merged: 3 copies into 1 record" (the Dump tab's and the status line's words). */
    QString text() const;
};

/**
 * Replaces the store's records by one per transmission (RecordStore::clear: the frames read stay in the
 * store for the dump). A record's time is its transmission's fitted time where there is one (written to
 * the millisecond), else its earliest copy's as that copy had it; its station is the earliest copy's.
 * The records are in order of that time; those without one stay after the record before them.
 */
MergedRecords mergeCopies(RecordStore &store, const Transmissions &transmissions, const ClockFit &fit);

/** The copies of the store's transmissions, the clock's fit, the stations' record and, when merged, the merge. */
struct StationRecord {
    Transmissions transmissions; ///< of the records as read, before a merge
    ClockFit fit;
    std::vector<StationSummary> stations;
    /** Set when the copies were merged: the store then holds one record per transmission. */
    std::optional<MergedRecords> merged;
    /** The store's generation the record belongs to (RecordStore::generation()). */
    quint64 generation = 0;

    /** Whether the record at row 1..recordCount() has a time estimated from the clock. */
    bool estimatedTime(int row) const
    {
        return merged && row >= 1 && row <= static_cast<int>(merged->estimatedTime.size())
            && merged->estimatedTime[static_cast<std::size_t>(row) - 1] != 0;
    }
    /** The number the copies give a station's name (an empty name: the copies that name none); nullopt when none has
     * it. */
    std::optional<std::uint32_t> stationNumber(const QString &name) const;
    /** Per record (index row - 1): whether the station heard it (merged: one of its copies is that station's). */
    std::vector<std::uint8_t> recordsHeardBy(std::uint32_t station) const;
    /** When the mission clock was reset: the first time of each clock segment after the first, in UTC ms. */
    std::vector<qint64> resetTimes() const;
};

/** A station and how many of some records it heard. */
struct StationFrames {
    std::uint32_t station = 0; ///< the copies' station number (StationColumn::None: copies that name none)
    QString name; ///< empty for StationColumn::None
    int frames = 0;
};

/**
 * The stations that heard records first..last of the store and how many of them each heard, most first
 * (then by name). With a record of merged copies, a record counts for every station that heard one of its
 * copies; otherwise each record is the one copy of its own station.
 */
std::vector<StationFrames> stationsOfRecords(
    const RecordStore &store, const StationRecord *record, int firstRow, int lastRow);

/**
 * Groups the store's copies, fits the clock and sums up the stations, changing nothing: another thread may run
 * it while nothing is appended to the store.
 */
StationRecord findStations(const RecordStore &store, qint64 passGapMs, double clockToleranceMs);
/**
 * Replaces the copies of record's store by one record per transmission (record.merged) and notes on the dump
 * how many copies became how many records. The store must hold what findStations found in it.
 */
void mergeStations(Telemetry &telemetry, StationRecord &record);
/** findStations, then with merge mergeStations. */
StationRecord recordStations(Telemetry &telemetry, bool merge, qint64 passGapMs, double clockToleranceMs);
