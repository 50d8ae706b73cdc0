#include "settings/filelocations.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

// The generic locations plus a fixed name, so the folders are korvex7 whatever the application and
// organisation names of the running program (a test, for one) happen to be.
const QString ProgramName = QStringLiteral("korvex7");

QString userFolder(QStandardPaths::StandardLocation base)
{
    const QString root = QStandardPaths::writableLocation(base);
    if (root.isEmpty())
        return {};
    return QDir(root).filePath(ProgramName);
}

bool canWrite(const QString &folder)
{
    const QFileInfo info(folder);
    // isWritable asks the system (access(2)), so a read-only mount counts as not writable, too.
    return info.isDir() && info.isWritable();
}

// "cmake --install" and the Debian package put the desktop entry here, relative to bin/.
bool isInstallTree(const QDir &program)
{
    return QFileInfo::exists(program.filePath(QStringLiteral("../share/applications/korvex7.desktop")));
}

QString withSlash(const QString &folder)
{
    return folder.endsWith(u'/') ? folder : folder + u'/';
}

} // namespace

QString userConfigFolder()
{
    return userFolder(QStandardPaths::GenericConfigLocation);
}

QString userDataFolder()
{
    return userFolder(QStandardPaths::GenericDataLocation);
}

QString userPicturesFolder()
{
    // Without a home there is no pictures folder; the data folder is the next best place.
    const QString pictures = userFolder(QStandardPaths::PicturesLocation);
    return pictures.isEmpty() ? userDataFolder() : pictures;
}

FileLocations fileLocations(const QString &programFolder)
{
    const QDir program(programFolder);
    FileLocations places;

    const QString besideProgram = program.filePath(QStringLiteral("conf.ini"));
    const QString userConfig = userConfigFolder();
    places.configFile = QFileInfo::exists(besideProgram) || userConfig.isEmpty()
        ? besideProgram
        : QDir(userConfig).filePath(QStringLiteral("conf.ini"));

    places.portable = canWrite(programFolder) && !isInstallTree(program);
    if (places.portable) {
        places.logFolder = program.absolutePath();
        places.imageFolder = withSlash(program.absolutePath());
    } else {
        places.logFolder = userDataFolder();
        places.imageFolder = withSlash(userPicturesFolder());
    }
    return places;
}

QString limitsFileLocation(const QString &programFolder, const std::optional<QString> &limitsPathSetting)
{
    if (limitsPathSetting)
        return QFileInfo(*limitsPathSetting).absoluteFilePath();
    const QString beside = QDir(programFolder).filePath(QStringLiteral("limits.ini"));
    if (QFileInfo::exists(beside))
        return beside;
    return QDir(userConfigFolder()).filePath(QStringLiteral("limits.ini"));
}
