/*
 * Converts reception times between UTC milliseconds and their texts. The parsers check each
 * character at a fixed position with TimeText::readDateTime and digitsAt. They then leave range
 * checks to isValid and convert with toMs. The writers first bound the time with writable(), then
 * turn it into fields with dateTimeOf and write them into a caller's buffer, which the QString
 * wrappers size on the stack. FrameTime keeps a time from 1970 to LatestFrameTimeMs as
 * milliseconds plus form, and any other time as its text.
 */
#include "core/receptiontime.h"

#include <cstring>
#include <optional>

namespace TimeText {

char *writeDateTime(char *out, const DateTime &t, char separator)
{
    // Four digits plus one for each digit beyond them: year 12345 gives rest 1, so 5 digits; years
    // below 10000 are zero-padded to 4.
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
    // No terminator is written; for a four-digit year the text ends 19 + 1 + 3 + 4 = 27 characters
    // on.
    std::memcpy(out, " UTC", 4);
    return out + 4;
}

} // namespace TimeText

namespace {

bool writable(qint64 ms)
{
    // Four-digit years only: 0000-01-01 .. 9999-12-31.
    constexpr qint64 First = -62'167'219'200'000;
    // First is 0000-01-01 00:00:00.000 and Last is 9999-12-31 23:59:59.999, so every writer's text
    // keeps its fixed length and fits a 27-character buffer.
    constexpr qint64 Last = 253'402'300'799'999;
    return ms != NoReceptionTime && ms >= First && ms <= Last;
}

} // namespace

namespace {

// Only exactly 19 or 27 characters pass, so that the parsed time writes back as the same text; a
// millisecond that is not three digits is -1 and fails isValid.
template <typename Char> FormedTime formedTime(const Char *s, qsizetype length)
{
    constexpr qsizetype Seconds = 19;
    if (length != ReceptionTimeTextLength && length != Seconds)
        return {};
    TimeText::DateTime t;
    if (!TimeText::readDateTime(s, t))
        return {};
    if (length == ReceptionTimeTextLength) {
        // codeUnit lets one check serve both UTF-16 and Latin-1 characters.
        const auto at = [s](int i, char16_t c) { return TimeText::codeUnit(s[i]) == c; };
        if (!at(19, u'.') || !at(23, u' ') || !at(24, u'U') || !at(25, u'T') || !at(26, u'C'))
            return {};
        t.millisecond = TimeText::digitsAt(s, 20, 3);
    }
    if (!TimeText::isValid(t))
        return {};
    return { TimeText::toMs(t), length == Seconds ? TimeForm::Seconds : TimeForm::Full };
}

} // namespace

FormedTime parseFormedTime(QStringView text)
{
    return formedTime(text.utf16(), text.size());
}

FormedTime parseFormedTime(QLatin1StringView text)
{
    return formedTime(text.data(), text.size());
}

namespace {

/**
 * A fraction of a second (the digits after the point, at least one) rounded to whole milliseconds,
 * half up: 0..1000. The fourth digit decides, whatever follows it.
 */
int roundedMilliseconds(QByteArrayView digits)
{
    // Missing digits count as zero: "5" gives 500; "123456" gives 123, since the fourth digit 4 is
    // below 5; "9996" gives 999 + 1 = 1000, which the caller adds as a whole second.
    int ms = 0;
    for (qsizetype i = 0; i < 3; ++i)
        ms = ms * 10 + (i < digits.size() ? digits[i] - '0' : 0);
    return ms + (digits.size() > 3 && digits[3] >= '5' ? 1 : 0);
}

/** The milliseconds to subtract for a UTC offset "+HH:MM", "+HHMM" or "+HH" (or with "-"), if it is one. */
std::optional<qint64> utcOffsetMs(QByteArrayView zone)
{
    // Sizes 3, 5 and 6 are "+HH", "+HHMM" and "+HH:MM"; in both longer forms the minutes are the
    // last two characters.
    if (zone.size() != 3 && zone.size() != 5 && zone.size() != 6)
        return std::nullopt;
    if (zone[0] != '+' && zone[0] != '-')
        return std::nullopt;
    const int hours = TimeText::digitsAt(zone.data(), 1, 2);
    int minutes = 0;
    if (zone.size() == 6 && zone[3] != ':')
        return std::nullopt;
    if (zone.size() > 3)
        minutes = TimeText::digitsAt(zone.data(), zone.size() - 2, 2);
    if (hours < 0 || hours > 23 || minutes < 0 || minutes > 59)
        return std::nullopt;
    // "+05:30" is 330 minutes, or 19,800,000 ms; the caller subtracts it, so 12:00+05:30 becomes
    // 06:30 UTC.
    const qint64 ms = (hours * 60 + minutes) * qint64 { 60'000 };
    return zone[0] == '-' ? -ms : ms;
}

} // namespace

qint64 parseFieldTime(QByteArrayView field)
{
    TimeText::DateTime t;
    QByteArrayView rest;
    bool iso = false; // the forms with "T" name their zone: "Z" or an offset
    if (field.size() >= 19 && (field[10] == ' ' || field[10] == 'T')) {
        if (!TimeText::readDateTime(field.data(), t, char16_t(field[10])))
            return NoReceptionTime;
        rest = field.sliced(19);
        iso = field[10] == 'T';
    } else if (field.size() >= 17 && field[8] == 'T' && field[11] == ':' && field[14] == ':') {
        const char *s = field.data();
        t.year = TimeText::digitsAt(s, 0, 4);
        t.month = TimeText::digitsAt(s, 4, 2);
        t.day = TimeText::digitsAt(s, 6, 2);
        t.hour = TimeText::digitsAt(s, 9, 2);
        t.minute = TimeText::digitsAt(s, 12, 2);
        t.second = TimeText::digitsAt(s, 15, 2);
        rest = field.sliced(17);
        iso = true;
    } else {
        return NoReceptionTime;
    }
    int ms = 0;
    // A point needs at least one digit after it; the digits stop at the first non-digit, and
    // whatever follows is read as the zone.
    if (!rest.isEmpty() && rest[0] == '.') {
        qsizetype digits = 1;
        while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9')
            ++digits;
        if (digits == 1)
            return NoReceptionTime;
        ms = roundedMilliseconds(rest.sliced(1, digits - 1));
        rest = rest.sliced(digits);
    }
    qint64 offset = 0;
    // "Z" counts only in the "T" forms; in the blank form an empty rest means UTC, and anything
    // else must be an offset.
    if (iso && rest == QByteArrayView("Z")) {
        rest = {};
    } else if (!rest.isEmpty()) {
        const std::optional<qint64> zone = utcOffsetMs(rest);
        if (!zone)
            return NoReceptionTime;
        offset = *zone;
        rest = {};
    } else if (iso) {
        return NoReceptionTime; // no zone: a local time of some unknown place
    }
    // isValid does not limit the year, so a negative year has to be rejected here.
    if (t.year < 0 || !TimeText::isValid(t))
        return NoReceptionTime;
    // A fraction that rounds up to the next second carries over, into the next day if need be.
    return TimeText::toMs(t) + ms - offset;
}

QString receptionTimeText(qint64 ms, TimeForm form)
{
    // 27 characters suffice because the writer bounds years to four digits; for a time outside
    // that range it writes nothing, and the text is empty.
    char text[ReceptionTimeTextLength];
    return QString::fromLatin1(
        text, form == TimeForm::Seconds ? writeReceptionTimeSeconds(ms, text) : writeReceptionTimeText(ms, text));
}

FrameTime FrameTime::at(qint64 ms, TimeForm form)
{
    // Negative times, including NoReceptionTime, and times past LatestFrameTimeMs are kept as
    // their text, which is empty when writable() refuses them.
    if (ms < 0 || ms > LatestFrameTimeMs)
        return FrameTime(receptionTimeText(ms, form)); // its text, if it has one, is kept as a text
    FrameTime time;
    time.m_isTime = true;
    time.m_ms = ms;
    time.m_form = form;
    return time;
}

QString FrameTime::toString() const
{
    // A time's text is written anew on each call.
    return m_isTime ? receptionTimeText(m_ms, m_form) : m_text;
}

QString numericTimestampText(std::uint64_t milliseconds)
{
    constexpr auto MsPerDay = static_cast<std::uint64_t>(TimeText::MsPerDay);
    const TimeText::DateTime t = TimeText::civilFromDays(
        static_cast<std::int64_t>(milliseconds / MsPerDay), static_cast<qint64>(milliseconds % MsPerDay));
    // At most a nine-digit year plus 23 characters, so 32 characters fit.
    char text[40];
    return QString::fromLatin1(text, TimeText::writeFullText(text, t) - text);
}

qint64 parseReceptionTime(QStringView text)
{
    constexpr qsizetype Seconds = 19; // "yyyy-MM-dd HH:mm:ss"
    constexpr qsizetype Millis = 23; // ... ".zzz"
    qsizetype length = text.size();
    // With " UTC" taken off, "yyyy-MM-dd HH:mm:ss UTC" (23 characters) passes as the seconds form.
    if (text.endsWith(u" UTC"))
        length -= 4;
    if (length != Seconds && length != Millis)
        return NoReceptionTime;
    TimeText::DateTime t;
    if (!TimeText::readDateTime(text.utf16(), t))
        return NoReceptionTime;
    // The assignment inside the test stores the milliseconds; a non-digit gives -1 and rejects the
    // text.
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
    // 19 + 1 + 3 + 1 = 24 characters, which is the buffer size that receptionTimeIsoText uses.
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
    // The seconds form needs 19 of these characters.
    char text[24];
    return QString::fromLatin1(text, writeReceptionTimeSeconds(ms, text));
}

QString receptionTimeIsoText(qint64 ms)
{
    char text[24];
    return QString::fromLatin1(text, writeReceptionTimeIso(ms, text));
}
