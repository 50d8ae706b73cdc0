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

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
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
// first record. The file is read as a stream: each kept frame is held (125 bytes and its time)
// until the file ends, and nothing else.

namespace {

constexpr qsizetype StampLength = 19;
constexpr qsizetype HexStart = 20;
constexpr qsizetype FrameBytes = FrameLayout::FrameLength;
constexpr qsizetype HexLength = 2 * FrameBytes;
constexpr qsizetype PositionalLineLength = HexStart + HexLength;
constexpr qsizetype EventsEvery = 100;
constexpr qsizetype ProgressEvery = 1 << 16;
constexpr qint64 ReadBlock = 1 << 20;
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

/** The frame of a 250-character text read by position; a pair that is not a hexadecimal number adds no byte. */
qsizetype positionalFrame(const char *hex, char *frame)
{
    qsizetype n = 0;
    for (qsizetype pair = 0; pair < FrameBytes; ++pair) {
        const std::uint8_t high = hexDigit(hex[2 * pair]);
        const std::uint8_t low = hexDigit(hex[2 * pair + 1]);
        frame[n] = static_cast<char>(high << 4 | low);
        n += ((high | low) & 0x80) == 0 ? 1 : 0; // a bad pair is overwritten by the next one
    }
    return n;
}

/** The frame of a field of 250 hexadecimal digits; false (and frame undefined) for any other field. */
bool hexFieldFrame(QByteArrayView field, char *frame)
{
    if (field.size() != HexLength)
        return false;
    std::uint8_t bad = 0;
    for (qsizetype pair = 0; pair < FrameBytes; ++pair) {
        const std::uint8_t high = hexDigit(field[2 * pair]);
        const std::uint8_t low = hexDigit(field[2 * pair + 1]);
        bad |= high | low;
        frame[pair] = static_cast<char>(high << 4 | low);
    }
    return (bad & 0x80) == 0;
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

/** Reads one line (without its line end). */
void parseLine(QByteArrayView line, Reception &out)
{
    out.hasFrame = false;
    out.keyed = false;
    if (line.size() == PositionalLineLength) {
        fallbackStamp(line, out);
        out.frameLength = positionalFrame(line.data() + HexStart, out.frame);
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
        if (!out.hasFrame && hexFieldFrame(field, out.frame)) {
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

/** The receptions of one file in file order, duplicates removed, frames held in fixed-size chunks. */
class Receptions
{
public:
    void addLine(QByteArrayView line)
    {
        parseLine(line, m_scratch);
        add(line, m_scratch);
    }

    /** A line over the length limit: no frame; its first characters are its time. */
    void addLongLine(QByteArrayView head, const QByteArray &hash, qint64 length)
    {
        ++m_lines;
        ++m_withoutFrame;
        if (m_filter.repeatsLong(hash, length))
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
        if (m_filter.repeats(line, r))
            return;
        m_filter.remember(line, r);
        keep(r);
    }

    void keep(const Reception &r)
    {
        const qsizetype index = m_kept++;
        if (index == 0)
            m_firstStamp = QString::fromLatin1(r.stamp, r.stampLength);
        if (!r.hasFrame)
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

/** Reads the whole device into receptions; the form decided by the first bytes when asked to. */
QString readReceptions(QIODevice &device, SatnogsForm form, Receptions &receptions, SatnogsLoad &result)
{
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
            if (head.startsWith(ByteOrderMark))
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
    if (form == SatnogsForm::Json) {
        if (!json.finish())
            return json.error();
    } else {
        lines.finish();
    }
    return {};
}

/** Hands the held frames to the decoder from the last line to the first, as the window expects. */
qsizetype decodeLastFirst(const Receptions &receptions, Telemetry &telemetry, LoadReport &report, bool &stopped)
{
    RecordStore &store = telemetry.store;
    const qsizetype m = receptions.kept();
    qsizetype next = m - 1; // the highest line whose turn has not come yet
    qsizetype reported = 0;
    // Lines next..index get their turn: every hundredth is reported as the lines left.
    // False once the program asks the load to stop (it is asked after each report of the lines left).
    auto reach = [&](qsizetype index) {
        if (next < index)
            return true;
        for (qsizetype k = next - next % EventsEvery; k >= index; k -= EventsEvery) {
            report.linesLeft(k);
            if (!report.continueLoad())
                return false;
        }
        next = index - 1;
        if (m - index - reported >= ProgressEvery) {
            reported = m - index;
            report.progress(reported, m);
        }
        return true;
    };

    QString stamp;
    for (qsizetype i = receptions.heldCount() - 1; i >= 0; --i) {
        const HeldFrame &held = receptions.held(i);
        if (!reach(held.index)) {
            stopped = true;
            return receptions.heldCount() - 1 - i;
        }
        const QLatin1StringView text(held.stamp, held.stampLength);
        if (stamp != text)
            stamp = text;
        store.setCurrentTimestamp(stamp);
        decodeFrame(telemetry, QByteArrayView(held.frame, held.frameLength), stamp);
    }
    if (!reach(0)) {
        stopped = true;
        return receptions.heldCount();
    }
    if (m > 0)
        store.setCurrentTimestamp(receptions.firstStamp());
    report.progress(m, m);
    return receptions.heldCount();
}

/** Loads from the device, or, without one, counts the file as empty for the reason given. */
SatnogsLoad load(
    QIODevice *device, const QString &openError, SatnogsForm form, Telemetry &telemetry, LoadReport &report)
{
    report.busyChanged(true);
    SatnogsLoad result;
    Receptions receptions;
    if (device != nullptr) {
        result.error = readReceptions(*device, form, receptions, result);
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
    if (result.ok())
        result.records = decodeLastFirst(receptions, telemetry, report, stopped);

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
