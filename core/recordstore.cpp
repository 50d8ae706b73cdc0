#include "core/recordstore.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>
#include <optional>
#include <system_error>
#include <thread>
#include <type_traits>

namespace {

// What a record's stamp reference says about its reception time text.
constexpr std::uint32_t NoStamp = 0; // the empty text
constexpr std::uint32_t FullForm = 1; // "yyyy-MM-dd HH:mm:ss.zzz UTC" of the record's time in ms
constexpr std::uint32_t SecondsForm = 2; // "yyyy-MM-dd HH:mm:ss" of the record's time in ms
constexpr std::uint32_t FirstText = 3; // FirstText + k: text k of the store's text pool

constexpr qsizetype FullFormLength = 27;
constexpr qsizetype SecondsFormLength = 19;

/**
 * The form and time of a reception time text that a time in ms writes back exactly:
 * "yyyy-MM-dd HH:mm:ss.zzz UTC" or "yyyy-MM-dd HH:mm:ss", a date that exists from 1970 on, hours
 * 0..23, minutes and seconds 0..59. Any other text gives false and is kept as it is.
 */
bool stampForm(QStringView text, std::uint32_t &form, qint64 &ms)
{
    const FormedTime time = parseFormedTime(text);
    if (time.ms < 0) // before 1970, or not a time at all (NoReceptionTime)
        return false;
    ms = time.ms;
    form = time.form == TimeForm::Seconds ? SecondsForm : FullForm;
    return true;
}

/** The text of a time in ms (0 and on) in one of the two forms stampForm takes. */
QString stampText(qint64 ms, std::uint32_t form)
{
    char text[FullFormLength];
    const int length = form == SecondsForm ? writeReceptionTimeSeconds(ms, text) : writeReceptionTimeText(ms, text);
    return QString::fromLatin1(text, length);
}

} // namespace

RecordStore::RecordStore()
{
    m_stampEnds.push_back(0);
}

RecordStore::~RecordStore() = default;

void RecordStore::clear()
{
    // The frames stay: the dump still shows those of earlier loads. Records start again after them.
    m_base = m_total;
    m_count = 0;
    ++m_generation;
    m_roomInScratch = false;
}

void RecordStore::reset()
{
    // Swapping with an empty container is what frees its memory (clear() keeps the capacity).
    const auto release = [](auto &container) { std::remove_reference_t<decltype(container)>().swap(container); };
    release(m_chunks);
    m_supply.reset();
    m_total = 0;
    m_base = 0;
    m_count = 0;
    ++m_generation;

    release(m_longFrames);
    release(m_longBytes);
    release(m_scratch);
    m_roomInScratch = false;

    m_stations.reset();

    release(m_stampBytes);
    release(m_stampEnds);
    m_stampEnds.push_back(0);
    release(m_lastStamp);
    m_lastStampChars = {};
    m_lastStampRef = NoStamp;
    m_lastStampMs = 0;
}

std::uint8_t *RecordStore::slot(qint64 id) const
{
    const auto i = static_cast<std::size_t>(id);
    return static_cast<std::uint8_t *>(m_chunks[i >> ChunkShift].block.get()) + (i & (ChunkSize - 1)) * SlotBytes;
}

std::uint32_t *RecordStore::stampRef(qint64 id) const
{
    const auto i = static_cast<std::size_t>(id);
    auto *base = static_cast<std::uint8_t *>(m_chunks[i >> ChunkShift].block.get()) + StampsOffset;
    return reinterpret_cast<std::uint32_t *>(base) + (i & (ChunkSize - 1));
}

qint64 *RecordStore::timeMs(qint64 id) const
{
    const auto i = static_cast<std::size_t>(id);
    auto *base = static_cast<std::uint8_t *>(m_chunks[i >> ChunkShift].block.get()) + TimesOffset;
    return reinterpret_cast<qint64 *>(base) + (i & (ChunkSize - 1));
}

void RecordStore::ensureChunk()
{
    if (static_cast<std::size_t>(m_total >> ChunkShift) < m_chunks.size())
        return;
    m_chunks.push_back(Chunk { m_supply.take() });
}

void RecordStore::expectFrames(qint64 frames)
{
    // Chunks beyond the one being filled.
    const qint64 last = m_total + std::max<qint64>(frames, 0) - 1;
    const qint64 have = static_cast<qint64>(m_chunks.size());
    m_supply.expect(frames > 0 ? static_cast<std::size_t>(std::max<qint64>((last >> ChunkShift) + 1 - have, 0)) : 0);
}

std::span<std::uint8_t> RecordStore::frameRoom(qsizetype maxLength)
{
    const auto length = static_cast<std::size_t>(std::max<qsizetype>(maxLength, 0));
    ensureChunk();
    m_roomInScratch = maxLength > SlotRoom;
    if (!m_roomInScratch)
        return { slot(m_total), length };
    m_scratch.resize(length);
    return m_scratch;
}

qsizetype RecordStore::takeRoom(qsizetype length)
{
    ensureChunk();
    length = std::clamp<qsizetype>(length, 0, SlotRoom);
    if (length > FrameLayout::FrameLength) {
        // The frame runs on into the next slot (or the chunk's spare one): keep it whole beside the slots.
        const std::uint8_t *s = slot(m_total);
        m_longFrames.push_back(LongFrameBytes { m_total, m_longBytes.size(), static_cast<std::size_t>(length) });
        m_longBytes.append(reinterpret_cast<const char *>(s), static_cast<std::size_t>(length));
    }
    return length;
}

int RecordStore::commitFrame(qsizetype length, const FrameTime &receivedAt)
{
    if (m_roomInScratch) {
        m_roomInScratch = false;
        return append(QByteArrayView(m_scratch.data(), std::clamp<qsizetype>(length, 0, qsizetype(m_scratch.size()))),
            receivedAt);
    }
    length = takeRoom(length);
    setStamp(m_total, receivedAt);
    return finishAppend(length);
}

void RecordStore::writeFrame(QByteArrayView frame)
{
    ensureChunk();
    m_roomInScratch = false;
    const qsizetype length = frame.size();
    std::uint8_t *s = slot(m_total);
    const auto kept = static_cast<std::size_t>(std::min<qsizetype>(length, FrameLayout::FrameLength));
    if (kept != 0)
        std::memcpy(s, frame.data(), kept);
    if (length > FrameLayout::FrameLength) {
        m_longFrames.push_back(LongFrameBytes { m_total, m_longBytes.size(), static_cast<std::size_t>(length) });
        m_longBytes.append(frame.data(), static_cast<std::size_t>(length));
    }
}

int RecordStore::append(QByteArrayView frame, const FrameTime &receivedAt)
{
    writeFrame(frame);
    setStamp(m_total, receivedAt);
    return finishAppend(frame.size());
}

int RecordStore::finishAppend(qsizetype length)
{
    std::uint8_t *s = slot(m_total);
    if (length >= FrameLayout::FrameLength) {
        std::memset(s + FrameLayout::FrameLength, 0, LengthByte - FrameLayout::FrameLength);
        s[LengthByte] = length == FrameLayout::FrameLength ? static_cast<std::uint8_t>(length) : LongFrame;
    } else {
        std::memset(s + length, 0, LengthByte - static_cast<std::size_t>(length));
        s[LengthByte] = static_cast<std::uint8_t>(length);
        ++m_chunks[static_cast<std::size_t>(m_total >> ChunkShift)].shortFrames;
    }
    ++m_total;
    return ++m_count;
}

QByteArrayView RecordStore::frameBytes(qint64 id) const
{
    if (id < 0 || id >= m_total)
        return {};
    const std::uint8_t *s = slot(id);
    if (s[LengthByte] != LongFrame)
        return QByteArrayView(s, s[LengthByte]);
    const auto found = std::lower_bound(
        m_longFrames.begin(), m_longFrames.end(), id, [](const LongFrameBytes &f, qint64 key) { return f.id < key; });
    Q_ASSERT(found != m_longFrames.end() && found->id == id);
    return QByteArrayView(m_longBytes.data() + found->offset, static_cast<qsizetype>(found->length));
}

QByteArrayView RecordStore::frame(int index) const
{
    return holds(index) ? frameBytes(frameId(index)) : QByteArrayView();
}

QByteArrayView RecordStore::fieldBytes(int index) const
{
    const std::uint8_t *s = slot(frameId(index));
    const std::uint8_t code = s[LengthByte];
    return QByteArrayView(s, code == LongFrame ? FrameLayout::FrameLength : code);
}

double RecordStore::value(int index, int channel) const
{
    return holds(index) ? FrameLayout::channelValue(fieldBytes(index), channel) : 0;
}

FrameLayout::RawFields RecordStore::rawFields(int index) const
{
    FrameLayout::RawFields raw {};
    if (holds(index))
        FrameLayout::readRawFields(fieldBytes(index), raw);
    return raw;
}

std::array<double, ChannelCount> RecordStore::values(int index) const
{
    std::array<double, ChannelCount> values {};
    if (holds(index)) {
        FrameLayout::RawFields raw;
        FrameLayout::readRawFields(fieldBytes(index), raw);
        FrameLayout::recordValues(raw, values);
    }
    return values;
}

void RecordStore::channelValues(int channel, int fromRow, int toRow, double *out) const
{
    double *const outs[] = { out };
    channelValues(std::span(&channel, 1), fromRow, toRow, outs);
}

template <typename T, typename ReadRun, typename ReadOne>
void RecordStore::readColumns(
    std::size_t columns, int fromRow, int toRow, std::span<T *const> out, ReadRun &&readRun, ReadOne &&readOne) const
{
    Q_ASSERT(out.size() >= columns);
    if (toRow < fromRow)
        return;
    // Rows before 1 and after recordCount() belong to the zeroed record.
    const int first = std::max(fromRow, 1);
    const int last = std::min(toRow, m_count);
    const auto zero = [&](int from, int to) {
        for (std::size_t k = 0; k < columns; ++k) {
            if (from <= to)
                std::fill(out[k] + (from - fromRow), out[k] + (to - fromRow) + 1, T {});
        }
    };
    zero(fromRow, std::min(toRow, first - 1));
    // Rows from..to of the store into their places in out.
    const auto readRange = [&](int from, int to) {
        std::vector<T *> outs(columns);
        const auto run = [&](int row, int rows) {
            for (std::size_t k = 0; k < columns; ++k)
                outs[k] = out[k] + (row - fromRow);
            readRun(slot(frameId(row)), SlotBytes, rows, std::span<T *const>(outs));
        };
        // Every channel is read in the same pass over the slots, so each frame is fetched from memory once.
        for (int row = from; row <= to;) {
            const auto id = static_cast<std::size_t>(frameId(row));
            const int inChunk = std::min(to - row + 1, ChunkSize - static_cast<int>(id & (ChunkSize - 1)));
            if (m_chunks[id >> ChunkShift].shortFrames == 0) {
                run(row, inChunk);
            } else {
                // Fields cut by the end of a short frame read as the bits that remain: those frames take
                // the careful read, runs of whole frames between them the fast one.
                const int end = row + inChunk;
                for (int r = row; r < end;) {
                    int whole = r;
                    while (whole < end && slot(frameId(whole))[LengthByte] >= FrameLayout::FrameLength)
                        ++whole;
                    if (whole > r)
                        run(r, whole - r);
                    if (whole < end) {
                        for (std::size_t k = 0; k < columns; ++k)
                            out[k][whole - fromRow] = readOne(fieldBytes(whole), k);
                        ++whole;
                    }
                    r = whole;
                }
            }
            row += inChunk;
        }
    };
    // A long read waits on memory, one frame's cache line a row: a second core fetching the later half
    // at the same time nearly halves the wait (the chart's new trace, an export's column).
    if (last - first + 1 >= ParallelRows && std::thread::hardware_concurrency() > 1) {
        const int middle = first + (last - first + 1) / 2;
        std::optional<std::thread> other;
        try {
            other.emplace([&] { readRange(middle, last); });
        } catch (const std::system_error &) {
            other.reset(); // no thread to be had: this one reads it all
        }
        readRange(first, other ? middle - 1 : last);
        if (other)
            other->join();
    } else {
        readRange(first, last);
    }
    zero(std::max(fromRow, last + 1), toRow);
}

void RecordStore::channelValues(
    std::span<const int> channels, int fromRow, int toRow, std::span<double *const> out) const
{
    const FrameLayout::ColumnReader reader(channels);
    readColumns(
        channels.size(), fromRow, toRow, out,
        [&reader](const std::uint8_t *first, std::size_t stride, int rows, std::span<double *const> outs) {
            reader.read(first, stride, rows, outs);
        },
        [channels](QByteArrayView frame, std::size_t k) { return FrameLayout::channelValue(frame, channels[k]); });
}

void RecordStore::channelRaw(
    std::span<const int> channels, int fromRow, int toRow, std::span<std::uint16_t *const> out) const
{
    const FrameLayout::ColumnReader reader(channels);
    readColumns(
        channels.size(), fromRow, toRow, out,
        [&reader](const std::uint8_t *first, std::size_t stride, int rows, std::span<std::uint16_t *const> outs) {
            reader.readRaw(first, stride, rows, outs);
        },
        [channels](QByteArrayView frame, std::size_t k) { return FrameLayout::channelRaw(frame, channels[k]); });
}

double RecordStore::missionClock(int index) const
{
    return holds(index) ? static_cast<double>(FrameLayout::missionClock(fieldBytes(index))) : 0;
}

double RecordStore::sequence(int index) const
{
    return holds(index) ? static_cast<double>(FrameLayout::sequence(fieldBytes(index))) : 0;
}

quint8 RecordStore::opMode(int index) const
{
    return holds(index) ? FrameLayout::opMode(fieldBytes(index)) : 0;
}

QString RecordStore::receivedAt(int index) const
{
    if (!holds(index))
        return {};
    const qint64 id = frameId(index);
    const std::uint32_t ref = *stampRef(id);
    if (ref == FullForm || ref == SecondsForm)
        return stampText(*timeMs(id), ref);
    if (ref < FirstText || ref - FirstText + 1 >= m_stampEnds.size())
        return {};
    const std::uint64_t begin = m_stampEnds[ref - FirstText];
    const std::uint64_t end = m_stampEnds[ref - FirstText + 1];
    return QString::fromUtf8(m_stampBytes.data() + begin, static_cast<qsizetype>(end - begin));
}

QString RecordStore::pathText(int index) const
{
    return holds(index) ? FrameLayout::pathText(fieldBytes(index)) : QString();
}

qint64 RecordStore::receivedMs(int index) const
{
    return holds(index) ? *timeMs(frameId(index)) : NoReceptionTime;
}

bool RecordStore::receivedToTheSecond(int index) const
{
    return holds(index) && *stampRef(frameId(index)) == SecondsForm;
}

namespace {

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
    if (!holds(a) || !holds(b))
        return false;
    // A slot is the frame's first 125 bytes, zeros after a shorter frame, and its length byte: equal
    // slots are equal frames, but for two longer frames that may differ after their first 125 bytes.
    const std::uint8_t *x = slot(frameId(a));
    const std::uint8_t *y = slot(frameId(b));
    if (std::memcmp(x, y, SlotBytes) != 0)
        return false;
    return x[LengthByte] != LongFrame || frame(a) == frame(b);
}

std::uint64_t RecordStore::frameHash(int index) const
{
    if (!holds(index))
        return 0;
    const std::uint8_t *s = slot(frameId(index));
    if (s[LengthByte] != LongFrame)
        return mixWords(0x243F6A8885A308D3ull, s, SlotBytes);
    const QByteArrayView whole = frame(index);
    return mixWords(0x13198A2E03707344ull, reinterpret_cast<const unsigned char *>(whole.data()),
        static_cast<std::size_t>(whole.size()));
}

std::uint32_t RecordStore::internStamp(const QString &text)
{
    if (text.isEmpty())
        return NoStamp;
    // Consecutive records often share a text. A text a time gives back is remembered as its
    // characters (cheaper than holding on to the string), any other as the string.
    const qsizetype length = text.size();
    if (m_lastStampRef >= FirstText) {
        if (text == m_lastStamp)
            return m_lastStampRef;
    } else if (m_lastStampRef != NoStamp && length == (m_lastStampRef == FullForm ? FullFormLength : SecondsFormLength)
        && std::memcmp(text.constData(), m_lastStampChars.data(), static_cast<std::size_t>(length) * 2) == 0) {
        return m_lastStampRef;
    }
    if (stampForm(text, m_lastStampRef, m_lastStampMs)) {
        std::memcpy(m_lastStampChars.data(), text.constData(), static_cast<std::size_t>(length) * 2);
        m_lastStamp.clear();
        return m_lastStampRef;
    }
    m_lastStamp = text;

    // Reception times are nearly always ASCII: copy those characters straight into the pool and
    // convert only texts that need it.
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
    m_lastStampRef = FirstText + static_cast<std::uint32_t>(m_stampEnds.size() - 2);
    // Other forms of a time ("... UTC" without milliseconds, years before 1970) still name one.
    m_lastStampMs = parseReceptionTime(text);
    return m_lastStampRef;
}

void RecordStore::setStamp(qint64 id, const QString &text)
{
    const std::uint32_t ref = internStamp(text);
    *stampRef(id) = ref;
    *timeMs(id) = ref == NoStamp ? NoReceptionTime : m_lastStampMs;
}

void RecordStore::setStamp(qint64 id, const FrameTime &time)
{
    if (!time.isTime()) {
        setStamp(id, time.text());
        return;
    }
    *stampRef(id) = time.form() == TimeForm::Seconds ? SecondsForm : FullForm;
    *timeMs(id) = time.ms();
}

void RecordStore::setStation(int index, QStringView name)
{
    if (holds(index))
        m_stations.set(frameId(index), name);
}

QString RecordStore::station(int index) const
{
    return m_stations.name(stationRef(index));
}

std::size_t RecordStore::memoryUsage() const
{
    return (m_chunks.size() + m_supply.readyBlocks()) * ChunkBytes + m_chunks.capacity() * sizeof(Chunk)
        + m_longBytes.capacity() + m_longFrames.capacity() * sizeof(LongFrameBytes) + m_scratch.capacity()
        + m_stampBytes.capacity() + m_stampEnds.capacity() * sizeof(std::uint64_t) + m_stations.memoryUsage();
}
