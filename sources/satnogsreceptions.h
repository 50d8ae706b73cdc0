#pragma once
// The first pass of the SatNOGS reader: a file's or a stream's lines (or the DB API's objects) into
// Receptions, repeats removed, each kept frame held for a stream or its line's kind noted for a file.

#include "core/bulkmemory.h"
#include "core/recordstore.h"
#include "sources/backwardlines.h"
#include "sources/satnogsline.h"
#include "sources/satnogsreader.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class QIODevice;

// The forms of a line are in satnogsline.h. Lines end with LF, CR LF or a lone CR, in any mix, and
// text after the last line end is the last line. The lines are taken from the last to the first, so the
// newest line becomes the first record. A file is read twice: from its start, to count the lines
// and tell which are kept, then from its end, block by block, each kept line's frame turned from
// hex digits straight into the store's memory in the order the records take. A pipe, which cannot
// be read again, is read as a stream: each kept frame is held (125 bytes and its time) until it
// ends, and nothing else. The DB API's JSON answer is read as a stream too.

namespace SatnogsRead {

using namespace SatnogsLine;

constexpr qsizetype EventsEvery = 100;
constexpr qsizetype ProgressEvery = 1 << 16;
constexpr qint64 ReadBlock = SatnogsReadBlock;

/**
 * Numbers for the station fields of a file, 0 for none. Called for every line, so a name seen before
 * is found in a small table indexed by a quick mix of its bytes before any hash map is asked.
 */
class StationNumbers
{
public:
    std::uint32_t of(QByteArrayView field)
    {
        if (field.isEmpty())
            return 0;
        const std::string_view key(field.data(), static_cast<std::size_t>(field.size()));
        const std::size_t edge = std::min<std::size_t>(key.size(), 8);
        std::uint64_t head = 0;
        std::uint64_t tail = 0;
        std::memcpy(&head, key.data(), edge);
        std::memcpy(&tail, key.data() + key.size() - edge, edge);
        const std::uint64_t mix = (head * 0x9E3779B97F4A7C15ull) ^ (tail * 0xC2B2AE3D27D4EB4Full) ^ key.size();
        std::uint32_t &cached = m_recent[static_cast<std::size_t>(mix >> 56)];
        if (cached != 0 && m_keys[cached] == key)
            return cached;
        const auto known = m_numbers.find(key);
        if (known != m_numbers.end())
            return cached = known->second;
        const auto number = static_cast<std::uint32_t>(m_names.size());
        m_names.push_back(QString::fromUtf8(field));
        m_keys.emplace_back(key);
        m_numbers.emplace(key, number);
        return cached = number;
    }
    const QString &name(std::uint32_t number) const { return m_names[number]; }

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view> {}(text); }
    };
    std::vector<QString> m_names { QString() };
    std::vector<std::string> m_keys { std::string() }; // the fields as written, by number
    std::unordered_map<std::string, std::uint32_t, Hash, std::equal_to<>> m_numbers;
    std::array<std::uint32_t, 256> m_recent {}; // numbers by the mix of their field's bytes
};

/** Sets the stations of decoded records, each station's name handed to the store once. */
class StationSetter
{
public:
    explicit StationSetter(RecordStore &store)
        : m_store(store)
    { }

    void set(int record, std::uint32_t number, const StationNumbers &stations)
    {
        if (number == 0)
            return;
        if (number >= m_refs.size())
            m_refs.resize(number + 1, Unknown);
        std::uint32_t &ref = m_refs[number];
        if (ref == Unknown)
            ref = m_store.stationNumber(stations.name(number));
        m_store.setStationRef(record, ref);
    }

private:
    static constexpr std::uint32_t Unknown = ~std::uint32_t { 0 };
    RecordStore &m_store;
    std::vector<std::uint32_t> m_refs; // the store's number of each station number
};

/** A kept frame waiting for the end of the file. */
struct HeldFrame {
    qsizetype index; ///< of its line among the kept lines
    std::uint32_t station; ///< the station field's number (StationNumbers), 0 for none
    std::uint8_t frameLength;
    Stamp stamp;
    char frame[FrameBytes];
};

/** What the first reading of a file found a line to be, for reading it again from its end. */
enum class LineKind : std::uint8_t {
    Repeat, ///< repeats the line kept before it
    Kept, ///< kept, but carries no frame
    KeptFrame, ///< kept, with a frame to decode
};

/**
 * The receptions of one file in file order, duplicates removed. A stream's kept frames are held in
 * fixed-size chunks until it ends; for a device that can be read again, only what each line is
 * gets noted, and its frames are taken from the text on the second reading.
 */
class Receptions
{
public:
    /** Hold the frames (the default), or note the kind of every line instead. */
    void setHolding(bool holding) { m_holding = holding; }
    bool holding() const { return m_holding; }

    void addLine(QByteArrayView line)
    {
        parseLine(line, m_scratch, m_holding ? m_scratch.frame : nullptr);
        add(line, m_scratch);
    }

    /** A line over the length limit: no frame; its first characters are its time. */
    void addLongLine(QByteArrayView head, const QByteArray &hash, qint64 length)
    {
        ++m_lines;
        ++m_withoutFrame;
        const bool repeat = m_filter.repeatsLong(hash, length);
        note(repeat ? LineKind::Repeat : LineKind::Kept);
        if (repeat)
            return;
        m_filter.rememberLong(hash, length);
        Reception r;
        fallbackStamp(head, r);
        keep(r);
    }

    /** A JSON object's "timestamp" and "frame" (empty when missing or not a text). */
    void addObject(const QByteArray &timestamp, const QByteArray &frameText, const QByteArray &observer)
    {
        Reception &r = m_scratch;
        r.hasFrame = hexFieldFrame(frameText, r.frame);
        r.frameLength = FrameBytes;
        r.timeMs = parseFieldTime(timestamp);
        if (r.timeMs == NoReceptionTime)
            fallbackStamp(timestamp, r);
        // Objects always name their station: equal time and frame are one reception.
        r.keyed = true;
        r.time = timestamp;
        r.frameText = frameText;
        r.station = QByteArrayView(observer).trimmed();
        add({}, r);
    }

    qsizetype lines() const { return m_lines; }
    qsizetype kept() const { return m_kept; }
    qsizetype withoutFrame() const { return m_withoutFrame; }
    qsizetype heldCount() const { return m_held; }
    /** The station names of the held frames, by their numbers. */
    const StationNumbers &stations() const { return m_stations; }
    /** The kind of every line, in file order (when not holding). */
    const std::vector<LineKind> &lineKinds() const { return m_lineKinds; }
    const HeldFrame &held(qsizetype i) const
    {
        const Place place = placeOf(i);
        return chunk(place.chunk)[place.offset];
    }
    /** The time of the first kept line (the store's current time once the load is done). */
    const Stamp &firstStamp() const { return m_firstStamp; }

private:
    // Chunks grow from 64 frames to 8192 (1.3 MB) and stay at that size: a short file costs
    // little, a long one gets its memory in large pre-faulted blocks that never move.
    static constexpr qsizetype FirstChunk = 64;
    static constexpr int Doublings = 7; // FirstChunk << Doublings is the largest chunk
    static constexpr qsizetype LargestChunk = FirstChunk << Doublings;
    static constexpr qsizetype GrowingFrames = FirstChunk * ((qsizetype(1) << (Doublings + 1)) - 1);

    struct Place {
        qsizetype chunk;
        qsizetype offset;
    };

    static Place placeOf(qsizetype i)
    {
        if (i >= GrowingFrames)
            return { Doublings + 1 + (i - GrowingFrames) / LargestChunk, (i - GrowingFrames) % LargestChunk };
        const int c = static_cast<int>(std::bit_width(static_cast<std::size_t>(i / FirstChunk + 1))) - 1;
        return { c, i - FirstChunk * ((qsizetype(1) << c) - 1) };
    }

    static qsizetype chunkLength(qsizetype c) { return FirstChunk << std::min<qsizetype>(c, Doublings); }

    void add(QByteArrayView line, const Reception &r)
    {
        ++m_lines;
        if (!r.hasFrame)
            ++m_withoutFrame;
        const bool repeat = m_filter.repeats(line, r);
        note(repeat ? LineKind::Repeat : r.hasFrame ? LineKind::KeptFrame : LineKind::Kept);
        if (repeat)
            return;
        m_filter.remember(line, r);
        keep(r);
    }

    void note(LineKind kind)
    {
        if (!m_holding)
            m_lineKinds.push_back(kind);
    }

    void keep(const Reception &r)
    {
        const qsizetype index = m_kept++;
        if (index == 0)
            m_firstStamp = Stamp::of(r);
        if (!r.hasFrame || !m_holding)
            return;
        const Place place = placeOf(m_held);
        if (place.offset == 0) // pages in place at once: cheaper than a fault per page
            m_chunks.push_back(
                BulkMemory::allocate(sizeof(HeldFrame) * static_cast<std::size_t>(chunkLength(place.chunk))));
        HeldFrame &h = chunk(place.chunk)[place.offset];
        ++m_held;
        h.index = index;
        h.station = m_stations.of(r.station);
        h.frameLength = static_cast<std::uint8_t>(r.frameLength);
        h.stamp = Stamp::of(r);
        std::memcpy(h.frame, r.frame, static_cast<std::size_t>(r.frameLength));
    }

    HeldFrame *chunk(qsizetype c) const
    {
        return static_cast<HeldFrame *>(m_chunks[static_cast<std::size_t>(c)].get());
    }

    Reception m_scratch;
    RepeatFilter m_filter;
    qsizetype m_lines = 0;
    qsizetype m_kept = 0;
    qsizetype m_withoutFrame = 0;
    qsizetype m_held = 0;
    Stamp m_firstStamp;
    std::vector<BulkMemory::Block> m_chunks;
    bool m_holding = true;
    std::vector<LineKind> m_lineKinds;
    StationNumbers m_stations;
};

/**
 * Reads the whole device into receptions; the form decided by the first bytes when asked to. The
 * frames of lines are held only when the device cannot be read again; text is where the lines lie.
 */
QString readReceptions(QIODevice &device, SatnogsForm form, Receptions &receptions, ReadResult &result, TextSpan &text);

} // namespace SatnogsRead
