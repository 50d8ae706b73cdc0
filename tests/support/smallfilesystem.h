#pragma once
// A small tmpfs mounted for one test, to run writes into a disk that fills up. Mounting needs root:
// without it (or where the system refuses the mount) the test skips with the reason.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

class SmallFilesystem
{
public:
    /** Mounts a tmpfs of kib KiB on a fresh temporary folder. */
    explicit SmallFilesystem(int kib = 64)
    {
        if (::geteuid() != 0) {
            m_skipReason = QStringLiteral("needs root to mount a small tmpfs");
            return;
        }
        if (!m_dir.isValid()) {
            m_skipReason = QStringLiteral("no temporary folder");
            return;
        }
        const QByteArray options = "size=" + QByteArray::number(kib) + "k";
        if (::mount("tmpfs", QFile::encodeName(m_dir.path()).constData(), "tmpfs", 0, options.constData()) != 0) {
            m_skipReason
                = QStringLiteral("tmpfs could not be mounted: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
            return;
        }
        m_mounted = true;
    }
    ~SmallFilesystem()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_dir.path()).constData(), MNT_DETACH);
    }
    SmallFilesystem(const SmallFilesystem &) = delete;
    SmallFilesystem &operator=(const SmallFilesystem &) = delete;

    /** Empty when mounted; otherwise why not (the text for QSKIP). */
    QString skipReason() const { return m_skipReason; }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }

    /** Fills every free block with a file of its own; true once a write is refused for lack of space. */
    bool fill() const
    {
        const QByteArray name = QFile::encodeName(filePath(QStringLiteral("filler")));
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0)
            return false;
        const QByteArray block(4096, 'x');
        int error = 0;
        for (int i = 0; i < 1 << 20 && error == 0; ++i) {
            if (::write(fd, block.constData(), static_cast<size_t>(block.size())) < 0)
                error = errno;
        }
        ::close(fd);
        return error == ENOSPC;
    }

private:
    QTemporaryDir m_dir;
    QString m_skipReason;
    bool m_mounted = false;
};
