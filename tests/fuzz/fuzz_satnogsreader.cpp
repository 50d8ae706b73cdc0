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
    // Removing adjacent duplicates keeps at least one line of any and never adds one.
    const int lines = telemetry.dump.line(first).mid(22).toInt();
    const int kept = telemetry.dump.line(first + 1).mid(27).toInt();
    if (kept > lines || (lines > 0 && kept == 0))
        std::abort();
    for (qsizetype i = first + 2; i < telemetry.dump.lineCount(); ++i) {
        if (telemetry.dump.lineLength(i) > 375)
            std::abort();
    }
    if (telemetry.store.currentTimestamp().size() > 19)
        std::abort();

    return 0;
}
