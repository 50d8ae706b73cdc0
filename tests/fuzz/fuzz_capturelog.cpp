// libFuzzer target: a day's capture log of any bytes read as the forwarding queue reads it. The input
// is written repeated a few times, so that entries cross the reader's blocks; reading it in batches of
// any size must give the same frames, in order, as reading it whole, and every frame must lie inside
// the log, after the one before it: a cursor that goes on from a batch's end then never skips or
// repeats a frame.
#include "sources/capturelog.h"
#include "sources/logcursor.h"

#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static QTemporaryDir folder;
    if (size == 0 || !folder.isValid())
        return 0;
    const QByteArray piece(reinterpret_cast<const char *>(data) + 1, static_cast<qsizetype>(size) - 1);
    const QByteArray log = piece.repeated(1 + data[0] % 64);
    const qint64 day = QDateTime(QDate(2026, 12, 13), QTime(12, 0), Qt::UTC).toMSecsSinceEpoch();
    const QString name = CaptureLogFrames::fileFor(day);
    QFile file(folder.filePath(name));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(log) != log.size())
        std::abort();
    file.close();

    const CaptureLogFrames frames(folder.path());
    const LogPosition start;
    const CaptureLogFrames::Read whole = frames.read(start, 1 << 30, name);

    std::vector<LogFrame> batched;
    const int batch = 1 + (data[0] >> 6);
    LogPosition at = start;
    for (int guard = 0; guard <= log.size() + 1; ++guard) {
        CaptureLogFrames::Read next = frames.read(at, batch, name);
        if (next.frames.empty())
            break;
        if (!(at < next.next))
            std::abort(); // a read that brings frames must move on
        at = next.next;
        batched.insert(batched.end(), next.frames.begin(), next.frames.end());
    }
    if (batched.size() != whole.frames.size())
        std::abort();
    LogPosition previousEnd = start;
    for (std::size_t i = 0; i < batched.size(); ++i) {
        const LogFrame &a = batched[i];
        const LogFrame &b = whole.frames[i];
        if (a.receivedMs != b.receivedMs || a.content != b.content || !(a.start == b.start) || !(a.end == b.end))
            std::abort();
        if (a.start < previousEnd || !(a.start < a.end) || a.end.file != name || a.end.offset > log.size())
            std::abort();
        previousEnd = a.end;
    }
    return 0;
}
