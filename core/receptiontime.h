#pragma once
// Reception times as numbers and texts: the texts the frame sources write, parsed into UTC
// milliseconds, the text forms the store and the exports write back, and the calendar and digit
// pieces that every reader and writer of these texts shares.

#include <QByteArrayView>
#include <QChar>
#include <QLatin1StringView>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <limits>
#include <utility>

/** The reception time of a record that has none: no text, or a text that is not a time. */
constexpr qint64 NoReceptionTime = std::numeric_limits<qint64>::min();

/**
 * Milliseconds since 1970-01-01 00:00:00 UTC of a reception time text, or NoReceptionTime.
 *
 * Accepted: "yyyy-MM-dd HH:mm:ss", optionally followed by "." and exactly three millisecond digits,
 * optionally followed by " UTC" — the forms of live frames, of timestamp frames in recordings and of
 * SatNOGS lines ("2026-12-12 10:00:00.250 UTC", "2026-12-12 10:00:00"). The time is always UTC.
 * Anything else (other lengths, a date that does not exist such as 2026-02-30, an hour of 24, a second
 * of 60, leading or trailing spaces) gives NoReceptionTime.
 */
qint64 parseReceptionTime(QStringView text);

/** The two texts a reception time is written back as. */
enum class TimeForm : std::uint8_t {
    Full, ///< "yyyy-MM-dd HH:mm:ss.zzz UTC": live frames, timestamp frames of recordings
    Seconds, ///< "yyyy-MM-dd HH:mm:ss": SatNOGS telemetry
};

/** Characters of the Full form (years 0000..9999). */
inline constexpr int ReceptionTimeTextLength = 27;

/** A time and the form its text is written in. */
struct FormedTime {
    qint64 ms = NoReceptionTime;
    TimeForm form = TimeForm::Full;
};

/**
 * The time of a text written exactly in one of the two forms (years 0000..9999), so that
 * receptionTimeText(ms, form) gives the text back; ms is NoReceptionTime for any other text.
 */
FormedTime parseFormedTime(QStringView text);
FormedTime parseFormedTime(QLatin1StringView text);

/**
 * The time of a field as recorded telemetry and the SatNOGS DB write one: "yyyy-MM-dd HH:mm:ss",
 * "yyyy-MM-ddTHH:mm:ssZ" or "yyyyMMddTHH:mm:ssZ", each with or without a fraction of a second of any
 * length, rounded half up to the millisecond (".5" is 500 ms, ".123456" 123 ms, ".9996" the next
 * second). A UTC offset "+HH:MM", "+HHMM" or "+HH" (or "-") may stand for the "Z", or follow the form
 * with a blank; the time is then moved to UTC. NoReceptionTime when the field is none of them or
 * names no valid date and time.
 */
qint64 parseFieldTime(QByteArrayView field);

/** The text of a time in one of the two forms; empty for NoReceptionTime and outside years 0000..9999. */
QString receptionTimeText(qint64 ms, TimeForm form = TimeForm::Full);

/** The latest time a frame's reception time keeps as a time: 9999-12-31 23:59:59.999 UTC. */
inline constexpr qint64 LatestFrameTimeMs = 253'402'300'799'999;

/**
 * The reception time a frame carries from its source into the store: a time (milliseconds and the
 * form of its text, which is written only when asked for) or, for anything that is no such time, a
 * text as it stands. Each source keeps its own and hands it over with each frame, so that no source
 * can change the time of another's frames.
 */
class FrameTime
{
public:
    /** No time: an empty text. */
    FrameTime() = default;
    /** A text as it stands, also one that is no time (a recording may hold anything). */
    FrameTime(QString text) // NOLINT(google-explicit-constructor): a text is a reception time as it stands
        : m_text(std::move(text))
    { }
    /**
     * The time whose text is receptionTimeText(ms, form): kept as a time from 1970 to
     * LatestFrameTimeMs, as that text for any other time.
     */
    static FrameTime at(qint64 ms, TimeForm form);

    bool isTime() const { return m_isTime; }
    /** The time and its form (isTime()). */
    qint64 ms() const { return m_ms; }
    TimeForm form() const { return m_form; }
    /** The text (not isTime()). */
    const QString &text() const { return m_text; }
    /** The text the time is written as, or the text. */
    QString toString() const;

private:
    QString m_text;
    qint64 m_ms = 0;
    TimeForm m_form = TimeForm::Full;
    bool m_isTime = false;
};

/**
 * The Full form of a numeric timestamp, an unsigned count of milliseconds since 1970-01-01 UTC.
 * Every 64-bit count has a text: years past 9999 get more digits.
 */
QString numericTimestampText(std::uint64_t milliseconds);

/** "yyyy-MM-dd HH:mm:ss" (UTC) of a time in milliseconds; empty for NoReceptionTime. */
QString receptionTimeSecondsText(qint64 ms);

/** ISO 8601 UTC with milliseconds: "2026-12-12T10:00:00.000Z"; empty for NoReceptionTime. */
QString receptionTimeIsoText(qint64 ms);

/**
 * The same two forms written into a buffer of at least 24 characters, for writers of many records;
 * returns the number of characters written (0 for NoReceptionTime).
 */
int writeReceptionTimeSeconds(qint64 ms, char *out);
int writeReceptionTimeIso(qint64 ms, char *out);

/**
 * The text of a live frame, "yyyy-MM-dd HH:mm:ss.zzz UTC", written into a buffer of at least 27
 * characters; returns the number of characters written (0 for NoReceptionTime).
 */
int writeReceptionTimeText(qint64 ms, char *out);

/**
 * The pieces the functions above are made of, for code that reads or writes these texts in bulk
 * without building a QString (the readers, the store). Dates are in the proleptic Gregorian calendar,
 * days are counted from 1970-01-01, and a text always means UTC.
 */
namespace TimeText {

constexpr qint64 MsPerDay = 86'400'000;

/** A date and a time of day as the texts write them. */
struct DateTime {
    int year = 1970;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
};

constexpr bool isLeapYear(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

/** Days in a month 1..12 of a year. */
constexpr int daysInMonth(int year, int month)
{
    constexpr int Days[] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    return month == 2 && isLeapYear(year) ? 29 : Days[month - 1];
}

/**
 * Whether the fields name a day that exists and a time of day: month 1..12, day 1..its last, hours
 * 0..23, minutes and seconds 0..59 (no leap second), milliseconds 0..999. The year is not limited.
 */
constexpr bool isValid(const DateTime &t)
{
    return t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= daysInMonth(t.year, t.month) && t.hour >= 0
        && t.hour <= 23 && t.minute >= 0 && t.minute <= 59 && t.second >= 0 && t.second <= 59 && t.millisecond >= 0
        && t.millisecond <= 999;
}

/** Days from 1970-01-01 to a date (negative before it). */
constexpr std::int64_t daysFromCivil(int year, int month, int day)
{
    const std::int64_t y = std::int64_t { year } - (month <= 2 ? 1 : 0);
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yearOfEra = y - era * 400;
    const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

/**
 * The date of a day counted from 1970-01-01, with the time of day msOfDay (0..MsPerDay-1). Any day
 * whose year fits an int: the largest unsigned 64-bit count of milliseconds falls in year 584556019.
 */
constexpr DateTime civilFromDays(std::int64_t days, qint64 msOfDay = 0)
{
    const std::int64_t z = days + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t dayOfEra = z - era * 146097;
    const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t mp = (5 * dayOfYear + 2) / 153;
    const auto month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    const qint64 second = msOfDay / 1000;
    return DateTime { static_cast<int>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0)), month,
        static_cast<int>(dayOfYear - (153 * mp + 2) / 5 + 1), static_cast<int>(second / 3600),
        static_cast<int>(second / 60 % 60), static_cast<int>(second % 60), static_cast<int>(msOfDay % 1000) };
}

/** The date and time of ms since 1970-01-01 00:00:00 (times before it too). */
constexpr DateTime dateTimeOf(qint64 ms)
{
    // Floor division, so times before 1970 land on the right day.
    const qint64 rest = ms % MsPerDay;
    return rest < 0 ? civilFromDays(ms / MsPerDay - 1, rest + MsPerDay) : civilFromDays(ms / MsPerDay, rest);
}

/** Milliseconds since 1970-01-01 00:00:00 of valid fields. */
constexpr qint64 toMs(const DateTime &t)
{
    return daysFromCivil(t.year, t.month, t.day) * MsPerDay
        + ((t.hour * 60 + t.minute) * 60 + t.second) * qint64 { 1000 } + t.millisecond;
}

constexpr char16_t codeUnit(char c)
{
    return static_cast<unsigned char>(c);
}
constexpr char16_t codeUnit(char16_t c)
{
    return c;
}
constexpr char16_t codeUnit(QChar c)
{
    return c.unicode();
}

/** The number written by count ASCII digits from text[at], or -1 when one of them is not a digit. */
template <typename Char> constexpr int digitsAt(const Char *text, qsizetype at, int count)
{
    int value = 0;
    for (qsizetype i = at; i < at + count; ++i) {
        const char16_t c = codeUnit(text[i]);
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c - u'0');
    }
    return value;
}

/**
 * Reads "yyyy-MM-dd HH:mm:ss" from text[0..19), with `separator` between date and time, into the
 * date and time fields of out (millisecond is left alone). False when a digit or a separator is not
 * where it belongs; whether the fields name a time is isValid's question.
 */
template <typename Char> constexpr bool readDateTime(const Char *text, DateTime &out, char16_t separator = u' ')
{
    if (codeUnit(text[4]) != u'-' || codeUnit(text[7]) != u'-' || codeUnit(text[10]) != separator
        || codeUnit(text[13]) != u':' || codeUnit(text[16]) != u':')
        return false;
    out.year = digitsAt(text, 0, 4);
    out.month = digitsAt(text, 5, 2);
    out.day = digitsAt(text, 8, 2);
    out.hour = digitsAt(text, 11, 2);
    out.minute = digitsAt(text, 14, 2);
    out.second = digitsAt(text, 17, 2);
    return out.year >= 0 && out.month >= 0 && out.day >= 0 && out.hour >= 0 && out.minute >= 0 && out.second >= 0;
}

/** Writes value as width digits (the lowest ones) at out; returns the end. */
constexpr char *writeDigits(char *out, std::uint64_t value, int width)
{
    for (int i = width - 1; i >= 0; --i, value /= 10)
        out[i] = static_cast<char>('0' + value % 10);
    return out + width;
}

/**
 * Writes "yyyy-MM-dd HH:mm:ss" of t at out, with `separator` between date and time; a year of more
 * than four digits gets them all (year 0 and on). Returns the end: 19 characters on for years 0..9999.
 */
char *writeDateTime(char *out, const DateTime &t, char separator = ' ');

/** Writes "yyyy-MM-dd HH:mm:ss.zzz UTC" of t at out (27 characters for years 0..9999); returns the end. */
char *writeFullText(char *out, const DateTime &t);

} // namespace TimeText
