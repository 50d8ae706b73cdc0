// libFuzzer target: a SatNOGS DB API answer (JSON) of any bytes.
#include "tests/fuzz/satnogsfuzz.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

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
    for (qsizetype i = 2; i < telemetry.dump.lineCount(); ++i) {
        if (telemetry.dump.lineLength(i) != 375)
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const auto [whole, pieces]
        = SatnogsFuzz::readTwice(bytes, SatnogsForm::Json, size > 0 ? 1 + data[size - 1] : 1, checkLoad);
    if (!SatnogsFuzz::sameDump(whole, pieces) || pieces.load.error != whole.load.error
        || pieces.load.kept != whole.load.kept)
        std::abort();

    // Whatever Qt's reader takes whole (a byte order mark included) as an array loads: each object
    // with the texts "timestamp" and "frame" is a line, every other element is passed over.
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error == QJsonParseError::NoError && document.isArray()) {
        const QJsonArray array = document.array();
        const qsizetype telemetry = std::count_if(array.begin(), array.end(), [](const QJsonValue &v) {
            const QJsonObject o = v.toObject();
            return v.isObject() && o.value(QLatin1String("timestamp")).isString()
                && o.value(QLatin1String("frame")).isString();
        });
        if (!whole.load.ok() || whole.load.lines != telemetry || whole.load.skipped != array.size() - telemetry)
            std::abort();
    }
    return 0;
}
