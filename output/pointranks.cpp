/*
 * Ranks each record by counting the earlier records with the same millisecond and tag number. In
 * ordered mode, a short list holds the current millisecond's tag sets and spills into the hash
 * table beyond SmallGroup; otherwise every (ms, tags) pair is counted in the table, sized up
 * front. The table uses linear probing, with a count of 0 marking a free slot, a power-of-two
 * size, and growth that keeps it at most half full.
 */
#include "output/pointranks.h"

#include <algorithm>
#include <bit>

namespace {

std::size_t slotOf(qint64 ms, std::uint32_t tags, std::size_t mask)
{
    std::uint64_t x = static_cast<std::uint64_t>(ms) * 0x9E3779B97F4A7C15ull + tags;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    // The mask keeps the index in range because the table's size is a power of two.
    return static_cast<std::size_t>(x ^ (x >> 31)) & mask;
}

} // namespace

PointRanks::PointRanks(bool ordered, std::size_t points)
    : m_ordered(ordered)
{
    if (!ordered)
        reserve(points);
}

std::uint32_t PointRanks::next(qint64 ms, std::uint32_t tags)
{
    if (m_ordered) {
        // A new time empties the group, and a crowded earlier time's table is dropped, since
        // ordered records never return to it.
        if (!m_started || ms != m_groupMs) {
            m_started = true;
            m_groupMs = ms;
            m_group.clear();
            if (m_groupInTable) { // the table of a crowded time is not needed again
                std::vector<Slot>().swap(m_slots);
                m_used = 0;
                m_groupInTable = false;
            }
        }
        if (!m_groupInTable) {
            const auto same = std::find_if(
                m_group.begin(), m_group.end(), [tags](const auto &entry) { return entry.first == tags; });
            // The post-increment returns the count before the increment: the first repeat of a tag
            // set gets rank 1.
            if (same != m_group.end())
                return same->second++;
            if (m_group.size() < SmallGroup) {
                m_group.emplace_back(tags, 1);
                return 0;
            }
            // Many tag sets at one time (many callsigns in one millisecond): on in the table.
            m_groupInTable = true;
            // Counts move into the table so ranking continues from them: a tag set seen 3 times
            // next gets 3.
            for (const auto &[groupTags, count] : m_group)
                countOf(ms, groupTags) = count;
        }
    }
    // countOf gives the count by reference; the post-increment returns the rank and records this
    // point.
    return countOf(ms, tags)++;
}

std::uint32_t &PointRanks::countOf(qint64 ms, std::uint32_t tags)
{
    // Growing before inserting keeps half the slots free, so the probe loop always ends. With 16
    // slots, m_used 8 gives 18 > 16, and reserve(16) makes 32 slots.
    if (2 * (m_used + 1) > m_slots.size())
        reserve(std::max<std::size_t>(2 * m_used, 16));
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t i = slotOf(ms, tags, mask);; i = (i + 1) & mask) {
        Slot &slot = m_slots[i];
        if (slot.count == 0) {
            // A new entry: the caller's increment makes it taken.
            ++m_used;
            slot.ms = ms;
            slot.tags = tags;
            return slot.count;
        }
        if (slot.ms == ms && slot.tags == tags)
            return slot.count;
    }
}

void PointRanks::reserve(std::size_t n)
{
    // At least twice n, at least 16, rounded up to a power of two: n = 100 gives 256.
    const std::size_t size = std::bit_ceil(std::max<std::size_t>(2 * n, 16));
    // The table never shrinks here; a request that fits keeps the current slots.
    if (size <= m_slots.size())
        return;
    std::vector<Slot> old(size, Slot { 0, 0, 0 });
    old.swap(m_slots);
    const std::size_t mask = size - 1;
    for (const Slot &slot : old) {
        if (slot.count == 0)
            continue;
        std::size_t i = slotOf(slot.ms, slot.tags, mask);
        // Each old entry is placed again by probing from its new slot.
        while (m_slots[i].count != 0)
            i = (i + 1) & mask;
        m_slots[i] = slot;
    }
}
