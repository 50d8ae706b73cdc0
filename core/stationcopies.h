#pragma once
// The copies of each transmission: the store's records grouped by their frame's bytes, each copy with the
// station that heard it and that station's reception time.

#include <QString>

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

class RecordStore;

/** One station's copy of a transmission: the record it was read as. */
struct StationCopy {
    qint64 receivedMs; ///< the station's reception time (NoReceptionTime when the record has none)
    std::uint32_t station; ///< RecordStore::stationRef of the record (StationColumn::None: not named)
    int row; ///< the record, 1..recordCount() of the store grouped
    bool toTheSecond; ///< the time is written to the second only (RecordStore::receivedToTheSecond)
};

/**
 * The store's records grouped into transmissions. The mission clock inside a frame makes the bytes of
 * each transmission unique, so records of equal frames (the same bytes, of the same length) are copies of
 * one transmission, wherever they lie in the store and whatever time their station gave them.
 * Transmissions are numbered 0.. in the order of their first copy in the store; a transmission's copies
 * keep store order.
 */
class Transmissions final
{
public:
    int count() const { return static_cast<int>(m_clocks.size()); }
    qsizetype copyCount() const { return static_cast<qsizetype>(m_copyCount); }
    std::span<const StationCopy> copies(int k) const
    {
        return allCopies().subspan(m_first[static_cast<std::size_t>(k)],
            m_first[static_cast<std::size_t>(k) + 1] - m_first[static_cast<std::size_t>(k)]);
    }
    /** Every copy, transmission after transmission: copies(k) is a piece of it. */
    std::span<const StationCopy> allCopies() const { return { m_copies.get(), m_copyCount }; }
    /** The position of copies(k)'s first copy in allCopies(). */
    std::size_t firstCopy(int k) const { return m_first[static_cast<std::size_t>(k)]; }
    /** The mission clock of transmission k. */
    std::uint32_t clock(int k) const { return m_clocks[static_cast<std::size_t>(k)]; }
    /** The name of a station number of the copies (empty for StationColumn::None). */
    QString stationName(std::uint32_t station) const;
    /** One above the largest station number of the copies. */
    std::uint32_t stationLimit() const { return static_cast<std::uint32_t>(m_names.size()); }

    /** The transmissions of the store's records 1..recordCount(). */
    static Transmissions of(const RecordStore &store);

private:
    std::vector<std::uint32_t> m_first { 0 }; // copies of k: [m_first[k], m_first[k + 1])
    std::shared_ptr<StationCopy[]> m_copies; // shared: a copy of the grouping keeps reading the same copies
    std::size_t m_copyCount = 0;
    std::vector<std::uint32_t> m_clocks;
    std::vector<QString> m_names; // by station number
};
