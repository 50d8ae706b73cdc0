#include "output/savefile.h"

#include "core/filenames.h"
#include "output/pendingtemporaries.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString systemReason(int error)
{
    return qt_error_string(error);
}

/** What a DescriptorDevice does with the data it has handed to the system. */
enum class Writeback {
    Lazy, ///< left to the system
    Early, ///< sent on to the disk as it accumulates (the file is synced once complete anyway)
};

/**
 * Writes straight to a file descriptor and keeps the errno of a failed write, so the message names
 * the system's reason ("No space left on device") and nothing is left in a buffer after a failure.
 *
 * With early writeback, every few MiB written are handed to the disk at once, while the writer goes
 * on producing the rest: the final fsync then waits only for the tail instead of the whole file (on
 * a large export this saves most of a second).
 */
class DescriptorDevice final : public QIODevice
{
public:
    explicit DescriptorDevice(int fd, Writeback writeback = Writeback::Lazy)
        : m_fd(fd)
        , m_writeback(writeback)
    {
        open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }

    bool isSequential() const override { return true; }
    int failure() const { return m_failure; }
    qint64 written() const { return m_written; }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override
    {
        qint64 done = 0;
        while (done < size) {
            const ssize_t n = ::write(m_fd, data + done, static_cast<size_t>(size - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                m_failure = n < 0 ? errno : EIO;
                setErrorString(systemReason(m_failure));
                return -1;
            }
            done += n;
        }
        m_written += done;
        startWriteback();
        return done;
    }

private:
    static constexpr qint64 WritebackBytes = 8 << 20;

    void startWriteback()
    {
#ifdef __linux__
        if (m_writeback == Writeback::Early && m_written - m_handedOver >= WritebackBytes) {
            // Only a hint: where it fails (a file system without it) the final fsync does the work.
            ::sync_file_range(m_fd, m_handedOver, m_written - m_handedOver, SYNC_FILE_RANGE_WRITE);
            m_handedOver = m_written;
        }
#endif
    }

    int m_fd;
    Writeback m_writeback;
    int m_failure = 0;
    qint64 m_written = 0;
    qint64 m_handedOver = 0;
};

/** Why writing failed: the system's reason, or the writer's own failure. */
QString failureReason(const DescriptorDevice &device)
{
    return device.failure() != 0 ? systemReason(device.failure()) : QStringLiteral("the content could not be produced");
}

/** Writes all of bytes at offset; false with errno set when the system refuses. */
bool writeAt(int fd, QByteArrayView bytes, off_t offset)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(fd, bytes.data() + done, static_cast<size_t>(bytes.size() - done), offset + done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

int syncAndClose(int fd)
{
    int error = 0;
    if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS)
        error = errno;
    if (::close(fd) != 0 && error == 0 && errno != EINTR)
        error = errno;
    return error;
}

mode_t newFileMode()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

QString writeDevice(const QString &path, const std::function<bool(QIODevice &)> &write)
{
    const int fd = ::open(fileNameBytes(path).constData(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return QStringLiteral("%1 could not be opened: %2").arg(displayFileName(path), systemReason(errno));
    DescriptorDevice device(fd);
    const bool written = write(device);
    ::close(fd);
    if (!written)
        return QStringLiteral("%1 could not be written: %2").arg(displayFileName(path), failureReason(device));
    return {};
}

/** Writes over the file's own content, with a copy of the old one kept aside to undo a failure. */
QString writeOverWithUndo(const QString &path, const std::function<bool(QIODevice &)> &write, int folderError)
{
    const QString refused
        = QStringLiteral("%1 was not written: its folder takes no temporary file (%2) and no copy of "
                         "the old file could be made to undo a failure (%3); the old file is left as it was");
    const QString shown = displayFileName(path);
    const int fd = ::open(fileNameBytes(path).constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return QStringLiteral("%1 could not be created: %2").arg(shown, systemReason(folderError));
    const auto closeTarget = qScopeGuard([fd] { ::close(fd); });

    QTemporaryFile backup(QDir(QDir::tempPath()).filePath(QStringLiteral("korvex7-old.XXXXXX")));
    if (!backup.open())
        return refused.arg(shown, systemReason(folderError), backup.errorString());
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    off_t oldSize = 0;
    for (;;) {
        const ssize_t n = ::pread(fd, chunk.data(), static_cast<size_t>(chunk.size()), oldSize);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return refused.arg(shown, systemReason(folderError), systemReason(errno));
        if (n == 0)
            break;
        if (backup.write(chunk.constData(), n) != n)
            return refused.arg(shown, systemReason(folderError), backup.errorString());
        oldSize += n;
    }
    if (!backup.flush())
        return refused.arg(shown, systemReason(folderError), backup.errorString());

    // Written over, never truncated first: the old file's blocks stay its own, so putting the copy
    // back needs no free space.
    QString reason;
    if (::lseek(fd, 0, SEEK_SET) != 0) {
        reason = systemReason(errno);
    } else {
        DescriptorDevice device(fd, Writeback::Early);
        if (!write(device))
            reason = failureReason(device);
        else if (::ftruncate(fd, device.written()) != 0 || ::fsync(fd) != 0)
            reason = systemReason(errno);
    }
    if (reason.isEmpty())
        return {};

    bool restored = backup.seek(0);
    for (off_t at = 0; restored && at < oldSize;) {
        const QByteArray part = backup.read(chunk.size());
        restored = !part.isEmpty() && writeAt(fd, part, at);
        at += part.size();
    }
    restored = restored && ::ftruncate(fd, oldSize) == 0;
    if (restored)
        return QStringLiteral("%1 could not be written: %2; the old file is kept").arg(shown, reason);
    backup.setAutoRemove(false);
    return QStringLiteral("%1 could not be written: %2; its old content could not be put back and is in %3")
        .arg(shown, reason, backup.fileName());
}

/** saveFile's work: empty on success, else why not. */
QString save(const QString &path, const std::function<bool(QIODevice &)> &write, SaveTarget target)
{
    const QByteArray name = fileNameBytes(path);
    const QString shown = displayFileName(path);
    struct stat named {
    };
    const bool exists = ::lstat(name.constData(), &named) == 0;

    if (target == SaveTarget::DeviceInPlace && exists) {
        // A device, pipe or socket (/dev/stdout, a FIFO) is written in place: there is nothing to
        // replace, and a temporary file beside it would be created in /dev or renamed over the node.
        struct stat followed {
        };
        if (::stat(name.constData(), &followed) == 0 && !S_ISREG(followed.st_mode) && !S_ISDIR(followed.st_mode))
            return writeDevice(path, write);
    }
    if (exists && S_ISDIR(named.st_mode))
        return QStringLiteral("%1 could not be created: %2").arg(shown, systemReason(EISDIR));

    // A temporary of this output left by a run that was killed outright goes first.
    removeStaleTemporaries(name);
    PendingTemporary temporary;
    const int fd = temporary.create(name);
    if (fd < 0) {
        const int folderError = errno;
        const bool writableFile = exists && S_ISREG(named.st_mode) && ::access(name.constData(), W_OK) == 0;
        if (writableFile && (folderError == EACCES || folderError == EPERM))
            return writeOverWithUndo(path, write, folderError);
        return QStringLiteral("%1 could not be created: %2").arg(shown, systemReason(folderError));
    }
    ::fchmod(fd, exists && S_ISREG(named.st_mode) ? (named.st_mode & 07777) : newFileMode());

    QString error;
    {
        DescriptorDevice device(fd, Writeback::Early);
        if (!write(device))
            error = QStringLiteral("%1 could not be written: %2").arg(shown, failureReason(device));
    }
    const int closeError = syncAndClose(fd);
    if (error.isEmpty() && closeError != 0)
        error = QStringLiteral("%1 could not be written: %2").arg(shown, systemReason(closeError));
    if (error.isEmpty() && ::rename(temporary.name(), name.constData()) != 0)
        error = QStringLiteral("%1 could not be written: %2").arg(shown, systemReason(errno));
    if (!error.isEmpty())
        ::unlink(temporary.name());
    return error;
}

} // namespace

Outcome saveFile(const QString &path, const std::function<bool(QIODevice &)> &write, SaveTarget target)
{
    return { save(path, write, target) };
}
