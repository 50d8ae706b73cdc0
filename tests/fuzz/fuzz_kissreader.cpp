// libFuzzer target: a KISS recording of any bytes, read in one piece and in small pieces.
#include "sources/kissreader.h"
#include "tests/support/tricklebuffer.h"

#include <QBuffer>
#include <QIODevice>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

/**
 * A Telemetry kept across runs: a fresh one per input would spend most of the time allocating the
 * store's and the dump's first chunks. The store is emptied and the time left blanked per run;
 * the dump only grows, so checks look at the lines added by the run, and it is renewed now and then.
 */
Telemetry &reused(std::unique_ptr<Telemetry> &telemetry)
{
    if (!telemetry || telemetry->dump.lineCount() > 100000)
        telemetry = std::make_unique<Telemetry>();
    telemetry->store.clear();
    telemetry->timeLeft = FrameTime(QString());
    return *telemetry;
}

/** Whether the lines of a from aFirst on are those of b from bFirst on. */
bool sameLines(const DumpText &a, qsizetype aFirst, const DumpText &b, qsizetype bFirst)
{
    if (a.lineCount() - aFirst != b.lineCount() - bFirst)
        return false;
    for (qsizetype i = 0; aFirst + i < a.lineCount(); ++i) {
        if (a.line(aFirst + i) != b.line(bFirst + i))
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    LoadReport view;

    static std::unique_ptr<Telemetry> wholeState;
    static std::unique_ptr<Telemetry> piecesState;

    Telemetry &whole = reused(wholeState);
    const qsizetype wholeFirst = whole.dump.lineCount();
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    readKissDevice(buffer, whole, view);

    // Only 126-byte frames reach the decoder: one record and one 375-character dump line each.
    if (whole.dump.lineCount() - wholeFirst != whole.store.recordCount())
        std::abort();
    for (qsizetype i = wholeFirst; i < whole.dump.lineCount(); ++i) {
        if (whole.dump.lineLength(i) != 375)
            std::abort();
    }

    // The same bytes in pieces give the same records and the same reception time. Pieces of 1 to 256
    // bytes cut frames and escapes anywhere over the inputs, without a read call for every byte.
    const qint64 step = size ? 1 + data[0] : 1;
    Telemetry &pieces = reused(piecesState);
    const qsizetype piecesFirst = pieces.dump.lineCount();
    TrickleBuffer trickle(bytes, step);
    readKissDevice(trickle, pieces, view);
    if (pieces.store.recordCount() != whole.store.recordCount()
        || pieces.timeLeft.toString() != whole.timeLeft.toString()
        || !sameLines(pieces.dump, piecesFirst, whole.dump, wholeFirst))
        std::abort();
    for (int i = 1; i <= whole.store.recordCount(); ++i) {
        if (pieces.store.receivedAt(i) != whole.store.receivedAt(i))
            std::abort();
    }
    return 0;
}
