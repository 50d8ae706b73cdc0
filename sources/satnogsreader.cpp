#include "sources/satnogsreader.h"

#include "core/bulkmemory.h"
#include "core/filenames.h"
#include "core/framedecoder.h"
#include "sources/backwardlines.h"
#include "sources/jsonarraysplitter.h"
#include "sources/lineends.h"
#include "sources/satnogsline.h"

#include <QCryptographicHash>
#include <QFile>
#include <QIODevice>
#include <QScopeGuard>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

// The forms of a line are in satnogsline.h. Lines end with LF, CR LF or a lone CR, in any mix, and
// text after the last line end is the last line. The lines are taken from the last to the first, so the
// newest line becomes the first record. A file is read twice: from its start, to count the lines
// and tell which are kept, then from its end, block by block, each kept line's frame turned from
// hex digits straight into the store's memory in the order the records take. A pipe, which cannot
// be read again, is read as a stream: each kept frame is held (125 bytes and its time) until it
// ends, and nothing else. The DB API's JSON answer is read as a stream too.

namespace {

using namespace SatnogsLine;

constexpr qsizetype EventsEvery = 100;
constexpr qsizetype ProgressEvery = 1 << 16;
constexpr qint64 ReadBlock = SatnogsReadBlock;
constexpr qint64 PipeBlock = 64 << 10;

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

/** Cuts a stream of bytes into lines; a line longer than the limit is hashed as it passes, not held. */
class LineSplitter
{
public:
    explicit LineSplitter(Receptions &receptions)
        : m_receptions(receptions)
    { }

    void feed(const char *p, qsizetype n)
    {
        const char *const end = p + n;
        if (m_afterCr && p < end) {
            // The LF of a CR LF split between two blocks ends no further line.
            m_afterCr = false;
            if (*p == '\n')
                ++p;
        }
        m_lineEnds.reset();
        while (p < end) {
            const char *const stop = m_lineEnds.next(p, end);
            const bool carried = m_long || !m_carry.isEmpty();
            if (stop == end || carried)
                append(p, stop - p);
            if (stop == end)
                return;
            if (m_long)
                endLongLine();
            else if (carried)
                line(m_carry);
            else
                line(QByteArrayView(p, stop - p));
            m_carry.clear();
            p = stop + 1;
            if (*stop == '\r') {
                if (p == end)
                    m_afterCr = true;
                else if (*p == '\n')
                    ++p;
            }
        }
    }

    /** The end of the stream: text after the last line end is the last line. */
    void finish()
    {
        if (m_long)
            endLongLine();
        else if (!m_carry.isEmpty())
            line(m_carry);
        m_carry.clear();
        m_afterCr = false;
    }

private:
    void line(QByteArrayView text) { m_receptions.addLine(text); }

    void append(const char *p, qsizetype n)
    {
        if (!m_long && m_carry.size() + n <= SatnogsMaxLineLength) {
            m_carry.append(p, n);
            return;
        }
        if (!m_long) {
            m_long = true;
            m_head = QByteArray(m_carry.constData(), std::min(m_carry.size(), StampLength));
            m_hash.reset();
            m_hash.addData(m_carry);
            m_length = m_carry.size();
            m_carry.clear();
            m_carry.squeeze();
        }
        if (m_head.size() < StampLength)
            m_head.append(p, std::min(n, StampLength - m_head.size()));
        m_hash.addData(QByteArrayView(p, n));
        m_length += n;
    }

    void endLongLine()
    {
        m_receptions.addLongLine(m_head, m_hash.result(), m_length);
        m_long = false;
    }

    Receptions &m_receptions;
    QByteArray m_carry; // the start of a line whose end has not arrived yet
    bool m_long = false;
    QByteArray m_head;
    QCryptographicHash m_hash { QCryptographicHash::Md5 }; // tells two long lines apart without holding them
    qint64 m_length = 0;
    bool m_afterCr = false; // the last block ended with a CR: an LF starting the next one belongs to it
    LineEndFinder m_lineEnds;
};

/**
 * Reads the whole device into receptions; the form decided by the first bytes when asked to. The
 * frames of lines are held only when the device cannot be read again; text is where the lines lie.
 */
QString readReceptions(QIODevice &device, SatnogsForm form, Receptions &receptions, ReadResult &result, TextSpan &text)
{
    const qint64 origin = device.isSequential() ? 0 : device.pos();
    text.start = origin;
    LineSplitter lines(receptions);
    JsonArraySplitter json(SatnogsMaxObjectLength,
        [&receptions](const QByteArray &timestamp, const QByteArray &frame, const QByteArray &observer) {
            receptions.addObject(timestamp, frame, observer);
        });
    // A pipe holds 64 KiB at most; a file or buffer needs no block larger than what is left of it.
    const qint64 blockSize
        = device.isSequential() ? PipeBlock : std::clamp<qint64>(device.size() - device.pos() + 1, 1, ReadBlock);
    const auto block = std::make_unique_for_overwrite<char[]>(static_cast<std::size_t>(blockSize));
    QByteArray pending; // the first bytes, while the form is not known yet
    bool atStart = true;
    for (;;) {
        const qint64 got = device.read(block.get(), blockSize);
        if (got < 0) {
            result.readable = false;
            return device.errorString();
        }
        const bool atEnd = got == 0;
        result.bytes += got;
        QByteArrayView data(block.get(), got);
        if (atStart) {
            // Wait for the first byte that is not white space; a UTF-8 byte order mark is passed over.
            static constexpr QByteArrayView ByteOrderMark("\xEF\xBB\xBF");
            pending.append(data);
            QByteArrayView head(pending);
            const bool marked = head.startsWith(ByteOrderMark);
            if (marked)
                head = head.sliced(ByteOrderMark.size());
            else if (!atEnd && ByteOrderMark.startsWith(head))
                continue;
            const qsizetype first
                = std::find_if(head.begin(), head.end(), [](char c) { return !isJsonSpace(c); }) - head.begin();
            if (first == head.size() && !atEnd && pending.size() < SatnogsMaxLineLength)
                continue;
            if (form == SatnogsForm::Detect)
                form = first < head.size() && head[first] == '[' ? SatnogsForm::Json : SatnogsForm::Lines;
            atStart = false;
            receptions.setHolding(form == SatnogsForm::Json || device.isSequential());
            if (marked)
                text.start += ByteOrderMark.size();
            data = head;
        }
        if (form == SatnogsForm::Json) {
            if (!json.feed(data.data(), data.size()))
                return json.error();
        } else {
            lines.feed(data.data(), data.size());
        }
        if (!pending.isNull())
            pending = QByteArray();
        if (atEnd)
            break;
    }
    text.end = origin + result.bytes;
    if (form == SatnogsForm::Json) {
        if (!json.finish())
            return json.error();
        result.skipped = json.skipped();
    } else {
        lines.finish();
    }
    return {};
}

/**
 * The reports of the lines left while the kept lines get their turn from the last (index m - 1) to
 * the first (index 0): every hundredth line is reported as the lines left, and after each such
 * report the program is asked whether the load goes on; the progress follows every 65536 lines.
 */
class LinesLeft
{
public:
    LinesLeft(qsizetype kept, LoadReport &report)
        : m_kept(kept)
        , m_next(kept - 1)
        , m_report(report)
    { }

    /** Lines next..index get their turn. False once the program asks the load to stop. */
    bool reach(qsizetype index)
    {
        if (m_next < index)
            return true;
        for (qsizetype k = m_next - m_next % EventsEvery; k >= index; k -= EventsEvery) {
            m_report.linesLeft(k);
            if (!m_report.continueLoad())
                return false;
        }
        m_next = index - 1;
        if (m_kept - index - m_progress >= ProgressEvery) {
            m_progress = m_kept - index;
            m_report.progress(m_progress, m_kept);
        }
        return true;
    }

private:
    qsizetype m_kept;
    qsizetype m_next; // the highest line whose turn has not come yet
    qsizetype m_progress = 0;
    LoadReport &m_report;
};

/**
 * The reception time of the receptions decoded, made anew only when it differs from the one before:
 * most receptions of a file share theirs with the one before. At its end the load leaves the time
 * handed last for the next source (Telemetry::timeLeft), when it handed any.
 */
class StampHandover
{
public:
    explicit StampHandover(Telemetry &telemetry)
        : m_telemetry(telemetry)
    { }
    ~StampHandover()
    {
        if (m_known)
            m_telemetry.timeLeft = m_time;
    }
    Q_DISABLE_COPY_MOVE(StampHandover)

    void hand(const Stamp &stamp)
    {
        if (m_known && stamp == m_last)
            return;
        m_last = stamp;
        m_known = true;
        m_time = stamp.frameTime();
    }

    /** The same for a reception whose characters are read only when they differ from the last. */
    void hand(const Reception &r)
    {
        const Stamp unread = Stamp::unread(r);
        if (m_known && unread == m_last)
            return;
        m_last = unread;
        m_known = true;
        m_time = Stamp::of(r).frameTime();
    }

    /** The time of the reception handed last. */
    const FrameTime &time() const { return m_time; }

private:
    Telemetry &m_telemetry;
    Stamp m_last; // as handed in: read or unread, a hand() of the other kind never matches it by chance
    FrameTime m_time;
    bool m_known = false;
};

/** Hands the held frames to the decoder from the last line to the first, as the window expects. */
qsizetype decodeLastFirst(const Receptions &receptions, Telemetry &telemetry, LoadReport &report, bool &stopped)
{
    RecordStore &store = telemetry.store;
    const qsizetype m = receptions.kept();
    LinesLeft left(m, report);
    StampHandover stamps(telemetry);
    StationSetter stations(store);
    // The frames to come are known: the store prepares their memory ahead, and stops when this ends.
    store.expectFrames(receptions.heldCount());
    const auto expectNoMore = qScopeGuard([&store] { store.expectFrames(0); });
    for (qsizetype i = receptions.heldCount() - 1; i >= 0; --i) {
        const HeldFrame &held = receptions.held(i);
        if (!left.reach(held.index)) {
            stopped = true;
            return receptions.heldCount() - 1 - i;
        }
        stamps.hand(held.stamp);
        decodeFrame(telemetry, QByteArrayView(held.frame, held.frameLength), stamps.time());
        stations.set(store.recordCount(), held.station, receptions.stations());
    }
    if (!left.reach(0)) {
        stopped = true;
        return receptions.heldCount();
    }
    // Read from the last line to the first, the file's time is that of its first line.
    if (m > 0)
        stamps.hand(receptions.firstStamp());
    report.progress(m, m);
    return receptions.heldCount();
}

/**
 * Decodes the kept frames of a device's lines from the last line to the first, reading its text
 * again from the end: each frame's bytes go from the hex digits straight into the store's memory,
 * and the decoder sees the frames in the order the records must have. Returns the frames decoded;
 * error says why the text could not be read again to its start.
 */
qsizetype decodeFromEnd(QIODevice &device, TextSpan text, const Receptions &receptions, Telemetry &telemetry,
    LoadReport &report, bool &stopped, QString &error)
{
    RecordStore &store = telemetry.store;
    const std::vector<LineKind> &kinds = receptions.lineKinds();
    const qsizetype m = receptions.kept();
    LinesLeft left(m, report);
    BackwardLines lines(device, text, ReadBlock, SatnogsMaxLineLength);
    auto lineIndex = static_cast<qsizetype>(kinds.size());
    qsizetype keptIndex = m;
    qsizetype records = 0;
    Reception parsed;
    StationNumbers names;
    StationSetter stations(store);
    StampHandover stamps(telemetry);
    const QString changed = QStringLiteral("the file changed while it was read");
    // The frames to come are known: the store prepares their memory ahead, and stops when this ends.
    store.expectFrames(std::count(kinds.begin(), kinds.end(), LineKind::KeptFrame));
    const auto expectNoMore = qScopeGuard([&store] { store.expectFrames(0); });
    QByteArrayView line;
    while (lines.previous(line)) {
        if (lineIndex == 0) {
            error = changed;
            return records;
        }
        const LineKind kind = kinds[static_cast<std::size_t>(--lineIndex)];
        if (kind == LineKind::Repeat)
            continue;
        --keptIndex;
        if (kind != LineKind::KeptFrame)
            continue;
        if (!left.reach(keptIndex)) {
            stopped = true;
            return records;
        }
        const std::span<std::uint8_t> room = frameRoom(telemetry, FrameBytes);
        parseLine(line, parsed, reinterpret_cast<char *>(room.data()));
        if (!parsed.hasFrame) {
            error = changed;
            return records;
        }
        stamps.hand(parsed);
        decodeFrameInPlace(telemetry, parsed.frameLength, stamps.time());
        stations.set(store.recordCount(), names.of(parsed.station), names);
        ++records;
    }
    error = lines.error();
    if (error.isEmpty() && lineIndex != 0)
        error = changed;
    if (!error.isEmpty())
        return records;
    if (!left.reach(0)) {
        stopped = true;
        return records;
    }
    // Read from the last line to the first, the file's time is that of its first line.
    if (m > 0)
        stamps.hand(receptions.firstStamp());
    report.progress(m, m);
    return records;
}

/** Loads from the device, or, without one, counts the file as empty for the reason given. */
ReadResult load(QIODevice *device, const QString &openError, SatnogsForm form, Telemetry &telemetry, LoadReport &report)
{
    report.busyChanged(true);
    ReadResult result;
    Receptions receptions;
    TextSpan text;
    if (device != nullptr) {
        result.error = readReceptions(*device, form, receptions, result, text);
    } else {
        result.readable = false;
        result.error = openError;
    }
    if (result.ok()) {
        result.lines = receptions.lines();
        result.kept = receptions.kept();
        result.withoutFrame = receptions.withoutFrame();
    }
    // A file that fails counts as empty: the two count lines say 0 and nothing else is added.
    telemetry.dump.appendLine(QLatin1String("records from SatNOGS: ") + QString::number(result.lines));
    telemetry.dump.appendLine(QLatin1String("after removing duplicates: ") + QString::number(result.kept));
    bool stopped = false;
    if (result.ok() && receptions.holding()) {
        result.records = decodeLastFirst(receptions, telemetry, report, stopped);
    } else if (result.ok()) {
        result.records = decodeFromEnd(*device, text, receptions, telemetry, report, stopped, result.error);
        result.readable = result.ok();
    }

    report.busyChanged(false);
    if (!stopped)
        report.fileDone(RecordingKind::Satnogs);
    return result;
}

} // namespace

ReadResult readSatnogsDevice(QIODevice &device, Telemetry &telemetry, LoadReport &report, SatnogsForm form)
{
    return load(&device, {}, form, telemetry, report);
}

ReadResult readSatnogsCsv(const QString &path, Telemetry &telemetry, LoadReport &report)
{
    QFile file;
    const SatnogsForm form
        = path.endsWith(QLatin1StringView(".json"), Qt::CaseInsensitive) ? SatnogsForm::Json : SatnogsForm::Detect;
    // Opened under the name's exact bytes: a name that is not UTF-8 cannot pass through QFile's own open.
    const int fd = openFileForReading(path);
    if (fd < 0)
        return load(nullptr, qt_error_string(errno), form, telemetry, report);
    if (!file.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return load(nullptr, file.errorString(), form, telemetry, report);
    }
    // A file or a pipe ends; a device such as /dev/zero would be read for ever.
    struct stat status {
    };
    if (::fstat(file.handle(), &status) != 0 || !(S_ISREG(status.st_mode) || S_ISFIFO(status.st_mode)))
        return load(nullptr, QStringLiteral("not a file or a pipe"), form, telemetry, report);
    return load(&file, {}, form, telemetry, report);
}
