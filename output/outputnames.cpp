/*
 * Derives export and screenshot file names from the file loaded last. The extension of the last
 * path component is replaced, and "_export" is inserted before it for as long as the name matches
 * the loaded file or one of the protected paths. On Unix, two paths name the same file when device
 * and inode agree. Otherwise they are compared as canonical paths when both exist, and as cleaned
 * absolute paths when they do not.
 */
#include "output/outputnames.h"

#include "core/filenames.h"

#include <QDir>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace OutputNames {

namespace {

qsizetype nameStart(const QString &path)
{
    // Only '/' separates components; a path without one gives 0, so the whole string is the name.
    return path.lastIndexOf(u'/') + 1;
}

} // namespace

QString withoutExtension(const QString &path)
{
    const qsizetype dot = path.lastIndexOf(u'.');
    // A dot in a folder part or no dot at all (-1) lies before the name: "/a.b/c" has its dot at 2
    // and its name at 5, so it is returned unchanged.
    if (dot < nameStart(path))
        return path;
    return path.first(dot);
}

bool sameFile(const QString &a, const QString &b)
{
#ifdef Q_OS_UNIX
    struct stat sa {
    };
    struct stat sb {
    };
    // When either stat fails, for instance because a file does not exist yet, the QFileInfo
    // comparison below decides.
    if (::stat(fileNameBytes(a).constData(), &sa) == 0 && ::stat(fileNameBytes(b).constData(), &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
#endif
    const QFileInfo fa(a);
    const QFileInfo fb(b);
    if (fa.exists() && fb.exists())
        return fa.canonicalFilePath() == fb.canonicalFilePath();
    // With a file missing, the paths can only be compared as text, after "." and ".." are
    // resolved.
    return QDir::cleanPath(fa.absoluteFilePath()) == QDir::cleanPath(fb.absoluteFilePath());
}

namespace {

// candidate, with "_export" put before its name's extension while it names a file that must stay.
QString unprotectedName(QString candidate, const QString &currentFilePath, const QStringList &protectedPaths)
{
    // A default name is not a loaded file: exporting again under it replaces the earlier export.
    const bool currentIsLoaded = currentFilePath != DefaultCsvCurrentFile && currentFilePath != DefaultTlmCurrentFile
        && currentFilePath != DefaultScreenshotCurrentFile;
    const auto isProtected = [&](const QString &path) {
        if (currentIsLoaded && sameFile(path, currentFilePath))
            return true;
        for (const QString &p : protectedPaths) {
            if (sameFile(path, p))
                return true;
        }
        return false;
    };
    while (isProtected(candidate)) {
        const QString base = withoutExtension(candidate);
        // sliced(base.size()) is the extension, or empty when there is none. Each pass adds
        // another "_export": sat.csv, then sat_export.csv, then sat_export_export.csv, until
        // nothing protected matches.
        candidate = base + QStringLiteral("_export") + candidate.sliced(base.size());
    }
    return candidate;
}

} // namespace

QString exportPath(const QString &currentFilePath, QStringView extension, const QStringList &protectedPaths)
{
    return unprotectedName(withoutExtension(currentFilePath) + extension.toString(), currentFilePath, protectedPaths);
}

QString screenshotFileName(const QString &currentFilePath)
{
    QString name = currentFilePath.sliced(nameStart(currentFilePath));
    // replace() changes name in place and covers every occurrence.
    if (name.contains(QStringLiteral("kss")))
        return name.replace(QStringLiteral("kss"), QStringLiteral("bmp"));
    return withoutExtension(name) + QStringLiteral(".bmp");
}

QString screenshotPath(const QString &imageFolder, const QString &currentFilePath, const QStringList &protectedPaths)
{
    return unprotectedName(imageFolder + screenshotFileName(currentFilePath), currentFilePath, protectedPaths);
}

} // namespace OutputNames
