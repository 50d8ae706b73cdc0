#include "sources/capturelog.h"

#include "sources/kissframing.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

namespace {

constexpr char TimestampCommand = 0x09;

// The texts users of the program know for these failures; anything else is told in the system's words.
QString failureText(int error, const QString &folder, const QString &systemReason)
{
    if (!QFileInfo(folder).isDir())
        return QStringLiteral("File Not Found");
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

} // namespace

CaptureLog::CaptureLog(QString folder, Clock clock)
    : m_folder(std::move(folder))
    , m_clock(std::move(clock))
{ }

QString CaptureLog::pathFor(const QDateTime &instant) const
{
    const QString name = instant.toUTC().date().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral("_korvex7.kss");
    return QDir(m_folder.isEmpty() ? QStringLiteral(".") : m_folder).filePath(name);
}

CaptureLogResult CaptureLog::append(const QString &timestampText, QByteArrayView rawFrame)
{
    return write(pathFor(m_clock()), timestampText, rawFrame);
}

CaptureLogResult CaptureLog::append(const QDateTime &receivedAt, QByteArrayView rawFrame)
{
    return write(pathFor(receivedAt), receptionTimeText(receivedAt), rawFrame);
}

CaptureLogResult CaptureLog::write(const QString &path, const QString &timestampText, QByteArrayView rawFrame)
{
    // One buffer, one write: the entry is on disk whole or, if the program dies mid-write, cut at the end.
    QByteArray entry;
    entry.reserve(timestampText.size() + rawFrame.size() + 3);
    entry.append(static_cast<char>(Kiss::Fend));
    entry.append(TimestampCommand);
    entry.append(timestampText.toLatin1());
    entry.append(static_cast<char>(Kiss::Fend));
    entry.append(rawFrame);

    CaptureLogResult result;
    result.path = path;

    QFile file(path);
    errno = 0;
    bool ok = file.open(QIODevice::ReadWrite | QIODevice::Append);
    int error = errno;
    if (ok) {
        const qint64 oldSize = file.size();
        // A complete entry ends with FEND. Anything else is an entry cut when the program was killed
        // mid-write; one FEND closes it so that this entry's timestamp frame is read as one.
        char last = static_cast<char>(Kiss::Fend);
        if (oldSize > 0 && !file.isSequential() && (!file.seek(oldSize - 1) || !file.getChar(&last)))
            last = static_cast<char>(Kiss::Fend);
        if (last != static_cast<char>(Kiss::Fend))
            entry.prepend(static_cast<char>(Kiss::Fend));
        errno = 0;
        ok = file.write(entry) == entry.size() && file.flush();
        error = errno;
        if (!ok && !file.isSequential())
            file.resize(oldSize); // leave no half entry behind when the disk fills up
        file.close();
        if (ok && file.error() != QFileDevice::NoError) {
            ok = false;
            error = errno;
        }
    }

    if (ok) {
        result.ok = true;
        result.bytes = rawFrame.size();
        m_failing = false;
    } else {
        result.error = failureText(error, QFileInfo(path).absolutePath(), file.errorString());
        result.newEpisode = !m_failing;
        m_failing = true;
    }
    return result;
}
