#include "sources/capturelog.h"

#include "core/filenames.h"
#include "core/receptiontime.h"
#include "sources/kissframing.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// The texts users of the program know for these failures; anything else is told in the system's words.
QString failureText(int error, const QString &folder, const QString &systemReason)
{
    struct stat info {
    };
    if (::stat(fileNameBytes(folder).constData(), &info) != 0) {
        const int statError = errno;
        if (statError == EACCES || statError == EPERM)
            return qt_error_string(statError); // "Permission denied": a folder on the way cannot be entered
        return statError == ENOTDIR ? QStringLiteral("%1 is not a folder").arg(displayFileName(folder))
                                    : QStringLiteral("File Not Found");
    }
    if (!S_ISDIR(info.st_mode))
        return QStringLiteral("%1 is not a folder").arg(displayFileName(folder));
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return QStringLiteral("File Not Found");
    case EBUSY:
    case ETXTBSY:
        return QStringLiteral("File Already Open");
    case EIO:
    case ENXIO:
    case ENODEV:
#ifdef ENOMEDIUM
    case ENOMEDIUM:
#endif
        return QStringLiteral("Disk Not Ready");
    default:
        return systemReason.isEmpty() ? QStringLiteral("Unknown error") : systemReason;
    }
}

struct AppendOutcome {
    int error = 0; ///< errno of the step that failed; 0 when the entry is on disk
    QString reason; ///< a reason of our own where errno would mislead
};

QString notRegularReason(mode_t mode)
{
    if (S_ISLNK(mode))
        return QStringLiteral("Not a regular file (a symbolic link); the log is not written through it");
    if (S_ISFIFO(mode))
        return QStringLiteral("Not a regular file (a FIFO)");
    if (S_ISDIR(mode))
        return QStringLiteral("Not a regular file (a folder)");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("Not a regular file (a device)");
    return QStringLiteral("Not a regular file");
}

/** Writes all of data at the end of fd; 0, or the errno of the write that failed. */
int writeAll(int fd, const char *data, qsizetype size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return EIO;
        data += n;
        size -= n;
    }
    return 0;
}

/**
 * Appends entry to the file at path, which must be a regular file or not exist yet. A symbolic link
 * or any other kind of file planted under the log's name is refused, never written through. A write
 * that fails part way is cut back to the last whole entry with the descriptor itself.
 */
AppendOutcome appendEntry(const QString &path, QByteArray &entry)
{
    AppendOutcome outcome;
    const QByteArray name = fileNameBytes(path);
    // O_NONBLOCK: opening a FIFO planted under the name must not wait for a reader.
    const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0644);
    if (fd < 0) {
        outcome.error = errno;
        struct stat link {
        };
        if (outcome.error == ELOOP && ::lstat(name.constData(), &link) == 0)
            outcome.reason = notRegularReason(link.st_mode);
        return outcome;
    }

    struct stat info {
    };
    if (::fstat(fd, &info) != 0) {
        outcome.error = errno;
        ::close(fd);
        return outcome;
    }
    if (!S_ISREG(info.st_mode)) {
        outcome.error = EINVAL;
        outcome.reason = notRegularReason(info.st_mode);
        ::close(fd);
        return outcome;
    }

    // A complete entry ends with FEND. Anything else is an entry cut when the program was killed
    // mid-write; one FEND closes it so that this entry's timestamp frame is read as one.
    const off_t oldSize = info.st_size;
    char last = static_cast<char>(Kiss::Fend);
    if (oldSize > 0 && ::pread(fd, &last, 1, oldSize - 1) != 1)
        last = static_cast<char>(Kiss::Fend);
    if (last != static_cast<char>(Kiss::Fend))
        entry.prepend(static_cast<char>(Kiss::Fend));

    outcome.error = writeAll(fd, entry.constData(), entry.size());
    if (outcome.error != 0) {
        // Leave no half entry behind (a full disk takes part of the entry, then refuses the rest).
        // Shrinking needs no space, and nothing is flushed first that could fail on the way.
        while (::ftruncate(fd, oldSize) != 0 && errno == EINTR) { }
    }
    if (::close(fd) != 0 && outcome.error == 0 && errno != EINTR)
        outcome.error = errno;
    return outcome;
}

} // namespace

CaptureLog::CaptureLog(QString folder)
    : m_folder(std::move(folder))
{ }

QString CaptureLog::pathFor(const QDateTime &instant) const
{
    const QString name = instant.toUTC().date().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral("_korvex7.kss");
    return QDir(m_folder.isEmpty() ? QStringLiteral(".") : m_folder).filePath(name);
}

QByteArray captureLogEntry(qint64 receivedMs, QByteArrayView rawFrame)
{
    constexpr auto Fend = static_cast<char>(Kiss::Fend);
    char text[ReceptionTimeTextLength];
    const int textLength = writeReceptionTimeText(receivedMs, text);
    QByteArray entry;
    entry.reserve(textLength + rawFrame.size() + 5);
    entry.append(Fend);
    entry.append(static_cast<char>(Kiss::TimestampCommand));
    entry.append(text, textLength);
    entry.append(Fend);
    entry.append(Fend);
    entry.append(rawFrame);
    entry.append(Fend);
    return entry;
}

CaptureLogResult CaptureLog::append(const QDateTime &receivedAt, QByteArrayView rawFrame)
{
    // One buffer, one write: the entry is on disk whole or, if the program dies mid-write, cut at the end.
    QByteArray entry = captureLogEntry(receivedAt.toMSecsSinceEpoch(), rawFrame);
    CaptureLogResult result;
    result.path = pathFor(receivedAt);
    const QString &path = result.path;

    // A nearly full disk is left to what else needs it; logging resumes once there is room again.
    struct statvfs space {
    };
    const QString folder = QFileInfo(path).path();
    if (::statvfs(fileNameBytes(folder).constData(), &space) == 0
        && static_cast<qint64>(space.f_bavail) * static_cast<qint64>(space.f_frsize) < m_minimumFree) {
        result.paused = true;
        result.error = QStringLiteral("Logging paused: less than %1 MiB free on the disk of %2")
                           .arg(m_minimumFree >> 20)
                           .arg(displayFileName(folder));
        result.newEpisode = !m_failing;
        m_failing = true;
        return result;
    }
    const AppendOutcome outcome = appendEntry(path, entry);
    if (outcome.error == 0) {
        result.bytes = rawFrame.size() + 2;
        m_failing = false;
    } else {
        result.error = outcome.reason.isEmpty()
            ? failureText(outcome.error, QFileInfo(path).absolutePath(), qt_error_string(outcome.error))
            : outcome.reason;
        result.newEpisode = !m_failing;
        m_failing = true;
    }
    return result;
}
