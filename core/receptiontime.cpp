#include "core/receptiontime.h"

#include <chrono>

namespace {

using namespace std::chrono;

constexpr qint64 MsPerDay = 86'400'000;

/** Digits text[from..from+count) as a number, or -1 when one of them is not a digit. */
int digits(QStringView text, qsizetype from, int count)
{
    int value = 0;
    for (int i = 0; i < count; ++i) {
        const char16_t c = text[from + i].unicode();
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c - u'0');
    }
    return value;
}

struct Civil {
    int year;
    unsigned month;
    unsigned day;
    qint64 msOfDay;
};

Civil civilOf(qint64 ms)
{
    // Floor division, so times before 1970 still land on the right day.
    qint64 days = ms / MsPerDay;
    qint64 rest = ms % MsPerDay;
    if (rest < 0) {
        rest += MsPerDay;
        --days;
    }
    const year_month_day date { sys_days { std::chrono::days { days } } };
    return { static_cast<int>(date.year()), static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
        rest };
}

char *put(char *p, qint64 value, int width)
{
    for (int i = width - 1; i >= 0; --i) {
        p[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    return p + width;
}

/** "yyyy-MM-dd?HH:mm:ss" with `separator` between date and time; 19 characters. */
char *putDateTime(char *p, const Civil &c, char separator)
{
    p = put(p, c.year, 4);
    *p++ = '-';
    p = put(p, c.month, 2);
    *p++ = '-';
    p = put(p, c.day, 2);
    *p++ = separator;
    const qint64 seconds = c.msOfDay / 1000;
    p = put(p, seconds / 3600, 2);
    *p++ = ':';
    p = put(p, seconds / 60 % 60, 2);
    *p++ = ':';
    return put(p, seconds % 60, 2);
}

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
    if (text[4] != u'-' || text[7] != u'-' || text[10] != u' ' || text[13] != u':' || text[16] != u':')
        return NoReceptionTime;
    const int year = digits(text, 0, 4);
    const int month = digits(text, 5, 2);
    const int day = digits(text, 8, 2);
    const int hour = digits(text, 11, 2);
    const int minute = digits(text, 14, 2);
    const int second = digits(text, 17, 2);
    int millis = 0;
    if (length == Millis) {
        if (text[19] != u'.')
            return NoReceptionTime;
        millis = digits(text, 20, 3);
    }
    if (year < 0 || month < 0 || day < 0 || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0
        || second > 59 || millis < 0)
        return NoReceptionTime;
    const year_month_day date { std::chrono::year { year }, std::chrono::month { static_cast<unsigned>(month) },
        std::chrono::day { static_cast<unsigned>(day) } };
    if (!date.ok())
        return NoReceptionTime;
    const qint64 days = sys_days { date }.time_since_epoch().count();
    return days * MsPerDay + ((hour * 60 + minute) * 60 + second) * qint64 { 1000 } + millis;
}

int writeReceptionTimeSeconds(qint64 ms, char *out)
{
    if (!writable(ms))
        return 0;
    return static_cast<int>(putDateTime(out, civilOf(ms), ' ') - out);
}

int writeReceptionTimeIso(qint64 ms, char *out)
{
    if (!writable(ms))
        return 0;
    const Civil c = civilOf(ms);
    char *p = putDateTime(out, c, 'T');
    *p++ = '.';
    p = put(p, c.msOfDay % 1000, 3);
    *p++ = 'Z';
    return static_cast<int>(p - out);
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
