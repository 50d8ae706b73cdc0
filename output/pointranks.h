#pragma once
// Distinct timestamps for line protocol points that would otherwise share one.

#include <QtGlobal>

#include <cstdint>
#include <utility>
#include <vector>

/**
 * InfluxDB keeps one point per measurement, tag set and timestamp: a second record with all three
 * equal replaces the first without a word. Records are stamped to the millisecond, so several of
 * them (frames heard in the same second by one station, times with whole seconds) often share a
 * time. Each record therefore gets its rank among the earlier records with the same time and tags,
 * which the writer adds to the timestamp in nanoseconds: 0 for the first, 1 for the second, and so
 * on. Records that share no time and tags with any other keep their time unchanged.
 *
 * Records in time order (rising or falling, as a recording or a SatNOGS load gives them) only ever
 * meet the time of the record before them again, so only the tag sets of that one time are kept; in
 * any other order every time and tag set seen is remembered, in a flat hash table made for the
 * number of points to come.
 */
class PointRanks final
{
public:
    /**
     * ordered: the records come with their times never falling, or never rising. points: how many
     * records will be ranked at most (the table's size in any other order).
     */
    PointRanks(bool ordered, std::size_t points);

    /** The rank of the next record, at ms with tags (equal numbers for equal tag sets). */
    std::uint32_t next(qint64 ms, std::uint32_t tags);

private:
    struct Slot {
        qint64 ms;
        std::uint32_t tags;
        std::uint32_t count; ///< 0: the slot is free
    };
    /** Tag sets of one time looked up one by one up to this many; beyond, in the table. */
    static constexpr std::size_t SmallGroup = 16;

    /** The count of records seen at ms with tags, made 0 when new. */
    std::uint32_t &countOf(qint64 ms, std::uint32_t tags);
    /** Makes the table ready for at least n entries, keeping what it holds. */
    void reserve(std::size_t n);

    bool m_ordered;
    bool m_started = false;
    qint64 m_groupMs = 0;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> m_group; // the current time's tag sets, counts
    bool m_groupInTable = false; // ordered: the current time has too many tag sets for m_group
    std::vector<Slot> m_slots; // a power of two long, at most half full
    std::size_t m_used = 0;
};
