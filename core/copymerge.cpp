/*
 * Turns the grouped copies and the clock fit into one record per transmission and rewrites the
 * store with those records. It also runs the find-then-merge sequence and answers per-station
 * questions about the result. findStations only reads the store. mergeStations must run while the
 * store still holds what findStations grouped, because mergeCopies reads rows and frame ids taken
 * from those Transmissions. The queries on StationRecord count by copy row when nothing is merged,
 * and by merged record once merged is set.
 */
#include "core/copymerge.h"

#include "core/recordstore.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

QString MergedRecords::text() const
{
    // Only a count of exactly 1 takes the singular, so 0 reads "0 copies".
    return QStringLiteral("copies merged: %1 %2 into %3 %4")
        .arg(copies)
        .arg(copies == 1 ? QStringLiteral("copy") : QStringLiteral("copies"))
        .arg(records)
        .arg(records == 1 ? QStringLiteral("record") : QStringLiteral("records"));
}

MergedRecords mergeCopies(RecordStore &store, const Transmissions &t, const ClockFit &fit)
{
    MergedRecords merged;
    // Read before store.clear() below, while the store still holds every copy.
    merged.copies = store.recordCount();
    const int count = t.count();

    struct Entry {
        qint64 sortMs; // the time it is ordered by (that of the record before it when it has none)
        int transmission;
        int row; // the earliest copy
        qint64 ms; // its time, NoReceptionTime when it keeps its earliest copy's text
        qint64 frameId;
        bool estimated;
    };
    std::vector<Entry> entries;
    entries.reserve(static_cast<std::size_t>(count));
    // Starting at the smallest qint64 puts transmissions that have no time before the first timed
    // one, ahead of all timed entries.
    qint64 before = std::numeric_limits<qint64>::min();
    for (int k = 0; k < count; ++k) {
        const std::span<const StationCopy> copies = t.copies(k);
        // copies.front() needs each transmission to hold at least one copy; when none of them is
        // timed, the first copy stands as the earliest.
        const StationCopy *earliest = &copies.front();
        bool timed = false;
        for (const StationCopy &c : copies) {
            // The timed flag lets the first timed copy replace an untimed front. The strict <
            // keeps the first of several copies with equal times.
            if (c.receivedMs != NoReceptionTime && (!timed || c.receivedMs < earliest->receivedMs)) {
                earliest = &c;
                timed = true;
            }
        }
        // An empty fittedMs means no fit was made, so every record keeps a copy's reception time
        // or text.
        const qint64 fitted = fit.fittedMs.empty() ? NoReceptionTime : fit.fittedMs[static_cast<std::size_t>(k)];
        Entry e { 0, k, earliest->row, fitted, store.frameId(earliest->row), fitted != NoReceptionTime && !timed };
        // The sort key is the fitted time, else the earliest reception, else the previous entry's
        // key. For keys 1000, none, 3000 the result is 1000, 1000, 3000, so the untimed entry
        // stays right behind its predecessor.
        const qint64 known = fitted != NoReceptionTime ? fitted : timed ? earliest->receivedMs : NoReceptionTime;
        e.sortMs = known != NoReceptionTime ? known : before;
        before = e.sortMs;
        entries.push_back(e);
    }
    // A stable sort keeps equal keys in transmission order, which is what keeps an inherited key
    // directly after the record it came from.
    const auto earlier = [](const Entry &a, const Entry &b) { return a.sortMs < b.sortMs; };
    // Mostly in order already: a file lists its frames in order of time.
    if (!std::is_sorted(entries.begin(), entries.end(), earlier))
        std::stable_sort(entries.begin(), entries.end(), earlier);

    // The texts of the records that keep their earliest copy's, read before the store starts anew.
    std::vector<QString> texts(entries.size());
    // Text and station are both read from copy rows that store.clear() is about to drop.
    std::vector<std::uint32_t> stations(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].ms == NoReceptionTime)
            texts[i] = store.receivedAt(entries[i].row);
        stations[i] = store.stationRef(entries[i].row);
    }

    store.clear();
    // Announces how many frames will be appended; it is reset to 0 once the loop is done.
    store.expectFrames(static_cast<qint64>(entries.size()));
    merged.transmission.reserve(entries.size());
    merged.estimatedTime.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Entry &e = entries[i];
        // Copied through the store's room for the next frame: the bytes of a long frame may move when
        // another is appended, and no frame moves before the copy is committed.
        const QByteArrayView bytes = store.frameBytes(e.frameId);
        const std::span<std::uint8_t> room = store.frameRoom(bytes.size());
        std::memcpy(room.data(), bytes.data(), static_cast<std::size_t>(bytes.size()));
        const int row = store.commitFrame(
            bytes.size(), e.ms != NoReceptionTime ? FrameTime::at(e.ms, TimeForm::Full) : FrameTime(texts[i]));
        store.setStationRef(row, stations[i]);
        merged.transmission.push_back(e.transmission);
        merged.estimatedTime.push_back(e.estimated ? 1 : 0);
        merged.estimated += e.estimated ? 1 : 0;
    }
    store.expectFrames(0);
    merged.records = store.recordCount();
    return merged;
}

StationRecord findStations(const RecordStore &store, qint64 passGapMs, double clockToleranceMs)
{
    StationRecord record;
    record.transmissions = Transmissions::of(store);
    record.fit = fitMissionClock(record.transmissions);
    record.stations = summarizeStations(record.transmissions, record.fit, passGapMs, clockToleranceMs);
    // Stamps which store state the record describes, so a later change to the store can be
    // detected.
    record.generation = store.generation();
    return record;
}

void mergeStations(Telemetry &telemetry, StationRecord &record)
{
    record.merged = mergeCopies(telemetry.store, record.transmissions, record.fit);
    telemetry.dump.appendLine(record.merged->text());
    // The merge changes the store, so the record is stamped again with the new generation.
    record.generation = telemetry.store.generation();
}

StationRecord recordStations(Telemetry &telemetry, bool merge, qint64 passGapMs, double clockToleranceMs)
{
    StationRecord record = findStations(telemetry.store, passGapMs, clockToleranceMs);
    if (merge)
        mergeStations(telemetry, record);
    return record;
}

std::optional<std::uint32_t> StationRecord::stationNumber(const QString &name) const
{
    // A linear scan over every station number below stationLimit; the first whose name matches
    // wins.
    for (std::uint32_t s = 0; s < transmissions.stationLimit(); ++s) {
        if (transmissions.stationName(s) == name)
            return s;
    }
    return std::nullopt;
}

std::vector<std::uint8_t> StationRecord::recordsHeardBy(std::uint32_t station) const
{
    if (!merged) {
        // Unmerged, each copy is its own record, so the vector is indexed by the copy's 1-based
        // row minus one.
        std::vector<std::uint8_t> heard(static_cast<std::size_t>(transmissions.copyCount()), 0);
        for (const StationCopy &c : transmissions.allCopies())
            heard[static_cast<std::size_t>(c.row) - 1] = c.station == station ? 1 : 0;
        return heard;
    }
    // Merged, a record counts as heard when any of its transmission's copies is this station's.
    std::vector<std::uint8_t> heard(merged->transmission.size(), 0);
    for (std::size_t i = 0; i < heard.size(); ++i) {
        for (const StationCopy &c : transmissions.copies(merged->transmission[i])) {
            if (c.station == station) {
                heard[i] = 1;
                break;
            }
        }
    }
    return heard;
}

std::vector<qint64> StationRecord::resetTimes() const
{
    std::vector<qint64> times;
    // Index 0 is skipped: the first segment starts at the beginning of the data, not at a reset.
    for (std::size_t s = 1; s < fit.segments.size(); ++s)
        times.push_back(fit.segments[s].firstMs);
    return times;
}

std::vector<StationFrames> stationsOfRecords(
    const RecordStore &store, const StationRecord *record, int firstRow, int lastRow)
{
    // The range is clamped to 1..recordCount(); a first row past the last leaves the list empty.
    firstRow = std::max(firstRow, 1);
    lastRow = std::min(lastRow, store.recordCount());
    std::unordered_map<std::uint32_t, int> frames;
    // The merged view is used only when the merged record count still equals the store's;
    // otherwise the count falls back to the station stored on each row.
    const bool merged
        = record && record->merged && static_cast<int>(record->merged->transmission.size()) == store.recordCount();
    for (int row = firstRow; row <= lastRow; ++row) {
        if (!merged) {
            ++frames[store.stationRef(row)];
            continue;
        }
        const std::span<const StationCopy> copies
            = record->transmissions.copies(record->merged->transmission[static_cast<std::size_t>(row) - 1]);
        for (std::size_t i = 0; i < copies.size(); ++i) {
            // A station that heard a transmission twice still heard one frame.
            const auto same = [&](const StationCopy &c) { return c.station == copies[i].station; };
            // A station is counted only at its first copy within the transmission, checked against
            // the copies before index i.
            if (std::none_of(copies.begin(), copies.begin() + static_cast<std::ptrdiff_t>(i), same))
                ++frames[copies[i].station];
        }
    }
    std::vector<StationFrames> list;
    list.reserve(frames.size());
    for (const auto &[station, count] : frames)
        list.push_back({ station, store.stationName(station), count });
    // Stations that heard the most come first; ties are broken by a case-insensitive name order.
    std::sort(list.begin(), list.end(), [](const StationFrames &a, const StationFrames &b) {
        if (a.frames != b.frames)
            return a.frames > b.frames;
        return QString::compare(a.name, b.name, Qt::CaseInsensitive) < 0;
    });
    return list;
}
