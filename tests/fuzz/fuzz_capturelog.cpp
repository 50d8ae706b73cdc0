// libFuzzer target: a day's capture log of any bytes read back from its end, as the forwarder reads
// the frames a killed run logged. The input is written repeated a few times, so that entries cross the
// reader's blocks, and the entries must be those a plain split at the FENDs gives.
#include "core/receptiontime.h"
#include "sources/capturelog.h"
#include "sources/kissframing.h"

#include <QFile>
#include <QList>
#include <QString>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

/**
 * The entries of a log, newest first: the pieces between FENDs (not the one before the first FEND,
 * not the torn one after the last), taken from the end, a frame paired with the timestamp piece
 * just before it.
 */
QList<LoggedFrame> entriesOf(const QByteArray &log)
{
    QList<QByteArray> pieces = log.split(char(Kiss::Fend));
    pieces.removeFirst(); // before the first FEND: the end of an entry cut off
    if (!pieces.isEmpty())
        pieces.removeLast(); // after the last FEND: a torn entry
    QList<LoggedFrame> entries;
    QByteArray pending;
    bool havePending = false;
    for (qsizetype i = pieces.size() - 1; i >= 0; --i) {
        const QByteArray &piece = pieces[i];
        if (piece.isEmpty())
            continue;
        qint64 ms = NoReceptionTime;
        if (havePending && piece.size() == ReceptionTimeTextLength + 1
            && std::uint8_t(piece[0]) == Kiss::TimestampCommand)
            ms = parseReceptionTime(QString::fromLatin1(piece.sliced(1)));
        if (ms == NoReceptionTime) {
            pending = piece;
            havePending = true;
            continue;
        }
        havePending = false;
        const QByteArray frame = undoKissEscapes(pending);
        if (frame.size() > 1)
            entries.append({ ms, frame.sliced(1) });
    }
    return entries;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static QTemporaryDir folder;
    if (size == 0 || !folder.isValid())
        return 0;
    const QByteArray piece(reinterpret_cast<const char *>(data) + 1, static_cast<qsizetype>(size) - 1);
    const QByteArray log = piece.repeated(1 + data[0] % 64);
    const QDateTime day(QDate(2026, 12, 13), QTime(12, 0), Qt::UTC);
    QFile file(CaptureLog(folder.path()).pathFor(day));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(log) != log.size())
        std::abort();
    file.close();

    QList<LoggedFrame> read;
    const qint64 at = day.toMSecsSinceEpoch();
    // Stopping after a few entries must give the first few of the whole reading.
    const qsizetype stopAfter = data[0] & 0x80 ? 3 : -1;
    readCaptureLogsBackwards(folder.path(), at, at, [&read, stopAfter](const LoggedFrame &frame) {
        read.append(frame);
        return read.size() != stopAfter;
    });
    QList<LoggedFrame> expected = entriesOf(log);
    if (stopAfter >= 0 && expected.size() > stopAfter)
        expected.resize(stopAfter);
    if (read.size() != expected.size())
        std::abort();
    for (qsizetype i = 0; i < read.size(); ++i) {
        if (read[i].receivedMs != expected[i].receivedMs || read[i].content != expected[i].content
            || read[i].content.isEmpty())
            std::abort();
    }
    return 0;
}
