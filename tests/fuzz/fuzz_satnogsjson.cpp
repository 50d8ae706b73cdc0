// libFuzzer target: a SatNOGS DB API answer (JSON) of any bytes.
#include "sources/satnogsreader.h"
#include "tests/sources/tricklebuffer.h"

#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

struct Outcome {
    SatnogsLoad load;
    QString dump;
    int records = 0;
};

Outcome read(QIODevice &device, Telemetry &telemetry)
{
    telemetry.store.clear();
    const qsizetype first = telemetry.dump.lineCount();
    LoadReport view;
    Outcome out;
    out.load = readSatnogsDevice(device, telemetry, view, SatnogsForm::Json);
    out.records = telemetry.store.recordCount();
    for (qsizetype i = first; i < telemetry.dump.lineCount(); ++i)
        out.dump += telemetry.dump.line(i) + QLatin1Char('\n');
    if (telemetry.dump.lineCount() - first != out.records + 2 || out.load.records != out.records)
        std::abort();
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
    static std::unique_ptr<Telemetry> state;
    if (!state || state->dump.lineCount() > 100000)
        state = std::make_unique<Telemetry>();

    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    const Outcome whole = read(buffer, *state);

    TrickleBuffer trickle(bytes, size > 0 ? data[size - 1] % 5 + 1 : 1);
    const Outcome pieces = read(trickle, *state);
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
