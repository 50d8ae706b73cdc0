#pragma once
// Distinct timestamps for line protocol points that would otherwise share one.

#include <QtGlobal>

#include <cstdint>
#include <unordered_map>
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
 * meet the time of the record before them again, so only the tags of that one time are kept; in any
 * other order every time and tag set seen is remembered.
 */
class PointRanks final
{
public:
    /** ordered: the records come with their times never falling, or never rising. */
    explicit PointRanks(bool ordered)
        : m_ordered(ordered)
    { }

    /** The rank of the next record, at ms with tags (equal numbers for equal tag sets). */
    std::uint32_t next(qint64 ms, std::uint64_t tags);

private:
    struct Key {
        qint64 ms;
        std::uint64_t tags;
        bool operator==(const Key &) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key &k) const
        {
            std::uint64_t h = static_cast<std::uint64_t>(k.ms) * 0x9E3779B97F4A7C15ull;
            h ^= (k.tags + (h >> 31)) * 0xC2B2AE3D27D4EB4Full;
            return static_cast<std::size_t>(h ^ (h >> 29));
        }
    };
    /** Tag sets of one time looked up one by one up to this many; beyond, by hash. */
    static constexpr std::size_t SmallGroup = 16;

    bool m_ordered;
    bool m_started = false;
    qint64 m_groupMs = 0;
    std::vector<std::pair<std::uint64_t, std::uint32_t>> m_group; // the current time's tag sets, counts
    std::unordered_map<Key, std::uint32_t, KeyHash> m_seen;
};
