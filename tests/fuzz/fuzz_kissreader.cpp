// libFuzzer target: a KISS recording of any bytes, read in one piece and in small pieces.
#include "sources/kissreader.h"

#include <QBuffer>
#include <QIODevice>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

/** A device that hands out at most `step` bytes per read, so frames straddle every read boundary. */
class TrickleDevice final : public QIODevice
{
public:
    TrickleDevice(QByteArrayView bytes, qint64 step)
        : m_bytes(bytes)
        , m_step(step)
    {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 n = std::min({ maxSize, m_step, qint64(m_bytes.size()) - m_pos });
        if (n <= 0)
            return -1;
        std::memcpy(data, m_bytes.data() + m_pos, static_cast<std::size_t>(n));
        m_pos += n;
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArrayView m_bytes;
    qint64 m_step;
    qint64 m_pos = 0;
};

/**
 * A Telemetry kept across runs: a fresh one per input would spend most of the time allocating the
 * store's and the dump's first chunks. The store is emptied and currentTimestamp blanked per run;
 * the dump only grows, so checks look at the lines added by the run, and it is renewed now and then.
 */
Telemetry &reused(std::unique_ptr<Telemetry> &telemetry)
{
    if (!telemetry || telemetry->dump.lineCount() > 100000)
        telemetry = std::make_unique<Telemetry>();
    telemetry->store.clear();
    telemetry->store.setCurrentTimestamp(QString());
    return *telemetry;
}

QStringList linesFrom(const DumpText &dump, qsizetype first)
{
    QStringList lines;
    for (qsizetype i = first; i < dump.lineCount(); ++i)
        lines << dump.line(i);
    return lines;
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

    // The same bytes in small pieces give the same records and the same reception time.
    const qint64 step = size ? 1 + data[0] % 16 : 1;
    Telemetry &pieces = reused(piecesState);
    const qsizetype piecesFirst = pieces.dump.lineCount();
    TrickleDevice trickle(bytes, step);
    readKissDevice(trickle, pieces, view);
    if (pieces.store.recordCount() != whole.store.recordCount()
        || pieces.store.currentTimestamp() != whole.store.currentTimestamp()
        || linesFrom(pieces.dump, piecesFirst) != linesFrom(whole.dump, wholeFirst))
        std::abort();
    for (int i = 1; i <= whole.store.recordCount(); ++i) {
        if (pieces.store.receivedAt(i) != whole.store.receivedAt(i))
            std::abort();
    }
    return 0;
}
