// libFuzzer target: a SatNOGS export of any bytes, in any of its line forms.
#include "sources/satnogsreader.h"
#include "tests/sources/tricklebuffer.h"

#include <QBuffer>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

struct Outcome {
    SatnogsLoad load;
    QString dump;
    QString currentTimestamp;
    int records = 0;
};

Outcome read(QIODevice &device, Telemetry &telemetry)
{
    telemetry.store.clear();
    telemetry.store.setCurrentTimestamp(QString());
    const qsizetype first = telemetry.dump.lineCount();
    LoadReport view;
    Outcome out;
    out.load = readSatnogsDevice(device, telemetry, view, SatnogsForm::Lines);
    out.records = telemetry.store.recordCount();
    out.currentTimestamp = telemetry.store.currentTimestamp();
    for (qsizetype i = first; i < telemetry.dump.lineCount(); ++i)
        out.dump += telemetry.dump.line(i) + QLatin1Char('\n');

    // Two count lines, then one line per decoded frame of at most 125 bytes.
    if (telemetry.dump.lineCount() - first != out.records + 2 || out.load.records != out.records)
        std::abort();
    for (qsizetype i = first + 2; i < telemetry.dump.lineCount(); ++i) {
        if (telemetry.dump.lineLength(i) > 375)
            std::abort();
    }
    if (out.currentTimestamp.size() > 19)
        std::abort();
    for (int i = 1; i <= out.records; ++i) {
        if (telemetry.store.receivedAt(i).size() > 19)
            std::abort();
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    // Kept across runs (fresh chunks per input would dominate the time); renewed now and then.
    static std::unique_ptr<Telemetry> state;
    if (!state || state->dump.lineCount() > 100000)
        state = std::make_unique<Telemetry>();

    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    const Outcome whole = read(buffer, *state);
    if (!whole.load.ok() || whole.load.bytes != bytes.size())
        std::abort();

    // The same bytes arriving in small pieces, as from a pipe, give the same load.
    TrickleBuffer trickle(bytes, size > 0 ? data[0] % 7 + 1 : 1);
    const Outcome pieces = read(trickle, *state);
    if (pieces.dump != whole.dump || pieces.currentTimestamp != whole.currentTimestamp
        || pieces.load.lines != whole.load.lines || pieces.load.kept != whole.load.kept
        || pieces.load.withoutFrame != whole.load.withoutFrame)
        std::abort();

    // The line count is that of the text split at LF, the text after the last LF a line of its own,
    // a byte order mark at the start passed over.
    const QByteArray text = bytes.startsWith("\xEF\xBB\xBF") ? bytes.sliced(3) : bytes;
    const qsizetype lines = text.count('\n') + (text.isEmpty() || text.endsWith('\n') ? 0 : 1);
    if (whole.load.lines != lines || whole.load.kept > lines || (lines > 0) != (whole.load.kept > 0))
        std::abort();
    if (whole.load.records > whole.load.kept || whole.load.withoutFrame > whole.load.lines)
        std::abort();
    return 0;
}
