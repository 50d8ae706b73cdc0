// libFuzzer target: a page of the SatNOGS DB's API of any bytes, its Link header after the first NUL,
// taken into the set of items a fetch keeps.
#include "sources/satnogsdb.h"
#include "sources/satnogsitems.h"

#include <QJsonDocument>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const qsizetype nul = bytes.indexOf('\0');
    const QByteArray body = nul < 0 ? bytes : bytes.first(nul);
    const QByteArray link = nul < 0 ? QByteArray() : bytes.sliced(nul + 1);

    const SatnogsDbPage page = readSatnogsDbPage(body, link);
    if (!page.ok()) {
        if (!page.results.isEmpty() || !page.next.isEmpty())
            std::abort();
        return 0;
    }

    // Every item is kept, repeated, invalid or outside the range; the set writes back as an array of
    // just the items it kept, and takes that array back whole without a new item.
    SatnogsItemSet items;
    items.setRange(QStringLiteral("2000-01-01 00:00:00"), QStringLiteral("2099-12-31 23:59:59"));
    qsizetype added = 0;
    for (const QJsonValue &item : page.results) {
        if (items.add(item) == SatnogsItemSet::Added::New)
            ++added;
    }
    if (added != items.size())
        std::abort();
    QJsonParseError error {};
    const QJsonDocument written = QJsonDocument::fromJson(items.toJsonArray(), &error);
    if (error.error != QJsonParseError::NoError || !written.isArray() || written.array().size() != items.size())
        std::abort();
    SatnogsItemSet again = items;
    for (const QJsonValue &item : written.array()) {
        if (again.add(item) != SatnogsItemSet::Added::Repeated)
            std::abort();
    }
    return 0;
}
