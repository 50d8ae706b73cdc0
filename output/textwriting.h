#pragma once
// Small pieces the text exports share: numbers appended without locale or allocation, texts quoted
// for JSON and escaped for InfluxDB line protocol, and a buffer handed to the device in one write.

#include <QIODevice>
#include <QStringView>

#include <charconv>
#include <string>

namespace textwriting {

/** Writes all of buffer to device and empties it; false when the device took less than all. */
inline bool writeOut(QIODevice &device, std::string &buffer)
{
    const auto size = static_cast<qint64>(buffer.size());
    const bool ok = device.write(buffer.data(), size) == size;
    buffer.clear();
    return ok;
}

/** Appends value in decimal, with a '-' when negative. */
inline void appendInt(std::string &out, long long value)
{
    char text[24];
    const auto result = std::to_chars(text, text + sizeof text, value);
    out.append(text, result.ptr);
}

/**
 * Appends a value with "." as decimal point, rounded to seven significant digits, trailing zeros
 * dropped but always with a decimal point ("1.0", "-0.25", "19.07989", "0.0001234"); values below 1e-4
 * or from 1e7 on in scientific form ("1.0e+21"). False for NaN, infinities and values beyond the
 * single-precision range; zero of either sign is "0.0".
 */
bool appendDecimal(std::string &out, double value);

/** Appends text as a JSON string in UTF-8: quoted, with '"', '\\' and control characters escaped. */
void appendJsonString(std::string &out, QStringView text);

/**
 * Escapes spaces, commas and "=" (tag keys, tag values and field keys). A backslash in a tag value
 * becomes U+FF3C: InfluxDB 1.x stores an escaped one doubled and fails on a value that ends in one.
 */
std::string influxEscaped(QStringView text, bool tagValue);

} // namespace textwriting
