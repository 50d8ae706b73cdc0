#pragma once
// Small pieces the text exports share: a number appended without locale or allocation, and a
// buffer handed to the device in one write.

#include <QIODevice>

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

} // namespace textwriting
