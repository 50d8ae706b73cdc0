#pragma once
// Line protocol for frames on their own, as the InfluxDB export writes records: for forwarding live
// frames to InfluxDB a batch at a time, without a store of the whole run.

#include <QByteArray>
#include <QByteArrayView>

#include <cstdint>
#include <memory>
#include <vector>

class RecordStore;

/**
 * Collects frames with their reception times and writes them as writeInfluxLines does: one line per
 * frame, LF-terminated. Frames received before 1970 or after 9999 are left out.
 */
class InfluxFrameBatch final
{
public:
    InfluxFrameBatch();
    ~InfluxFrameBatch();
    InfluxFrameBatch(const InfluxFrameBatch &) = delete;
    InfluxFrameBatch &operator=(const InfluxFrameBatch &) = delete;

    /**
     * Adds a frame received at receivedMs (ms since 1970-01-01 UTC). rank: its rank among the frames with
     * the same time and tags, counted where the frames come from (they may span several batches); the
     * timestamp is the time in nanoseconds plus the rank.
     */
    void add(QByteArrayView frame, qint64 receivedMs, std::uint32_t rank);
    /** The lines of every frame added. */
    QByteArray lines() const;

private:
    std::unique_ptr<RecordStore> m_store;
    std::vector<std::uint32_t> m_ranks; ///< of each record of m_store
};
