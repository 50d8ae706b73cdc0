// libFuzzer target: a SatNOGS export of any bytes.
#include "sources/satnogsreader.h"

#include <QBuffer>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    // Kept across runs (fresh chunks per input would dominate the time); renewed now and then.
    static std::unique_ptr<Telemetry> state;
    if (!state || state->dump.lineCount() > 100000)
        state = std::make_unique<Telemetry>();
    Telemetry &telemetry = *state;
    telemetry.store.clear();
    telemetry.store.setCurrentTimestamp(QString());
    const qsizetype first = telemetry.dump.lineCount();

    LoadReport view;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    readSatnogsDevice(buffer, telemetry, view);

    // Two count lines, then one line per decoded frame of at most 125 bytes.
    if (telemetry.dump.lineCount() - first != telemetry.store.recordCount() + 2)
        std::abort();
    if (!telemetry.dump.line(first).startsWith(QLatin1String("records from SatNOGS: "))
        || !telemetry.dump.line(first + 1).startsWith(QLatin1String("after removing duplicates: ")))
        std::abort();
    for (qsizetype i = first + 2; i < telemetry.dump.lineCount(); ++i) {
        if (telemetry.dump.lineLength(i) > 375)
            std::abort();
    }
    if (telemetry.store.currentTimestamp().size() > 19)
        std::abort();

    // No two kept neighbours are equal, and nothing but neighbours is removed.
    QByteArrayList lines = bytes.split('\n');
    const QByteArrayList kept = removeAdjacentDuplicates(lines);
    for (qsizetype i = 1; i < kept.size(); ++i) {
        if (kept[i] == kept[i - 1])
            std::abort();
    }
    if (kept.size() > lines.size() || (!lines.isEmpty() && kept.first() != lines.first()))
        std::abort();
    return 0;
}
