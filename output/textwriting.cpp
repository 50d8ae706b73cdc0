// The text helpers of the exports that are too large to be inline: decimals, JSON strings, line protocol escapes.
#include "output/textwriting.h"

#include <QString>

#include <cmath>
#include <cstdio>
#include <string_view>

namespace textwriting {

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

/**
 * Escapes spaces, commas and "=" (tag keys, tag values and field keys). A backslash in a tag value
 * becomes U+FF3C: InfluxDB 1.x stores an escaped one doubled and fails on a value that ends in one.
 */
std::string influxEscaped(QStringView text, bool tagValue)
{
    std::string out;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u' ' || u == u',' || u == u'=') {
            out += '\\';
            out += static_cast<char>(u);
        } else if (tagValue && u == u'\\') {
            out += "\xEF\xBC\xBC"; // U+FF3C in UTF-8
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

} // namespace textwriting
