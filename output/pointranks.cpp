#include "output/pointranks.h"

#include <algorithm>

std::uint32_t PointRanks::next(qint64 ms, std::uint64_t tags)
{
    if (m_ordered) {
        if (!m_started || ms != m_groupMs) {
            m_started = true;
            m_groupMs = ms;
            m_group.clear();
            if (!m_seen.empty())
                m_seen.clear();
        }
        if (m_seen.empty()) {
            const auto same = std::find_if(
                m_group.begin(), m_group.end(), [tags](const auto &entry) { return entry.first == tags; });
            if (same != m_group.end())
                return same->second++;
            if (m_group.size() < SmallGroup) {
                m_group.emplace_back(tags, 1);
                return 0;
            }
            // Many tag sets at one time (many callsigns in one millisecond): on by hash.
            for (const auto &[groupTags, count] : m_group)
                m_seen.emplace(Key { ms, groupTags }, count);
        }
    }
    return m_seen[Key { ms, tags }]++;
}
