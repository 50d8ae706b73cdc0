#include "core/stationcopies.h"

#include "core/recordstore.h"

#include <bit>

QString Transmissions::stationName(std::uint32_t station) const
{
    return station < m_names.size() ? m_names[station] : QString();
}

Transmissions Transmissions::of(const RecordStore &store)
{
    Transmissions t;
    const int n = store.recordCount();
    // An open-addressed table of the first record of each frame, by the frame's hash: at most half full.
    const std::size_t size = std::bit_ceil(static_cast<std::size_t>(n) * 2 + 2);
    const std::size_t mask = size - 1;
    struct Slot {
        std::uint64_t hash;
        int transmission; // -1: empty
    };
    std::vector<Slot> table(size, Slot { 0, -1 });
    std::vector<int> firstRow; // of each transmission
    std::vector<int> of(static_cast<std::size_t>(n) + 1, -1); // the transmission of each record
    std::vector<std::uint32_t> counts;
    std::uint32_t stations = 1;
    for (int row = 1; row <= n; ++row) {
        const std::uint64_t hash = store.frameHash(row);
        std::size_t at = (hash ^ (hash >> 29)) & mask;
        int k = -1;
        for (;; at = (at + 1) & mask) {
            Slot &slot = table[at];
            if (slot.transmission < 0) {
                k = static_cast<int>(firstRow.size());
                slot = Slot { hash, k };
                firstRow.push_back(row);
                counts.push_back(0);
                break;
            }
            if (slot.hash == hash && store.sameFrame(row, firstRow[static_cast<std::size_t>(slot.transmission)])) {
                k = slot.transmission;
                break;
            }
        }
        of[static_cast<std::size_t>(row)] = k;
        ++counts[static_cast<std::size_t>(k)];
        stations = std::max(stations, store.stationRef(row) + 1);
    }

    const std::size_t count = firstRow.size();
    t.m_first.resize(count + 1);
    t.m_first[0] = 0;
    for (std::size_t k = 0; k < count; ++k)
        t.m_first[k + 1] = t.m_first[k] + counts[k];
    std::vector<std::uint32_t> next(t.m_first.begin(), t.m_first.end() - 1);
    t.m_copies.resize(static_cast<std::size_t>(n));
    for (int row = 1; row <= n; ++row) {
        const auto k = static_cast<std::size_t>(of[static_cast<std::size_t>(row)]);
        t.m_copies[next[k]++] = StationCopy { store.receivedMs(row), store.stationRef(row), row };
    }
    t.m_clocks.resize(count);
    for (std::size_t k = 0; k < count; ++k)
        t.m_clocks[k] = static_cast<std::uint32_t>(store.missionClock(firstRow[k]));
    t.m_names.resize(stations);
    for (std::uint32_t s = 1; s < stations; ++s)
        t.m_names[s] = store.stationName(s);
    return t;
}
