// libFuzzer target: a SatNOGS DB API answer (JSON) of any bytes.
#include "tests/fuzz/satnogsfuzz.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void checkLoad(const SatnogsFuzz::Outcome &out, const Telemetry &telemetry)
{
    // A refused file adds nothing but its two count lines, which say 0.
    if (!out.load.ok() && (out.records != 0 || out.load.lines != 0 || !out.load.readable))
        std::abort();
    for (qsizetype i = out.firstLine + 2; i < telemetry.dump.lineCount(); ++i) {
        if (telemetry.dump.lineLength(i) != 375)
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const auto [whole, pieces]
        = SatnogsFuzz::readTwice(bytes, SatnogsForm::Json, size > 0 ? data[size - 1] % 5 + 1 : 1, checkLoad);
    if (pieces.dump != whole.dump || pieces.load.error != whole.load.error || pieces.load.kept != whole.load.kept)
        std::abort();

    // Whatever Qt's reader takes whole (a byte order mark included) as an array of objects loads,
    // one line per object; an array of anything else is refused.
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error == QJsonParseError::NoError && document.isArray()) {
        const QJsonArray array = document.array();
        const bool allObjects
            = std::all_of(array.begin(), array.end(), [](const QJsonValue &v) { return v.isObject(); });
        if (allObjects && (!whole.load.ok() || whole.load.lines != array.size()))
            std::abort();
        if (!allObjects && whole.load.ok())
            std::abort();
    }
    return 0;
}
