#pragma once
// The receiving station of each record, where its source names one: a small table of station names
// and, per frame, the number of its name in that table.

#include <QHash>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <vector>

/**
 * Station names by archive number (RecordStore::frameId). Most sources name no station, and then the
 * column holds nothing at all; once one does, it keeps 4 bytes per frame from the first frame that
 * has a station on. Each name is kept once however many frames share it.
 */
class StationColumn final
{
public:
    /** The number of "no station". */
    static constexpr std::uint32_t None = 0;

    /** Sets the station of frame id; an empty name clears it. */
    void set(qint64 id, QStringView name) { setRef(id, intern(name)); }
    /** The number of a station name, made when new (None for an empty name). */
    std::uint32_t intern(QStringView name);
    /** Sets the station of frame id by its number from intern (None clears it). */
    void setRef(qint64 id, std::uint32_t ref);
    /** The number of the station of frame id (equal names, equal numbers), None when it has none. */
    std::uint32_t ref(qint64 id) const
    {
        const qint64 at = id - m_first;
        return at >= 0 && at < static_cast<qint64>(m_refs.size()) ? m_refs[static_cast<std::size_t>(at)] : None;
    }
    /** The name of a station number; empty for None and unknown numbers. */
    QString name(std::uint32_t ref) const;
    /** Forgets every station and gives back the memory. */
    void reset();
    std::size_t memoryUsage() const;

private:
    std::vector<std::uint32_t> m_refs; // frames m_first, m_first + 1, ...
    qint64 m_first = 0;
    std::vector<QString> m_names; // number k is m_names[k - 1]
    QHash<QString, std::uint32_t> m_numbers;
    std::uint32_t m_last = None; // the number set last
};
