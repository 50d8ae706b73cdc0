/*
 * Turns station names into numbers from 1 up (0 is None) through a hash, remembering the last
 * number so runs of one name skip the look-up. setRef keeps those numbers in a vector indexed by
 * frame id minus m_first, growing at either end; name maps numbers back.
 */
#include "core/stationcolumn.h"

std::uint32_t StationColumn::intern(QStringView name)
{
    if (name.isEmpty())
        return None;
    if (m_last != None && name == m_names[m_last - 1])
        return m_last; // readers set the same station for runs of records
    const QString text = name.toString();
    const auto known = m_numbers.constFind(text);
    if (known != m_numbers.cend()) {
        m_last = *known;
    } else {
        m_names.push_back(text);
        m_last = static_cast<std::uint32_t>(m_names.size());
        m_numbers.insert(text, m_last);
    }
    return m_last;
}

void StationColumn::setRef(qint64 id, std::uint32_t ref)
{
    // A number intern never gave reads as None.
    if (ref > m_names.size())
        ref = None;
    // Clearing a frame that has no station allocates nothing, so the column stays empty until a
    // station is set.
    if (ref == None && this->ref(id) == None)
        return;
    if (m_refs.empty())
        m_first = id;
    // E.g. m_first 10 and id 7: three Nones go in front and m_first becomes 7.
    if (id < m_first) { // a station set for an earlier frame: rare, so the column simply moves
        m_refs.insert(m_refs.begin(), static_cast<std::size_t>(m_first - id), None);
        m_first = id;
    }
    const auto at = static_cast<std::size_t>(id - m_first);
    if (at >= m_refs.size())
        m_refs.resize(at + 1, None);
    m_refs[at] = ref;
}

QString StationColumn::name(std::uint32_t ref) const
{
    return ref >= 1 && ref <= m_names.size() ? m_names[ref - 1] : QString();
}

void StationColumn::reset()
{
    // Swapping with an empty vector gives the capacity back, which clear() would keep.
    std::vector<std::uint32_t>().swap(m_refs);
    m_first = 0;
    std::vector<QString>().swap(m_names);
    m_numbers = {};
    m_last = None;
}

std::size_t StationColumn::memoryUsage() const
{
    std::size_t bytes = m_refs.capacity() * sizeof(std::uint32_t) + m_names.capacity() * sizeof(QString);
    for (const QString &name : m_names)
        bytes += static_cast<std::size_t>(name.capacity()) * sizeof(QChar);
    return bytes;
}
