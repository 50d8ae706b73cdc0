#include "core/recordstore.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

RecordStore::RecordStore()
{
    m_stampEnds.push_back(0);
    m_receivedMs.push_back(NoReceptionTime);
}

RecordStore::~RecordStore() = default;

void RecordStore::clear()
{
    // The chunks stay allocated: the next load reuses them (appendSlot zeroes each slot it hands
    // out), so refilling the store after an open command does not pay for fresh memory again.
    m_count = 0;
    ++m_generation;
    m_stampBytes.clear();
    m_stampEnds.assign(1, 0);
    m_lastStamp.clear();
    m_lastStampId = 0;
    m_parsedStampId = 0;
    m_parsedStampMs = NoReceptionTime;
}

int RecordStore::appendSlot()
{
    const int index = m_count + 1;
    const std::size_t chunk = static_cast<std::size_t>(index) >> ChunkShift;
    if (chunk >= m_chunks.size())
        m_chunks.push_back(BulkMemory::allocate(ChunkSize * sizeof(PackedRecord)));
    if (static_cast<std::size_t>(index) >= m_receivedMs.size())
        m_receivedMs.push_back(NoReceptionTime);
    else
        m_receivedMs[static_cast<std::size_t>(index)] = NoReceptionTime;
    m_count = index;
    std::memset(&slot(index), 0, sizeof(PackedRecord));
    return index;
}

PackedRecord &RecordStore::slot(int index) const
{
    const auto i = static_cast<std::size_t>(index);
    return static_cast<PackedRecord *>(m_chunks[i >> ChunkShift].get())[i & (ChunkSize - 1)];
}

PackedRecord &RecordStore::writableSlot(int index)
{
    Q_ASSERT(index >= 1 && index <= m_count);
    return slot(index);
}

double RecordStore::value(int index, int channel) const
{
    if (index < 1 || index > m_count)
        return 0;
    return FrameLayout::channelValue(slot(index).raw, channel);
}

std::array<double, ChannelCount> RecordStore::values(int index) const
{
    std::array<double, ChannelCount> values {};
    if (index >= 1 && index <= m_count)
        FrameLayout::recordValues(slot(index).raw, values);
    return values;
}

void RecordStore::channelValues(int channel, int fromRow, int toRow, double *out) const
{
    double *const outs[] = { out };
    channelValues(std::span(&channel, 1), fromRow, toRow, outs);
}

void RecordStore::channelValues(
    std::span<const int> channels, int fromRow, int toRow, std::span<double *const> out) const
{
    Q_ASSERT(out.size() >= channels.size());
    if (toRow < fromRow)
        return;
    // Rows before 1 and after recordCount() belong to the zeroed record.
    const int first = std::max(fromRow, 1);
    const int last = std::min(toRow, m_count);
    const auto zero = [&](int from, int to) {
        for (std::size_t k = 0; k < channels.size(); ++k) {
            if (from <= to)
                std::fill(out[k] + (from - fromRow), out[k] + (to - fromRow) + 1, 0.0);
        }
    };
    zero(fromRow, std::min(toRow, first - 1));
    // Records lie together within a chunk, which fits the processor's cache: every channel is
    // converted a chunk at a time, so the records are fetched from memory once.
    for (int row = first; row <= last;) {
        const auto i = static_cast<std::size_t>(row);
        const int inChunk = std::min(last - row + 1, ChunkSize - static_cast<int>(i & (ChunkSize - 1)));
        for (std::size_t k = 0; k < channels.size(); ++k)
            FrameLayout::channelColumn(
                channels[k], &slot(row).raw, sizeof(PackedRecord), inChunk, out[k] + (row - fromRow));
        row += inChunk;
    }
    zero(std::max(fromRow, last + 1), toRow);
}

double RecordStore::missionClock(int index) const
{
    return index >= 1 && index <= m_count ? static_cast<double>(slot(index).missionClock) : 0;
}

double RecordStore::sequence(int index) const
{
    return index >= 1 && index <= m_count ? static_cast<double>(slot(index).sequence) : 0;
}

quint8 RecordStore::opMode(int index) const
{
    return index >= 1 && index <= m_count ? slot(index).opMode : 0;
}

QString RecordStore::receivedAt(int index) const
{
    if (index < 1 || index > m_count)
        return {};
    const std::uint32_t id = slot(index).stampId;
    if (id == 0 || id >= m_stampEnds.size())
        return {};
    const std::uint64_t begin = m_stampEnds[id - 1];
    const std::uint64_t end = m_stampEnds[id];
    return QString::fromUtf8(m_stampBytes.data() + begin, static_cast<qsizetype>(end - begin));
}

QString RecordStore::pathText(int index) const
{
    if (index < 1 || index > m_count)
        return {};
    const PackedRecord &r = slot(index);
    QString text;
    text.reserve(16);
    text += QLatin1StringView(r.source, r.sourceLength);
    text += QLatin1StringView(" -> ");
    text += QLatin1StringView(r.destination, r.destinationLength);
    return text;
}

TelemetryRecord RecordStore::recordAt(int index) const
{
    TelemetryRecord record;
    if (index < 1 || index > m_count)
        return record;
    const PackedRecord &r = slot(index);
    record.missionClock = r.missionClock;
    record.pathText = pathText(index);
    record.sequence = r.sequence;
    record.opMode = r.opMode;
    record.receivedAt = receivedAt(index);
    FrameLayout::recordValues(r.raw, record.values);
    return record;
}

namespace {

// What a frame leaves in its record: everything but the reception time reference.
constexpr std::size_t FrameHeadBytes = offsetof(PackedRecord, stampId);
constexpr std::size_t FrameTailOffset = offsetof(PackedRecord, stampId) + sizeof(PackedRecord::stampId);
constexpr std::size_t FrameTailBytes = sizeof(PackedRecord) - FrameTailOffset;
std::uint64_t mixWords(std::uint64_t h, const unsigned char *bytes, std::size_t count)
{
    for (std::size_t i = 0; i < count; i += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, bytes + i, std::min<std::size_t>(8, count - i));
        h = (h ^ word) * 0x9E3779B97F4A7C15ull;
        h ^= h >> 29;
    }
    return h;
}

} // namespace

bool RecordStore::sameFrame(int a, int b) const
{
    if (a < 1 || a > m_count || b < 1 || b > m_count)
        return false;
    const auto *x = reinterpret_cast<const unsigned char *>(&slot(a));
    const auto *y = reinterpret_cast<const unsigned char *>(&slot(b));
    return std::memcmp(x, y, FrameHeadBytes) == 0
        && std::memcmp(x + FrameTailOffset, y + FrameTailOffset, FrameTailBytes) == 0;
}

std::uint64_t RecordStore::frameHash(int index) const
{
    if (index < 1 || index > m_count)
        return 0;
    const auto *bytes = reinterpret_cast<const unsigned char *>(&slot(index));
    const std::uint64_t h = mixWords(0x243F6A8885A308D3ull, bytes, FrameHeadBytes);
    return mixWords(h, bytes + FrameTailOffset, FrameTailBytes);
}

std::uint32_t RecordStore::internStamp(const QString &text)
{
    if (text.isEmpty())
        return 0;
    if (m_lastStampId != 0 && text == m_lastStamp)
        return m_lastStampId;
    // Reception times are nearly always ASCII: copy those characters straight into the pool and
    // convert only texts that need it.
    const qsizetype length = text.size();
    const std::size_t begin = m_stampBytes.size();
    m_stampBytes.resize(begin + static_cast<std::size_t>(length));
    char *out = m_stampBytes.data() + begin;
    const QChar *in = text.constData();
    qsizetype i = 0;
    for (; i < length && in[i].unicode() < 0x80; ++i)
        out[i] = static_cast<char>(in[i].unicode());
    if (i < length) {
        const QByteArray utf8 = text.toUtf8();
        m_stampBytes.resize(begin);
        m_stampBytes.append(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    }
    m_stampEnds.push_back(m_stampBytes.size());
    m_lastStamp = text;
    m_lastStampId = static_cast<std::uint32_t>(m_stampEnds.size() - 1);
    return m_lastStampId;
}

void RecordStore::setReceivedAt(int index, const QString &text)
{
    const std::uint32_t id = internStamp(text);
    writableSlot(index).stampId = id;
    // A run of records with the same text (a recording without timestamp frames, a SatNOGS file
    // with seconds only) parses it once.
    if (id != m_parsedStampId) {
        m_parsedStampId = id;
        m_parsedStampMs = id == 0 ? NoReceptionTime : parseReceptionTime(text);
    }
    m_receivedMs[static_cast<std::size_t>(index)] = m_parsedStampMs;
}

std::size_t RecordStore::memoryUsage() const
{
    return m_chunks.size() * ChunkSize * sizeof(PackedRecord) + m_chunks.capacity() * sizeof(void *)
        + m_stampBytes.capacity() + m_stampEnds.capacity() * sizeof(std::uint64_t)
        + m_receivedMs.capacity() * sizeof(qint64);
}
