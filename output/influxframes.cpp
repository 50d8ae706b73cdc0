/*
 * Collects frames with their reception times in a private RecordStore, keeping a rank for each
 * stored record in a parallel vector. lines() renders everything collected so far as InfluxDB line
 * protocol, using writeInfluxLines into an in-memory buffer.
 */
#include "output/influxframes.h"

#include "core/recordstore.h"
#include "output/timeexports.h"

#include <QBuffer>

InfluxFrameBatch::InfluxFrameBatch()
    : m_store(std::make_unique<RecordStore>())
{ }

InfluxFrameBatch::~InfluxFrameBatch() = default;

void InfluxFrameBatch::add(QByteArrayView frame, qint64 receivedMs, std::uint32_t rank)
{
    // A time outside 0..LatestFrameTimeMs is dropped along with its frame.
    if (receivedMs < 0 || receivedMs > LatestFrameTimeMs)
        return; // no time the store can keep, and none InfluxDB could take
    m_store->append(frame, FrameTime::at(receivedMs, TimeForm::Full));
    // Resizing to the record count gives only the newly added records this rank, keeping m_ranks
    // aligned with the store. If append added no record, nothing changes.
    m_ranks.resize(std::size_t(m_store->recordCount()), rank);
}

QByteArray InfluxFrameBatch::lines() const
{
    QByteArray lines;
    QBuffer buffer(&lines);
    buffer.open(QIODevice::WriteOnly);
    // The buffer writes straight into lines, so no file or device is involved.
    writeInfluxLines(buffer, *m_store, m_ranks);
    return lines;
}
