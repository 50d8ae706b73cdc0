// HTTP dates read as HTTP writes them. Qt's RFC 2822 reader is no help here: it refuses the zone
// "GMT" that HTTP requires, and takes what HTTP does not write (a one-digit day, a time without
// seconds, no day name, blanks doubled).
#include "sources/httpdate.h"

#include <QTimeZone>

#include <algorithm>
#include <array>

namespace {

constexpr std::array<const char *, 7> ShortDays { "Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun" };
constexpr std::array<const char *, 7> LongDays { "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday",
    "Sunday" };
constexpr std::array<const char *, 12> Months { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct",
    "Nov", "Dec" };

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

/** A reader over the text that fails for good at the first thing it does not find. */
class Cursor
{
public:
    explicit Cursor(QByteArrayView text)
        : m_text(text)
    { }

    bool ok() const { return m_ok; }
    bool atEnd() const { return m_at == m_text.size(); }

    void literal(QByteArrayView expected)
    {
        if (m_ok && m_text.sliced(m_at).startsWith(expected))
            m_at += expected.size();
        else
            m_ok = false;
    }

    /** Exactly count digits. */
    int digits(int count)
    {
        int value = 0;
        for (int i = 0; i < count; ++i) {
            if (!m_ok || m_at >= m_text.size() || !isDigit(m_text[m_at])) {
                m_ok = false;
                return 0;
            }
            value = value * 10 + (m_text[m_at++] - '0');
        }
        return value;
    }

    /** One of names, exactly as written there; its index. */
    template <std::size_t N> int oneOf(const std::array<const char *, N> &names)
    {
        if (m_ok) {
            const QByteArrayView rest = m_text.sliced(m_at);
            for (std::size_t i = 0; i < N; ++i) {
                const QByteArrayView name(names[i]);
                if (rest.startsWith(name)) {
                    m_at += name.size();
                    return int(i);
                }
            }
        }
        m_ok = false;
        return 0;
    }

    /** "HH:mm:ss". */
    QTime time()
    {
        const int h = digits(2);
        literal(":");
        const int m = digits(2);
        literal(":");
        const int s = digits(2);
        if (!m_ok || h > 23 || m > 59 || s > 60) {
            m_ok = false;
            return {};
        }
        return QTime(h, m, std::min(s, 59));
    }

    /** The text at the cursor begins with this. */
    bool at(char c) const { return m_at < m_text.size() && m_text[m_at] == c; }

private:
    QByteArrayView m_text;
    qsizetype m_at = 0;
    bool m_ok = true;
};

std::optional<QDateTime> utc(int year, int month, int day, QTime time)
{
    const QDate date(year, month, day);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(date, time, QTimeZone::utc());
}

/** The fields of a date as the two forms that end in GMT write it. */
struct GmtDate {
    int year = 0; ///< as written: four digits, or two
    int month = 0;
    int day = 0;
    QTime time;
};

/**
 * "<day name>, DD<sep>Mon<sep>YEAR HH:MM:SS GMT", with the year in yearDigits digits: both forms HTTP
 * writes in GMT. The day's name is read and not checked against the date.
 */
template <std::size_t N>
std::optional<GmtDate> gmtDate(
    QByteArrayView text, const std::array<const char *, N> &dayNames, char separator, int yearDigits)
{
    const QByteArrayView sep(&separator, 1);
    Cursor c(text);
    c.oneOf(dayNames);
    c.literal(", ");
    GmtDate date;
    date.day = c.digits(2);
    c.literal(sep);
    date.month = c.oneOf(Months) + 1;
    c.literal(sep);
    date.year = c.digits(yearDigits);
    c.literal(" ");
    date.time = c.time();
    c.literal(" GMT");
    if (!c.ok() || !c.atEnd())
        return std::nullopt;
    return date;
}

// "Sun, 06 Nov 1994 08:49:37 GMT"
std::optional<QDateTime> imfFixdate(QByteArrayView text)
{
    const std::optional<GmtDate> d = gmtDate(text, ShortDays, ' ', 4);
    return d ? utc(d->year, d->month, d->day, d->time) : std::nullopt;
}

// "Sunday, 06-Nov-94 08:49:37 GMT"
std::optional<QDateTime> rfc850(QByteArrayView text, const QDateTime &now)
{
    const std::optional<GmtDate> d = gmtDate(text, LongDays, '-', 2);
    if (!d)
        return std::nullopt;
    // The century that puts the year at most 50 years after now.
    const int thisYear = now.toUTC().date().year();
    int year = thisYear - thisYear % 100 + d->year;
    if (year > thisYear + 50)
        year -= 100;
    return utc(year, d->month, d->day, d->time);
}

// "Sun Nov  6 08:49:37 1994"
std::optional<QDateTime> asctime(QByteArrayView text)
{
    Cursor c(text);
    c.oneOf(ShortDays);
    c.literal(" ");
    const int month = c.oneOf(Months) + 1;
    c.literal(" ");
    int day = 0;
    if (c.at(' ')) {
        c.literal(" ");
        day = c.digits(1);
    } else {
        day = c.digits(2);
    }
    c.literal(" ");
    const QTime time = c.time();
    c.literal(" ");
    const int year = c.digits(4);
    if (!c.ok() || !c.atEnd())
        return std::nullopt;
    return utc(year, month, day, time);
}

QByteArrayView trimmed(QByteArrayView text)
{
    while (!text.isEmpty() && isBlank(text.front()))
        text = text.sliced(1);
    while (!text.isEmpty() && isBlank(text.back()))
        text.chop(1);
    return text;
}

} // namespace

namespace HttpDate {

std::optional<QDateTime> parse(QByteArrayView text, const QDateTime &now)
{
    text = trimmed(text);
    if (auto at = imfFixdate(text))
        return at;
    if (auto at = rfc850(text, now))
        return at;
    return asctime(text);
}

std::optional<qint64> retryAfterSeconds(QByteArrayView value, const QDateTime &now)
{
    value = trimmed(value);
    if (value.isEmpty())
        return std::nullopt;
    if (std::all_of(value.begin(), value.end(), isDigit)) {
        // Saturating: no number of digits can overflow.
        qint64 seconds = 0;
        for (const char c : value) {
            seconds = seconds * 10 + (c - '0');
            if (seconds >= MaxRetryAfterSeconds)
                return MaxRetryAfterSeconds;
        }
        return seconds;
    }
    const std::optional<QDateTime> at = parse(value, now);
    if (!at)
        return std::nullopt;
    return std::clamp<qint64>(now.secsTo(*at), 0, MaxRetryAfterSeconds);
}

} // namespace HttpDate
