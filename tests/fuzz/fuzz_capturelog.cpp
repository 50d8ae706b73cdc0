// libFuzzer target: a day's capture log of any bytes read as the forwarding queue reads it. The input
// after its first byte is written repeated a few times and read in blocks of a few hundred bytes to a
// few KiB, so that entries cross the reader's blocks; reading it in batches of any size must give the
// same frames, in order, as reading it whole, and every frame must lie inside the log, after the one
// before it: a cursor that goes on from a batch's end then never skips or repeats a frame.
#include "sources/capturelog.h"
#include "sources/logcursor.h"

#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

/**
 * The day's log in a scratch folder, kept open across inputs and rewritten in place: written over, then
 * cut to its new length. A truncating open, or a cut to nothing, would have the file system flush the
 * file at every close.
 */
struct ScratchLog {
    QTemporaryDir folder;
    QString name = CaptureLogFrames::fileFor(QDateTime(QDate(2026, 12, 13), QTime(12, 0), Qt::UTC).toMSecsSinceEpoch());
    int fd = folder.isValid()
        ? ::open(QFile::encodeName(folder.filePath(name)).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)
        : -1;

    void write(const QByteArray &bytes) const
    {
        if (fd < 0 || ::pwrite(fd, bytes.constData(), std::size_t(bytes.size()), 0) != ssize_t(bytes.size())
            || ::ftruncate(fd, bytes.size()) != 0)
            std::abort();
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const ScratchLog scratch;
    if (size == 0)
        return 0;
    const QByteArray piece(reinterpret_cast<const char *>(data) + 1, static_cast<qsizetype>(size) - 1);
    // The first byte: repeats (1 to 8), batch size (1 to 4) and block size (256 bytes to 32 KiB).
    const QByteArray log = piece.repeated(1 + (data[0] & 7));
    scratch.write(log);
    const QString &name = scratch.name;

    const CaptureLogFrames frames(scratch.folder.path(), qint64(256) << (data[0] >> 5));
    const LogPosition start { name, 0 };
    const CaptureLogFrames::Read whole = frames.read(start, 1 << 30, name);

    std::vector<LogFrame> batched;
    const int batch = 1 + ((data[0] >> 3) & 3);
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
