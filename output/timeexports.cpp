#include "output/timeexports.h"

#include "core/channelcatalogue.h"
#include "core/operatingmode.h"
#include "core/receptiontime.h"

#include <QIODevice>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

constexpr std::size_t FlushAbove = 1 << 20;

bool writeOut(QIODevice &device, std::string &buffer)
{
    const auto size = static_cast<qint64>(buffer.size());
    const bool ok = device.write(buffer.data(), size) == size;
    buffer.clear();
    return ok;
}

void appendInt(std::string &out, long long value)
{
    char text[24];
    const auto result = std::to_chars(text, text + sizeof text, value);
    out.append(text, result.ptr);
}

void appendJsonString(std::string &out, QStringView text)
{
    out += '"';
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'"' || u == u'\\') {
            out += '\\';
            out += static_cast<char>(u);
        } else if (u < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(u));
            out += escape;
        } else if (u < 0x80) {
            out += static_cast<char>(u);
        } else {
            out += QString(c).toStdString(); // UTF-8; the store's texts are Latin-1 or ASCII
        }
    }
    out += '"';
}

/** Caption keys of the JSON object, ready to append: "\"Battery #1 Temp\":". */
std::vector<std::string> jsonKeys()
{
    std::vector<std::string> keys;
    for (int ch = 0; ch < ChannelCount; ++ch) {
        std::string key;
        appendJsonString(key, ChannelCatalogue::caption(ch));
        key += ':';
        keys.push_back(std::move(key));
    }
    return keys;
}

/** Escapes spaces, commas and "=" (tag keys, tag values and field keys). */
std::string influxEscaped(QStringView text, bool tagValue)
{
    std::string out;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u' ' || u == u',' || u == u'=' || (tagValue && u == u'\\')) {
            out += '\\';
            out += static_cast<char>(u);
        } else if (u < 0x20 || u == 0x7F) {
            out += '?';
        } else if (u < 0x80) {
            out += static_cast<char>(u);
        } else {
            out += QString(c).toStdString();
        }
    }
    return out;
}

/** The text of a warning level: its name, or its number outside 0..3. */
std::string warningText(int channel, double value)
{
    return ChannelCatalogue::valueText(channel, value).toStdString();
}

} // namespace

bool appendDecimal(std::string &out, double value)
{
    if (!std::isfinite(value))
        return false;
    if (value == 0) {
        out += "0.0"; // never "-0.0"
        return true;
    }
    static constexpr double Pow10[] = { 1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10 };
    constexpr int Significant = 7;
    const double magnitude = std::abs(value);
    if (magnitude < 1e-4 || magnitude >= 1e7) {
        // Rare here: the shortest scientific text of the nearest single-precision number.
        const auto single = static_cast<float>(value);
        if (!std::isfinite(single))
            return false;
        char text[32];
        const auto result = std::to_chars(text, text + sizeof text, single, std::chars_format::scientific);
        const std::string_view written(text, static_cast<std::size_t>(result.ptr - text));
        const std::size_t e = written.find('e');
        out.append(written.substr(0, e));
        if (written.substr(0, e).find('.') == std::string_view::npos)
            out += ".0";
        out.append(written.substr(e));
        return true;
    }
    // Seven significant digits as a whole number scaled by 10^decimals, written digit by digit.
    int integerDigits = 0;
    while (integerDigits < Significant && magnitude >= Pow10[integerDigits])
        ++integerDigits;
    int decimals = Significant - integerDigits;
    if (integerDigits == 0) {
        for (int zeros = 1; zeros <= 3 && magnitude < 1 / Pow10[zeros]; ++zeros)
            ++decimals;
    }
    // At most 10^7 after rounding, so 32 bits hold it and the divisions by 10 stay cheap.
    auto scaled = static_cast<std::uint32_t>(magnitude * Pow10[decimals] + 0.5);
    char digits[16]; // least significant first
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + scaled % 10);
        scaled /= 10;
    } while (scaled != 0);
    while (count <= decimals)
        digits[count++] = '0';
    int dropped = 0; // trailing zeros of the fraction, one digit always stays
    while (dropped < decimals - 1 && digits[dropped] == '0')
        ++dropped;
    char text[32];
    char *p = text;
    if (value < 0)
        *p++ = '-';
    for (int i = count - 1; i >= decimals; --i)
        *p++ = digits[i];
    *p++ = '.';
    if (decimals == 0)
        *p++ = '0';
    for (int i = decimals - 1; i >= dropped; --i)
        *p++ = digits[i];
    out.append(text, static_cast<std::size_t>(p - text));
    return true;
}

bool writePassList(QIODevice &device, const std::vector<Pass> &passes)
{
    std::string out = "pass;start;end;frames;duplicates\r\n";
    char time[24];
    for (const Pass &p : passes) {
        appendInt(out, p.number);
        out += ';';
        out.append(time, static_cast<std::size_t>(writeReceptionTimeSeconds(p.startMs, time)));
        out += ';';
        out.append(time, static_cast<std::size_t>(writeReceptionTimeSeconds(p.endMs, time)));
        out += ';';
        appendInt(out, p.frames);
        out += ';';
        appendInt(out, p.duplicates);
        out += "\r\n";
        if (out.size() > FlushAbove && !writeOut(device, out))
            return false;
    }
    return writeOut(device, out);
}

bool writeJsonLines(QIODevice &device, const RecordStore &store)
{
    const std::vector<std::string> keys = jsonKeys();
    std::string out;
    out.reserve(FlushAbove + 8192);
    char time[24];
    const int count = store.recordCount();
    for (int row = 1; row <= count; ++row) {
        out += "{\"received\":";
        const int length = writeReceptionTimeIso(store.receivedMs(row), time);
        if (length > 0) {
            out += '"';
            out.append(time, static_cast<std::size_t>(length));
            out += '"';
        } else {
            out += "null";
        }
        out += ",\"mission_clock\":";
        appendInt(out, static_cast<long long>(store.missionClock(row)));
        out += ",\"sequence\":";
        appendInt(out, static_cast<long long>(store.sequence(row)));
        out += ",\"mode\":";
        const quint8 mode = store.opMode(row);
        if (const auto name = operatingModeName(mode))
            appendJsonString(out, *name);
        else
            appendInt(out, mode);
        out += ",\"path\":";
        appendJsonString(out, store.pathText(row));
        out += ",\"channels\":{";
        const std::array<double, ChannelCount> values = store.values(row);
        for (int ch = 0; ch < ChannelCount; ++ch) {
            if (ch > 0)
                out += ',';
            out += keys[static_cast<std::size_t>(ch)];
            switch (ChannelCatalogue::kind(ch)) {
            case ChannelKind::Analog:
                if (!appendDecimal(out, values[static_cast<std::size_t>(ch)]))
                    out += "null";
                break;
            case ChannelKind::Warning:
                out += '"';
                out += warningText(ch, values[static_cast<std::size_t>(ch)]);
                out += '"';
                break;
            case ChannelKind::Flag:
                out += values[static_cast<std::size_t>(ch)] != 0 ? "true" : "false";
                break;
            }
        }
        out += "}}\n";
        if (out.size() > FlushAbove && !writeOut(device, out))
            return false;
    }
    return writeOut(device, out);
}

InfluxResult writeInfluxLines(QIODevice &device, const RecordStore &store)
{
    // Nanoseconds in a signed 64-bit number reach from 1677-09-21 to 2262-04-11.
    constexpr qint64 MaxMs = std::numeric_limits<qint64>::max() / 1'000'000;
    std::vector<std::string> keys;
    for (int ch = 0; ch < ChannelCount; ++ch)
        keys.push_back(influxEscaped(ChannelCatalogue::caption(ch), false) + '=');

    InfluxResult result;
    std::string out;
    out.reserve(FlushAbove + 8192);
    const int count = store.recordCount();
    QString lastPath;
    std::string lastTag;
    for (int row = 1; row <= count; ++row) {
        const qint64 ms = store.receivedMs(row);
        if (ms == NoReceptionTime || ms > MaxMs || ms < -MaxMs) {
            ++result.skipped;
            continue;
        }
        // Consecutive records nearly always share their path.
        const QString path = store.pathText(row);
        if (row == 1 || path != lastPath) {
            lastPath = path;
            lastTag = influxEscaped(path, true);
        }
        out += "korvex7";
        if (!lastTag.empty()) {
            out += ",path=";
            out += lastTag;
        }
        out += ' ';
        const std::array<double, ChannelCount> values = store.values(row);
        bool first = true;
        for (int ch = 0; ch < ChannelCount; ++ch) {
            const double value = values[static_cast<std::size_t>(ch)];
            const ChannelKind kind = ChannelCatalogue::kind(ch);
            if (kind == ChannelKind::Analog && !std::isfinite(value))
                continue;
            if (!first)
                out += ',';
            first = false;
            out += keys[static_cast<std::size_t>(ch)];
            switch (kind) {
            case ChannelKind::Analog:
                appendDecimal(out, value);
                break;
            case ChannelKind::Warning:
                out += '"';
                out += warningText(ch, value);
                out += '"';
                break;
            case ChannelKind::Flag:
                out += value != 0 ? "true" : "false";
                break;
            }
        }
        out += ' ';
        appendInt(out, ms * 1'000'000);
        out += '\n';
        ++result.written;
        if (out.size() > FlushAbove && !writeOut(device, out))
            return result;
    }
    result.ok = writeOut(device, out);
    return result;
}
