#include "output/savefile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

QString saveFile(const QString &path, const std::function<bool(QIODevice &)> &write)
{
    // A device, pipe or socket (/dev/stdout, a FIFO) is written in place: there is nothing to
    // replace, and a temporary file beside it would be created in /dev or renamed over the node.
    const QFileInfo info(path);
    if (info.exists() && !info.isFile() && !info.isDir()) {
        QFile device(path);
        if (!device.open(QIODevice::WriteOnly))
            return QStringLiteral("%1 could not be opened: %2").arg(path, device.errorString());
        if (!write(device) || !device.flush())
            return QStringLiteral("%1 could not be written: %2").arg(path, device.errorString());
        return {};
    }

    QSaveFile file(path);
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly))
        return QStringLiteral("%1 could not be created: %2").arg(path, file.errorString());
    if (!write(file)) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return QStringLiteral("%1 could not be written: %2").arg(path, reason);
    }
    if (!file.commit())
        return QStringLiteral("%1 could not be written: %2").arg(path, file.errorString());
    return {};
}
