#include "sources/satnogsline.h"

#include "core/recordstore.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace SatnogsLine {

namespace {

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

} // namespace

bool hexFieldFrame(QByteArrayView field, char *frame)
{
    if (field.size() != HexLength)
        return false;
    if (frame == nullptr)
        return allHexDigits(field);
    return (hexBytes(field.data(), frame, FrameBytes) & 0x80) == 0;
}

void fallbackStamp(QByteArrayView text, Reception &out)
{
    out.stampLength = std::min(text.size(), StampLength);
    if (out.stampLength > 0) // an empty view may have no data pointer at all
        std::memcpy(out.stamp, text.data(), static_cast<std::size_t>(out.stampLength));
}

void parseLine(QByteArrayView line, Reception &out, char *frame)
{
    out.hasFrame = false;
    out.keyed = false;
    out.timeMs = NoReceptionTime;
    out.station = {};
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
    QByteArrayView other; // the last field that is neither frame nor time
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
        } else if (!hasTime && (out.timeMs = parseFieldTime(field)) != NoReceptionTime) {
            hasTime = true;
            out.time = field;
        } else if (const QByteArrayView trimmed = field.trimmed(); !trimmed.isEmpty()) {
            other = trimmed;
        }
        if (next == nullptr)
            break;
        pos = next + 1 - begin;
    }
    if (!hasTime)
        fallbackStamp(line, out);
    out.keyed = fields > 2 && hasTime && out.hasFrame;
    if (out.keyed)
        out.station = other;
}

Stamp Stamp::of(const Reception &r)
{
    qint64 ms = r.timeMs;
    if (ms == NoReceptionTime) {
        const FormedTime time = parseFormedTime(QLatin1StringView(r.stamp, r.stampLength));
        if (time.ms != NoReceptionTime && time.form == TimeForm::Seconds)
            ms = time.ms;
    }
    return made(r, ms);
}

Stamp Stamp::unread(const Reception &r)
{
    return made(r, r.timeMs);
}

Stamp Stamp::made(const Reception &r, qint64 ms)
{
    Stamp stamp;
    if (ms != NoReceptionTime) {
        stamp.m_length = IsTime;
        std::memcpy(stamp.m_bytes, &ms, sizeof ms);
    } else {
        stamp.m_length = static_cast<std::uint8_t>(r.stampLength);
        std::memcpy(stamp.m_bytes, r.stamp, static_cast<std::size_t>(r.stampLength));
    }
    return stamp;
}

FrameTime Stamp::frameTime() const
{
    if (m_length != IsTime)
        return FrameTime(QString::fromLatin1(m_bytes, m_length));
    qint64 ms = 0;
    std::memcpy(&ms, m_bytes, sizeof ms);
    // Whole seconds read back as the exports write them; a time with a fraction keeps its milliseconds.
    return FrameTime::at(ms, ms % 1000 == 0 ? TimeForm::Seconds : TimeForm::Full);
}

} // namespace SatnogsLine
