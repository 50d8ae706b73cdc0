#pragma once
// A folder the running user cannot write, for tests of a program installed where its users cannot
// write (/usr/bin): the folder's write permissions are taken away or, for root (whom permissions do
// not stop), it is bind-mounted read-only onto itself. Where neither works, whyNot() says so and the
// test skips.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>

#include <unistd.h>

class ReadOnlyFolder final
{
public:
    /** Creates the folder (still writable, so a test can put files in it first). */
    explicit ReadOnlyFolder(const QString &path)
        : m_path(path)
    {
        QDir().mkpath(m_path);
    }
    ~ReadOnlyFolder()
    {
        if (m_mounted)
            QProcess::execute(QStringLiteral("umount"), { m_path });
        else
            QFile::setPermissions(m_path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    ReadOnlyFolder(const ReadOnlyFolder &) = delete;
    ReadOnlyFolder &operator=(const ReadOnlyFolder &) = delete;

    const QString &path() const { return m_path; }

    /** Makes the folder read-only; false, with whyNot() set, when this system does not allow it. */
    bool lock()
    {
        if (geteuid() != 0) {
            QFile::setPermissions(m_path, QFile::ReadOwner | QFile::ExeOwner);
        } else {
            QProcess mount;
            mount.start(QStringLiteral("mount"),
                { QStringLiteral("--bind"), QStringLiteral("-o"), QStringLiteral("ro"), m_path, m_path });
            if (!mount.waitForFinished(10000) || mount.exitStatus() != QProcess::NormalExit || mount.exitCode() != 0) {
                m_whyNot = QStringLiteral("running as root without the right to bind-mount a folder read-only (%1)")
                               .arg(QString::fromLocal8Bit(mount.readAllStandardError()).trimmed());
                return false;
            }
            m_mounted = true;
        }
        if (QFileInfo(m_path).isWritable()) {
            m_whyNot = QStringLiteral("%1 stays writable for this user").arg(m_path);
            return false;
        }
        return true;
    }
    const QString &whyNot() const { return m_whyNot; }

private:
    QString m_path;
    QString m_whyNot;
    bool m_mounted = false;
};
