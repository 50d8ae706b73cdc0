// libFuzzer target: Retry-After values and HTTP dates of any bytes.
#include "sources/httpdate.h"

#include <QLocale>
#include <QTimeZone>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArrayView text(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    static const QDateTime now(QDate(2026, 12, 13), QTime(12, 0), QTimeZone::utc());

    // A wait is never negative and never beyond the bound, whatever the digits.
    const std::optional<qint64> seconds = HttpDate::retryAfterSeconds(text, now);
    if (seconds && (*seconds < 0 || *seconds > HttpDate::MaxRetryAfterSeconds))
        std::abort();

    // A date read is a real UTC time that reads back the same from the form servers send.
    const std::optional<QDateTime> at = HttpDate::parse(text, now);
    if (at) {
        if (!at->isValid() || at->offsetFromUtc() != 0 || at->date().year() < 0 || at->date().year() > 9999)
            std::abort();
        const QByteArray imf = QLocale::c().toString(*at, QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'")).toLatin1();
        if (HttpDate::parse(imf, now) != at)
            std::abort();
        if (!seconds || *seconds != std::clamp<qint64>(now.secsTo(*at), 0, HttpDate::MaxRetryAfterSeconds))
            std::abort();
    }
    return 0;
}
