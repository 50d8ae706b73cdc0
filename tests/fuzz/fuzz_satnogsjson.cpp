// libFuzzer target: a SatNOGS DB API answer (JSON) of any bytes.
#include "tests/fuzz/satnogsfuzz.h"
#include "tests/sources/tricklebuffer.h"

#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

SatnogsFuzz::Outcome read(QIODevice &device, Telemetry &telemetry)
{
    const qsizetype first = telemetry.dump.lineCount();
    const SatnogsFuzz::Outcome out = SatnogsFuzz::read(device, telemetry, SatnogsForm::Json);
    // A refused file adds nothing but its two count lines, which say 0.
    if (!out.load.ok() && (out.records != 0 || out.load.lines != 0 || !out.load.readable))
        std::abort();
    for (qsizetype i = first + 2; i < telemetry.dump.lineCount(); ++i) {
        if (telemetry.dump.lineLength(i) != 375)
            std::abort();
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    Telemetry &telemetry = SatnogsFuzz::telemetry();

    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    const SatnogsFuzz::Outcome whole = read(buffer, telemetry);

    TrickleBuffer trickle(bytes, size > 0 ? data[size - 1] % 5 + 1 : 1);
    const SatnogsFuzz::Outcome pieces = read(trickle, telemetry);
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
