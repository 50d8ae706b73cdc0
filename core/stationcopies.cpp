#include "core/stationcopies.h"

#include "core/recordstore.h"

#include <array>
#include <memory>

QString Transmissions::stationName(std::uint32_t station) const
{
    return station < m_names.size() ? m_names[station] : QString();
}

namespace {

/**
 * The transmissions met so far by their frame's hash: the last few in a ring, since the copies of one
 * transmission mostly lie close together in a file, and all of them in an open-addressed table that is
 * kept at most half full.
 */
class FrameIndex
{
public:
    /** The transmission of row's frame, or -1 when it is new (and then remembered as number `next`). */
    int find(const RecordStore &store, int row, std::uint64_t hash, const std::vector<int> &firstRow)
    {
        for (const Recent &r : m_recent) {
            if (r.transmission >= 0 && r.hash == hash
                && store.sameFrame(row, firstRow[static_cast<std::size_t>(r.transmission)]))
                return r.transmission;
        }
        const auto tag = static_cast<std::uint32_t>(hash);
        for (std::size_t at = hash >> m_shift;; at = (at + 1) & m_mask) {
            const Entry e = m_table[at];
            if (e.transmission < 0)
                return -1;
            // The tag tells most other frames apart without reading their hash elsewhere in memory.
            if (e.tag == tag && m_hashes[static_cast<std::size_t>(e.transmission)] == hash
                && store.sameFrame(row, firstRow[static_cast<std::size_t>(e.transmission)])) {
                remember(e.transmission, hash);
                return e.transmission;
            }
        }
    }

    /** Brings the table's place for a hash into the cache, for a find a few rows later. */
    void prefetch(std::uint64_t hash) const { __builtin_prefetch(m_table.data() + (hash >> m_shift)); }

    void add(int k, std::uint64_t hash)
    {
        m_hashes.push_back(hash);
        if (m_hashes.size() * 2 > m_table.size())
            grow();
        else
            place(k, hash);
        remember(k, hash);
    }

private:
    struct Recent {
        std::uint64_t hash = 0;
        int transmission = -1;
    };

    void remember(int k, std::uint64_t hash)
    {
        m_recent[m_next] = Recent { hash, k };
        m_next = (m_next + 1) % m_recent.size();
    }

    /** A transmission in the table, with the low bits of its hash (the table's place takes the top ones). */
    struct Entry {
        std::uint32_t tag = 0;
        int transmission = -1;
    };

    void place(int k, std::uint64_t hash)
    {
        std::size_t at = hash >> m_shift;
        while (m_table[at].transmission >= 0)
            at = (at + 1) & m_mask;
        m_table[at] = Entry { static_cast<std::uint32_t>(hash), k };
    }

    void grow()
    {
        m_table.assign(m_table.size() * 2, Entry {});
        m_mask = m_table.size() - 1;
        --m_shift;
        for (std::size_t k = 0; k < m_hashes.size(); ++k)
            place(static_cast<int>(k), m_hashes[k]);
    }

    std::array<Recent, 16> m_recent {};
    std::size_t m_next = 0;
    std::vector<Entry> m_table = std::vector<Entry>(1024);
    std::size_t m_mask = 1023;
    int m_shift = 64 - 10; // the table takes the hash's top bits
    std::vector<std::uint64_t> m_hashes; // by transmission
};

} // namespace

Transmissions Transmissions::of(const RecordStore &store)
{
    Transmissions t;
    const int n = store.recordCount();
    FrameIndex index;
    std::vector<int> firstRow; // of each transmission
    std::vector<int> of(static_cast<std::size_t>(n) + 1, -1); // the transmission of each record
    std::vector<std::uint32_t> counts;
    std::uint32_t stations = 1;
    // Each row's hash is made a few rows ahead, mixed once more (the table takes its top bits), and its place
    // in the table asked for then: a new transmission then does not wait for memory.
    constexpr int Ahead = 8;
    std::array<std::uint64_t, Ahead> hashes {};
    const auto hashOf = [&](int row) { return store.frameHash(row) * 0x9E3779B97F4A7C15ull; };
    for (int row = 1; row <= std::min(n, Ahead); ++row)
        hashes[static_cast<std::size_t>(row % Ahead)] = hashOf(row);
    for (int row = 1; row <= n; ++row) {
        const std::uint64_t hash = hashes[static_cast<std::size_t>(row % Ahead)];
        if (row + Ahead <= n) {
            const std::uint64_t ahead = hashOf(row + Ahead);
            hashes[static_cast<std::size_t>(row % Ahead)] = ahead;
            index.prefetch(ahead);
        }
        int k = index.find(store, row, hash, firstRow);
        if (k < 0) {
            k = static_cast<int>(firstRow.size());
            firstRow.push_back(row);
            counts.push_back(0);
            index.add(k, hash);
        }
        of[static_cast<std::size_t>(row)] = k;
        ++counts[static_cast<std::size_t>(k)];
    }

    const std::size_t count = firstRow.size();
    t.m_first.resize(count + 1);
    t.m_first[0] = 0;
    for (std::size_t k = 0; k < count; ++k)
        t.m_first[k + 1] = t.m_first[k] + counts[k];
    std::vector<std::uint32_t> next(t.m_first.begin(), t.m_first.end() - 1);
    // Every place is written below: left uninitialised rather than cleared first.
    t.m_copies = std::make_unique_for_overwrite<StationCopy[]>(static_cast<std::size_t>(n));
    t.m_copyCount = static_cast<std::size_t>(n);
    for (int row = 1; row <= n; ++row) {
        const auto k = static_cast<std::size_t>(of[static_cast<std::size_t>(row)]);
        const std::uint32_t station = store.stationRef(row);
        stations = std::max(stations, station + 1);
        t.m_copies[next[k]++] = StationCopy { store.receivedMs(row), station, row, store.receivedToTheSecond(row) };
    }
    t.m_clocks.resize(count);
    for (std::size_t k = 0; k < count; ++k)
        t.m_clocks[k] = static_cast<std::uint32_t>(store.missionClock(firstRow[k]));
    t.m_names.resize(stations);
    for (std::uint32_t s = 1; s < stations; ++s)
        t.m_names[s] = store.stationName(s);
    return t;
}
