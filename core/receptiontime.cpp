#include "core/receptiontime.h"

#include <cstring>

namespace TimeText {

char *writeDateTime(char *out, const DateTime &t, char separator)
{
    int yearDigits = 4;
    for (int rest = t.year / 10000; rest > 0; rest /= 10)
        ++yearDigits;
    out = writeDigits(out, static_cast<std::uint64_t>(t.year), yearDigits);
    *out++ = '-';
    out = writeDigits(out, static_cast<std::uint64_t>(t.month), 2);
    *out++ = '-';
    out = writeDigits(out, static_cast<std::uint64_t>(t.day), 2);
    *out++ = separator;
    out = writeDigits(out, static_cast<std::uint64_t>(t.hour), 2);
    *out++ = ':';
    out = writeDigits(out, static_cast<std::uint64_t>(t.minute), 2);
    *out++ = ':';
    return writeDigits(out, static_cast<std::uint64_t>(t.second), 2);
}

char *writeFullText(char *out, const DateTime &t)
{
    out = writeDateTime(out, t, ' ');
    *out++ = '.';
    out = writeDigits(out, static_cast<std::uint64_t>(t.millisecond), 3);
    std::memcpy(out, " UTC", 4);
    return out + 4;
}

} // namespace TimeText

namespace {

bool writable(qint64 ms)
{
    // Four-digit years only: 0000-01-01 .. 9999-12-31.
    constexpr qint64 First = -62'167'219'200'000;
    constexpr qint64 Last = 253'402'300'799'999;
    return ms != NoReceptionTime && ms >= First && ms <= Last;
}

} // namespace

qint64 parseReceptionTime(QStringView text)
{
    constexpr qsizetype Seconds = 19; // "yyyy-MM-dd HH:mm:ss"
    constexpr qsizetype Millis = 23; // ... ".zzz"
    qsizetype length = text.size();
    if (text.endsWith(u" UTC"))
        length -= 4;
    if (length != Seconds && length != Millis)
        return NoReceptionTime;
    TimeText::DateTime t;
    if (!TimeText::readDateTime(text.utf16(), t))
        return NoReceptionTime;
    if (length == Millis && (text[19] != u'.' || (t.millisecond = TimeText::digitsAt(text.utf16(), 20, 3)) < 0))
        return NoReceptionTime;
    return TimeText::isValid(t) ? TimeText::toMs(t) : NoReceptionTime;
}

int writeReceptionTimeSeconds(qint64 ms, char *out)
{
    if (!writable(ms))
        return 0;
    return static_cast<int>(TimeText::writeDateTime(out, TimeText::dateTimeOf(ms), ' ') - out);
}

int writeReceptionTimeIso(qint64 ms, char *out)
{
    if (!writable(ms))
        return 0;
    const TimeText::DateTime t = TimeText::dateTimeOf(ms);
    char *p = TimeText::writeDateTime(out, t, 'T');
    *p++ = '.';
    p = TimeText::writeDigits(p, static_cast<std::uint64_t>(t.millisecond), 3);
    *p++ = 'Z';
    return static_cast<int>(p - out);
}

int writeReceptionTimeText(qint64 ms, char *out)
{
    if (!writable(ms))
        return 0;
    return static_cast<int>(TimeText::writeFullText(out, TimeText::dateTimeOf(ms)) - out);
}

QString receptionTimeSecondsText(qint64 ms)
{
    char text[24];
    return QString::fromLatin1(text, writeReceptionTimeSeconds(ms, text));
}

QString receptionTimeIsoText(qint64 ms)
{
    char text[24];
    return QString::fromLatin1(text, writeReceptionTimeIso(ms, text));
}
