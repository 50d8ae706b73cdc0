#include "sources/satnogsreader.h"

#include "core/bulkmemory.h"
#include "core/framedecoder.h"
#include "core/receptiontime.h"

#include <QCryptographicHash>
#include <QFile>
#include <QIODevice>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QScopeGuard>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>

// SatNOGS has written its telemetry in several forms over the years; all of them load alike.
//
//   2021-03-04 05:06:07,A0B2...              the first exports: 19 characters of time, one
//                                            separator, the frame as 250 hex digits (either case)
//   timestamp|frame                          2017-2021: a header, then "time|HEX" lines, often CR LF
//   20170401T04:17:58Z,observer,A0B2...      before mid-2017: time, station, frame
//   2024-03-10 09:53:03|A0B2...||Station_22  today: time, frame, an empty field, the station
//   "2021-01-05 22:28:09","A0B2..."          any of them re-saved by a spreadsheet
//   [{"frame": "A0B2...", "timestamp": "2021-01-05T22:28:09Z", "observer": ...}, ...]
//                                            the DB API's answer saved as a file
//
// A line of exactly 270 characters is read by position, as the first exports were: its first 19
// characters are the reception time whatever they hold, and a pair of characters that is not a
// hexadecimal number adds no byte. Any other line is split into fields at "|" (or at "," when it
// holds no "|"), quotes around a field removed; the frame is the field of 250 hexadecimal digits,
// the time the field that reads as a date and time, written "yyyy-MM-dd HH:mm:ss". A line without
// such a time carries its first 19 characters, as a positional line does.
//
// Lines end with LF; one CR before the LF is dropped, and text after the last LF is the last line.
// Lines that repeat the line kept before them are one reception: lines with a station field when
// time and frame are equal (several stations report the same frame), other lines when they are
// equal as a whole. The lines are taken from the last to the first, so the newest line becomes the
// first record. A file is read twice: from its start, to count the lines and tell which are kept,
// then from its end, block by block, each kept line's frame turned from hex digits straight into
// the store's memory in the order the records take. A pipe, which cannot be read again, is read
// as a stream: each kept frame is held (125 bytes and its time) until it ends, and nothing else.

namespace {

constexpr qsizetype StampLength = 19;
constexpr qsizetype HexStart = 20;
constexpr qsizetype FrameBytes = FrameLayout::FrameLength;
constexpr qsizetype HexLength = 2 * FrameBytes;
constexpr qsizetype PositionalLineLength = HexStart + HexLength;
constexpr qsizetype EventsEvery = 100;
constexpr qsizetype ProgressEvery = 1 << 16;
constexpr qint64 ReadBlock = SatnogsReadBlock;
constexpr qint64 PipeBlock = 64 << 10;

/** Value of each byte as a hexadecimal digit, 0xFF for bytes that are not one. */
constexpr std::array<std::uint8_t, 256> HexDigits = [] {
    std::array<std::uint8_t, 256> t {};
    t.fill(0xFF);
    for (int c = '0'; c <= '9'; ++c)
        t[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - '0');
    for (int c = 'A'; c <= 'F'; ++c)
        t[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - 'A' + 10);
    for (int c = 'a'; c <= 'f'; ++c)
        t[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - 'a' + 10);
    return t;
}();

std::uint8_t hexDigit(char c)
{
    return HexDigits[static_cast<std::uint8_t>(c)];
}

/** Whether every byte of the text is a hexadecimal digit. */
bool allHexDigits(QByteArrayView text)
{
    // Eight bytes at a time: with the top bit of every byte set first, subtracting a value below
    // 0x80 borrows from no neighbour, and a byte's top bit then tells whether it was at least that value.
    constexpr std::uint64_t Ones = 0x0101010101010101;
    constexpr std::uint64_t Tops = 0x80 * Ones;
    const char *p = text.data();
    qsizetype left = text.size();
    for (; left >= 8; p += 8, left -= 8) {
        std::uint64_t w = 0;
        std::memcpy(&w, p, sizeof w);
        const std::uint64_t x = w | Tops;
        const std::uint64_t l = w | Tops | (0x20 * Ones); // letters folded to lower case
        const std::uint64_t digit = (x - 0x30 * Ones) & ~(x - 0x3A * Ones);
        const std::uint64_t letter = (l - 0x61 * Ones) & ~(l - 0x67 * Ones);
        if ((w & Tops) != 0 || ((digit | letter) & Tops) != Tops)
            return false;
    }
    std::uint8_t bad = 0;
    for (; left > 0; ++p, --left)
        bad |= hexDigit(*p);
    return (bad & 0x80) == 0;
}

/**
 * Turns the 2 * count hexadecimal digits at hex into count bytes at out. Returns the digits' table
 * values ORed together: bit 7 is set when any of them is not a digit (its pair's byte is then wrong).
 */
std::uint8_t hexBytes(const char *hex, char *out, qsizetype count)
{
    std::uint8_t bad = 0;
    qsizetype i = 0;
    // Eight bytes to a store: the frame goes to memory that is not in the cache yet, where one wide
    // store costs about what one byte does.
    for (; i + 8 <= count; i += 8) {
        std::uint64_t word = 0;
        for (int k = 0; k < 8; ++k) {
            const std::uint8_t high = hexDigit(hex[2 * (i + k)]);
            const std::uint8_t low = hexDigit(hex[2 * (i + k) + 1]);
            bad |= high | low;
            const int shift = std::endian::native == std::endian::little ? 8 * k : 56 - 8 * k;
            word |= std::uint64_t(static_cast<std::uint8_t>(high << 4 | low)) << shift;
        }
        std::memcpy(out + i, &word, sizeof word);
    }
    for (; i < count; ++i) {
        const std::uint8_t high = hexDigit(hex[2 * i]);
        const std::uint8_t low = hexDigit(hex[2 * i + 1]);
        bad |= high | low;
        out[i] = static_cast<char>(high << 4 | low);
    }
    return bad;
}

/** The frame of a 250-character text read by position; a pair that is not a hexadecimal number adds no byte. */
qsizetype positionalFrame(const char *hex, char *frame)
{
    if ((hexBytes(hex, frame, FrameBytes) & 0x80) == 0)
        return FrameBytes;
    qsizetype n = 0;
    for (qsizetype pair = 0; pair < FrameBytes; ++pair) {
        const std::uint8_t high = hexDigit(hex[2 * pair]);
        const std::uint8_t low = hexDigit(hex[2 * pair + 1]);
        frame[n] = static_cast<char>(high << 4 | low);
        n += ((high | low) & 0x80) == 0 ? 1 : 0; // a bad pair is overwritten by the next one
    }
    return n;
}

/**
 * The frame of a field of 250 hexadecimal digits; false (and frame undefined) for any other field.
 * Without a frame to write to, the field is only checked.
 */
bool hexFieldFrame(QByteArrayView field, char *frame)
{
    if (field.size() != HexLength)
        return false;
    if (frame == nullptr)
        return allHexDigits(field);
    return (hexBytes(field.data(), frame, FrameBytes) & 0x80) == 0;
}

/** Writes the field's time as "yyyy-MM-dd HH:mm:ss" to out (19 characters); false when it is none. */
bool normalizedTime(QByteArrayView field, char *out)
{
    TimeText::DateTime t;
    QByteArrayView rest;
    bool zulu = false; // the ISO forms end in "Z"
    if (field.size() >= 19 && (field[10] == ' ' || field[10] == 'T')) {
        if (!TimeText::readDateTime(field.data(), t, char16_t(field[10])))
            return false;
        rest = field.sliced(19);
        zulu = field[10] == 'T';
    } else if (field.size() >= 17 && field[8] == 'T' && field[11] == ':' && field[14] == ':') {
        const char *s = field.data();
        t.year = TimeText::digitsAt(s, 0, 4);
        t.month = TimeText::digitsAt(s, 4, 2);
        t.day = TimeText::digitsAt(s, 6, 2);
        t.hour = TimeText::digitsAt(s, 9, 2);
        t.minute = TimeText::digitsAt(s, 12, 2);
        t.second = TimeText::digitsAt(s, 15, 2);
        rest = field.sliced(17);
        zulu = true;
    } else {
        return false;
    }
    if (!rest.isEmpty() && rest[0] == '.') {
        qsizetype digits = 1;
        while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9')
            ++digits;
        if (digits == 1)
            return false;
        rest = rest.sliced(digits);
    }
    if (rest != (zulu ? QByteArrayView("Z") : QByteArrayView()) || t.year < 0 || !TimeText::isValid(t))
        return false;
    TimeText::writeDateTime(out, t, ' ');
    return true;
}

/** What the reader takes from one line (or JSON object). */
struct Reception {
    bool hasFrame = false;
    bool keyed = false; ///< repeats compare time and frame only (the line has a station field)
    QByteArrayView time; ///< the time field as written (keyed receptions)
    QByteArrayView frameText; ///< the frame field as written (keyed receptions)
    qsizetype stampLength = 0;
    qsizetype frameLength = 0;
    char stamp[StampLength];
    char frame[FrameBytes];
};

void fallbackStamp(QByteArrayView text, Reception &out)
{
    out.stampLength = std::min(text.size(), StampLength);
    if (out.stampLength > 0) // an empty view may have no data pointer at all
        std::memcpy(out.stamp, text.data(), static_cast<std::size_t>(out.stampLength));
}

/**
 * Reads one line (without its line end), its frame's bytes into frame (out.frame, or the store's
 * room for the next record). Without a frame to write to, the line is only taken apart: what it
 * holds, but not the bytes of its frame.
 */
void parseLine(QByteArrayView line, Reception &out, char *frame)
{
    out.hasFrame = false;
    out.keyed = false;
    if (line.size() == PositionalLineLength) {
        fallbackStamp(line, out);
        out.frameLength = frame ? positionalFrame(line.data() + HexStart, frame) : FrameBytes;
        out.hasFrame = true;
        return;
    }

    const char *const begin = line.data();
    const auto size = static_cast<std::size_t>(line.size());
    const char separator = size > 0 && std::memchr(begin, '|', size) ? '|' : ',';
    bool hasTime = false;
    int fields = 0;
    qsizetype pos = 0;
    for (;;) {
        QByteArrayView field;
        const char *next = nullptr; // the separator after the field
        if (pos < line.size() && line[pos] == '"') {
            const auto *close = static_cast<const char *>(
                std::memchr(begin + pos + 1, '"', static_cast<std::size_t>(line.size() - pos - 1)));
            if (close == nullptr) { // a quote that never closes: the rest of the line
                field = line.sliced(pos + 1);
            } else {
                field = QByteArrayView(begin + pos + 1, close - (begin + pos + 1));
                next = static_cast<const char *>(
                    std::memchr(close + 1, separator, static_cast<std::size_t>(begin + line.size() - close - 1)));
            }
        } else {
            next = static_cast<const char *>(
                std::memchr(begin + pos, separator, static_cast<std::size_t>(line.size() - pos)));
            field = QByteArrayView(begin + pos, (next ? next : begin + line.size()) - (begin + pos));
        }
        ++fields;
        if (!out.hasFrame && hexFieldFrame(field, frame)) {
            out.hasFrame = true;
            out.frameLength = FrameBytes;
            out.frameText = field;
        } else if (!hasTime && normalizedTime(field, out.stamp)) {
            hasTime = true;
            out.stampLength = StampLength;
            out.time = field;
        }
        if (next == nullptr)
            break;
        pos = next + 1 - begin;
    }
    if (!hasTime)
        fallbackStamp(line, out);
    out.keyed = fields > 2 && hasTime && out.hasFrame;
}

/** Tells a reception that repeats the one kept before it. */
class RepeatFilter
{
public:
    /** True when the line repeats the last remembered one. */
    bool repeats(QByteArrayView line, const Reception &r) const
    {
        if (!m_any || m_long)
            return false;
        if (r.keyed != m_keyed)
            return false;
        if (r.keyed)
            return r.time == QByteArrayView(m_time) && r.frameText == QByteArrayView(m_frame);
        return line == QByteArrayView(m_line);
    }
    void remember(QByteArrayView line, const Reception &r)
    {
        m_any = true;
        m_long = false;
        m_keyed = r.keyed;
        // Lines equal as a whole read alike, so a keyed line never equals an unkeyed one whole.
        if (r.keyed) {
            m_time.assign(r.time.data(), static_cast<std::size_t>(r.time.size()));
            m_frame.assign(r.frameText.data(), static_cast<std::size_t>(r.frameText.size()));
        } else {
            m_line.assign(line.data(), static_cast<std::size_t>(line.size()));
        }
    }
    /** The same for a line too long to hold, known by its length and a hash of its bytes. */
    bool repeatsLong(const QByteArray &hash, qint64 length) const
    {
        return m_any && m_long && m_hash == hash && m_length == length;
    }
    void rememberLong(const QByteArray &hash, qint64 length)
    {
        m_any = true;
        m_long = true;
        m_keyed = false;
        m_hash = hash;
        m_length = length;
    }

private:
    bool m_any = false;
    bool m_long = false;
    bool m_keyed = false;
    std::string m_line;
    std::string m_time;
    std::string m_frame;
    QByteArray m_hash;
    qint64 m_length = 0;
};

/** A kept frame waiting for the end of the file. */
struct HeldFrame {
    qsizetype index; ///< of its line among the kept lines
    std::uint8_t stampLength;
    std::uint8_t frameLength;
    char stamp[StampLength];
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
    void addObject(const QByteArray &timestamp, const QByteArray &frameText)
    {
        Reception &r = m_scratch;
        r.hasFrame = hexFieldFrame(frameText, r.frame);
        r.frameLength = FrameBytes;
        r.stampLength = normalizedTime(timestamp, r.stamp) ? StampLength : 0;
        if (r.stampLength == 0)
            fallbackStamp(timestamp, r);
        // Objects always name their station: equal time and frame are one reception.
        r.keyed = true;
        r.time = timestamp;
        r.frameText = frameText;
        add({}, r);
    }

    qsizetype lines() const { return m_lines; }
    qsizetype kept() const { return m_kept; }
    qsizetype withoutFrame() const { return m_withoutFrame; }
    qsizetype heldCount() const { return m_held; }
    /** The kind of every line, in file order (when not holding). */
    const std::vector<LineKind> &lineKinds() const { return m_lineKinds; }
    const HeldFrame &held(qsizetype i) const
    {
        const Place place = placeOf(i);
        return chunk(place.chunk)[place.offset];
    }
    QString firstStamp() const { return m_firstStamp; }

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
            m_firstStamp = QString::fromLatin1(r.stamp, r.stampLength);
        if (!r.hasFrame || !m_holding)
            return;
        const Place place = placeOf(m_held);
        if (place.offset == 0) // pages in place at once: cheaper than a fault per page
            m_chunks.push_back(
                BulkMemory::allocate(sizeof(HeldFrame) * static_cast<std::size_t>(chunkLength(place.chunk))));
        HeldFrame &h = chunk(place.chunk)[place.offset];
        ++m_held;
        h.index = index;
        h.stampLength = static_cast<std::uint8_t>(r.stampLength);
        h.frameLength = static_cast<std::uint8_t>(r.frameLength);
        std::memcpy(h.stamp, r.stamp, static_cast<std::size_t>(r.stampLength));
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
    QString m_firstStamp;
    std::vector<BulkMemory::Block> m_chunks;
    bool m_holding = true;
    std::vector<LineKind> m_lineKinds;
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
        while (p < end) {
            const auto *lf = static_cast<const char *>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
            const char *const stop = lf ? lf : end;
            const bool carried = m_long || !m_carry.isEmpty();
            if (lf == nullptr || carried)
                append(p, stop - p);
            if (lf == nullptr)
                return;
            if (m_long)
                endLongLine();
            else if (carried)
                line(m_carry);
            else
                line(QByteArrayView(p, lf - p));
            m_carry.clear();
            p = lf + 1;
        }
    }

    /** The end of the stream: text after the last LF is the last line. */
    void finish()
    {
        if (m_long)
            endLongLine();
        else if (!m_carry.isEmpty())
            line(m_carry);
        m_carry.clear();
    }

private:
    void line(QByteArrayView text)
    {
        if (!text.isEmpty() && text.back() == '\r')
            text.chop(1);
        m_receptions.addLine(text);
    }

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
};

bool isJsonSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

/**
 * Takes the DB API's answer apart as it streams past: "[", objects separated by ",", "]". Each
 * object's text is handed to Qt's JSON reader on its own, so memory stays at one object.
 */
class JsonArraySplitter
{
public:
    explicit JsonArraySplitter(Receptions &receptions)
        : m_receptions(receptions)
    { }

    /** Returns false once the text cannot be such an array (error() says why). */
    bool feed(const char *p, qsizetype n)
    {
        const char *const end = p + n;
        while (p < end && m_error.isEmpty()) {
            if (m_state == State::InObject) {
                p = scanObject(p, end);
                continue;
            }
            const char c = *p++;
            if (isJsonSpace(c))
                continue;
            switch (m_state) {
            case State::BeforeArray:
                if (c != '[')
                    return fail(QStringLiteral("not a JSON array of telemetry objects"));
                m_state = State::FirstElement;
                break;
            case State::FirstElement:
            case State::Element:
                if (c == ']' && m_state == State::FirstElement) {
                    m_state = State::AfterArray;
                } else if (c == '{') {
                    m_state = State::InObject;
                    m_object.truncate(0);
                    m_object.append('{');
                    m_depth = 1;
                    m_inString = false;
                    m_escape = false;
                } else {
                    return fail(QStringLiteral("element %1 of the JSON array is not an object").arg(m_elements + 1));
                }
                break;
            case State::AfterElement:
                if (c == ',')
                    m_state = State::Element;
                else if (c == ']')
                    m_state = State::AfterArray;
                else
                    return fail(QStringLiteral("JSON array broken after element %1").arg(m_elements));
                break;
            case State::AfterArray:
                return fail(QStringLiteral("text after the end of the JSON array"));
            case State::InObject:
                break;
            }
        }
        return m_error.isEmpty();
    }

    bool finish()
    {
        if (m_error.isEmpty() && m_state != State::AfterArray)
            fail(m_state == State::BeforeArray ? QStringLiteral("not a JSON array of telemetry objects")
                                               : QStringLiteral("the JSON array is not closed"));
        return m_error.isEmpty();
    }

    const QString &error() const { return m_error; }

private:
    enum class State { BeforeArray, FirstElement, Element, AfterElement, InObject, AfterArray };

    bool fail(const QString &error)
    {
        m_error = error;
        return false;
    }

    const char *scanObject(const char *p, const char *end)
    {
        const char *const start = p;
        bool closed = false;
        for (; p < end; ++p) {
            const char c = *p;
            if (m_inString) {
                if (m_escape)
                    m_escape = false;
                else if (c == '\\')
                    m_escape = true;
                else if (c == '"')
                    m_inString = false;
            } else if (c == '"') {
                m_inString = true;
            } else if (c == '{' || c == '[') {
                ++m_depth;
            } else if ((c == '}' || c == ']') && --m_depth == 0) {
                ++p;
                closed = true;
                break;
            }
        }
        if (m_object.size() + (p - start) > SatnogsMaxObjectLength) {
            fail(QStringLiteral("element %1 of the JSON array is longer than %2 bytes")
                     .arg(m_elements + 1)
                     .arg(SatnogsMaxObjectLength));
            return end;
        }
        m_object.append(start, p - start);
        if (closed)
            takeObject();
        return p;
    }

    void takeObject()
    {
        ++m_elements;
        m_state = State::AfterElement;
        QJsonParseError parsed {};
        const QJsonDocument document = QJsonDocument::fromJson(m_object, &parsed);
        if (parsed.error != QJsonParseError::NoError || !document.isObject()) {
            fail(QStringLiteral("element %1 of the JSON array is not a valid object (%2)")
                     .arg(m_elements)
                     .arg(parsed.errorString()));
            return;
        }
        const QJsonObject object = document.object();
        const QJsonValue timestamp = object.value(QLatin1StringView("timestamp"));
        const QJsonValue frame = object.value(QLatin1StringView("frame"));
        m_receptions.addObject(timestamp.isString() ? timestamp.toString().toLatin1() : QByteArray(),
            frame.isString() ? frame.toString().toLatin1() : QByteArray());
    }

    Receptions &m_receptions;
    State m_state = State::BeforeArray;
    QByteArray m_object;
    int m_depth = 0;
    bool m_inString = false;
    bool m_escape = false;
    qsizetype m_elements = 0;
    QString m_error;
};

/** Where the lines of a device lie: from after a byte order mark to the end read. */
struct TextSpan {
    qint64 start = 0;
    qint64 end = 0;
};

/**
 * Reads the whole device into receptions; the form decided by the first bytes when asked to. The
 * frames of lines are held only when the device cannot be read again; text is where the lines lie.
 */
QString readReceptions(QIODevice &device, SatnogsForm form, Receptions &receptions, SatnogsLoad &result, TextSpan &text)
{
    const qint64 origin = device.isSequential() ? 0 : device.pos();
    text.start = origin;
    LineSplitter lines(receptions);
    JsonArraySplitter json(receptions);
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
            m_reported = true;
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

    /** Whether lines left were reported (and so events may have run) since the last time asked. */
    bool reportedSinceAsked() { return std::exchange(m_reported, false); }

private:
    qsizetype m_kept;
    qsizetype m_next; // the highest line whose turn has not come yet
    qsizetype m_progress = 0;
    bool m_reported = false;
    LoadReport &m_report;
};

/** Hands the held frames to the decoder from the last line to the first, as the window expects. */
qsizetype decodeLastFirst(const Receptions &receptions, Telemetry &telemetry, LoadReport &report, bool &stopped)
{
    RecordStore &store = telemetry.store;
    const qsizetype m = receptions.kept();
    LinesLeft left(m, report);
    QString stamp;
    for (qsizetype i = receptions.heldCount() - 1; i >= 0; --i) {
        const HeldFrame &held = receptions.held(i);
        if (!left.reach(held.index)) {
            stopped = true;
            return receptions.heldCount() - 1 - i;
        }
        const QLatin1StringView text(held.stamp, held.stampLength);
        if (stamp != text)
            stamp = text;
        store.setCurrentTimestamp(stamp);
        decodeFrame(telemetry, QByteArrayView(held.frame, held.frameLength), stamp);
    }
    if (!left.reach(0)) {
        stopped = true;
        return receptions.heldCount();
    }
    if (m > 0)
        store.setCurrentTimestamp(receptions.firstStamp());
    report.progress(m, m);
    return receptions.heldCount();
}

/**
 * Hands out the lines of a text on a device that can be read again, from the last to the first,
 * reading the text from its end in large blocks. The lines are those LineSplitter cuts: the text
 * between two LFs, the text before the first LF, and the text after the last LF when there is any.
 * A line longer than the limit comes out empty; its bytes are not held.
 */
class BackwardLines
{
public:
    BackwardLines(QIODevice &device, TextSpan text)
        : m_device(device)
        , m_start(text.start)
        , m_pos(text.end)
    { }

    /** The line before the last one handed out (without its LF); false before the first line or on failure. */
    bool previous(QByteArrayView &line)
    {
        for (;;) {
            const char *const buffer = m_buffer.get();
            const auto *lf = m_have > 0
                ? static_cast<const char *>(::memrchr(buffer, '\n', static_cast<std::size_t>(m_have)))
                : nullptr;
            if (lf == nullptr && m_pos > m_start) {
                if (!readBack())
                    return false;
                continue;
            }
            const qsizetype begin = lf ? lf + 1 - buffer : 0;
            if (m_tooLong)
                line = {};
            else
                line = QByteArrayView(buffer + begin, m_have - begin);
            // The text after the last LF is a line only when there is some.
            const bool isLine = m_lineEnded || m_tooLong || m_have > begin;
            const bool first = lf == nullptr;
            m_have = first ? 0 : begin - 1;
            m_tooLong = false;
            if (first) {
                if (m_done)
                    return false;
                m_done = true;
            }
            m_lineEnded = true;
            if (isLine)
                return true;
            if (first)
                return false;
        }
    }

    /** Why the text could not be read to its start; empty when it could. */
    const QString &error() const { return m_error; }

private:
    /** Reads the block before the text held, which moves up behind it. */
    bool readBack()
    {
        if (!m_buffer)
            m_buffer = std::make_unique_for_overwrite<char[]>(static_cast<std::size_t>(Capacity));
        if (m_have > SatnogsMaxLineLength) { // no line this long is read for its frame
            m_tooLong = true;
            m_have = 0;
        }
        const qint64 block = std::min(ReadBlock, m_pos - m_start);
        char *const buffer = m_buffer.get();
        if (m_have > 0)
            std::memmove(buffer + block, buffer, static_cast<std::size_t>(m_have));
        m_pos -= block;
        if (!m_device.seek(m_pos))
            return fail(m_device.errorString());
        for (qint64 done = 0; done < block;) {
            const qint64 got = m_device.read(buffer + done, block - done);
            if (got < 0)
                return fail(m_device.errorString());
            if (got == 0)
                return fail(QStringLiteral("the file became shorter while it was read"));
            done += got;
        }
        m_have += block;
        return true;
    }

    bool fail(const QString &error)
    {
        m_error = error.isEmpty() ? QStringLiteral("the file could not be read again") : error;
        m_done = true;
        return false;
    }

    static constexpr qint64 Capacity = ReadBlock + SatnogsMaxLineLength;

    QIODevice &m_device;
    qint64 m_start;
    qint64 m_pos; // the text before m_pos is still to be read
    std::unique_ptr<char[]> m_buffer; // the text [m_pos, m_pos + m_have) not handed out yet
    qsizetype m_have = 0;
    bool m_lineEnded = false; // an LF follows the text held
    bool m_tooLong = false; // the line being gathered is over the limit and no longer held
    bool m_done = false;
    QString m_error;
};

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
    BackwardLines lines(device, text);
    auto lineIndex = static_cast<qsizetype>(kinds.size());
    qsizetype keptIndex = m;
    qsizetype records = 0;
    Reception parsed;
    char stamp[StampLength];
    qsizetype stampLength = -1; // of the reception time the store holds as current, -1 when not known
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
        if (left.reportedSinceAsked()) // a live frame may have set the current time meanwhile
            stampLength = -1;
        if (!line.isEmpty() && line.back() == '\r')
            line.chop(1);
        const std::span<std::uint8_t> room = frameRoom(telemetry, FrameBytes);
        parseLine(line, parsed, reinterpret_cast<char *>(room.data()));
        if (!parsed.hasFrame) {
            error = changed;
            return records;
        }
        if (parsed.stampLength != stampLength
            || std::memcmp(parsed.stamp, stamp, static_cast<std::size_t>(stampLength)) != 0) {
            stampLength = parsed.stampLength;
            std::memcpy(stamp, parsed.stamp, static_cast<std::size_t>(stampLength));
            store.setCurrentTimestamp(QLatin1StringView(stamp, stampLength));
        }
        decodeFrameInPlace(telemetry, parsed.frameLength);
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
    if (m > 0)
        store.setCurrentTimestamp(receptions.firstStamp());
    report.progress(m, m);
    return records;
}

/** Loads from the device, or, without one, counts the file as empty for the reason given. */
SatnogsLoad load(
    QIODevice *device, const QString &openError, SatnogsForm form, Telemetry &telemetry, LoadReport &report)
{
    report.busyChanged(true);
    SatnogsLoad result;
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

QString satnogsTimeText(QByteArrayView field)
{
    char text[StampLength];
    return normalizedTime(field, text) ? QString::fromLatin1(text, StampLength) : QString();
}

SatnogsLoad readSatnogsDevice(QIODevice &device, Telemetry &telemetry, LoadReport &report, SatnogsForm form)
{
    return load(&device, {}, form, telemetry, report);
}

SatnogsLoad readSatnogsCsv(const QString &path, Telemetry &telemetry, LoadReport &report)
{
    QFile file(path);
    const SatnogsForm form
        = path.endsWith(QLatin1StringView(".json"), Qt::CaseInsensitive) ? SatnogsForm::Json : SatnogsForm::Detect;
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return load(nullptr, file.errorString(), form, telemetry, report);
    // A file or a pipe ends; a device such as /dev/zero would be read for ever.
    struct stat status {
    };
    if (::fstat(file.handle(), &status) != 0 || !(S_ISREG(status.st_mode) || S_ISFIFO(status.st_mode)))
        return load(nullptr, QStringLiteral("not a file or a pipe"), form, telemetry, report);
    return load(&file, {}, form, telemetry, report);
}
