#pragma once
// Where the window keeps its files: conf.ini, the daily capture logs and the screenshots.
//
// A portable program (a build folder, scripts/run, an unpacked folder its user owns) keeps them
// beside itself. An installed one uses the user's folders instead: one in a folder its user cannot
// write (/usr/bin), and also one in an install tree its user can write, which has the desktop entry
// in ../share/applications (cmake --install --prefix ~/.local, or /usr/bin for root), so that
// logs and pictures never land among the programs of a bin folder:
//
//   conf.ini      <program folder>/conf.ini when that file exists, else $XDG_CONFIG_HOME/korvex7/conf.ini
//   capture logs  LOG_PATH; else the program folder when portable, else $XDG_DATA_HOME/korvex7/
//   screenshots   IMAGE_PATH; else the program folder when portable, else <pictures folder>/korvex7/
//
// The XDG folders follow QStandardPaths (~/.config, ~/.local/share and ~/Pictures by default).

#include <QString>

#include <optional>

/** The places of a program in programFolder, before conf.ini is read. */
struct FileLocations {
    /** The conf.ini to read; it may not exist. */
    QString configFile;
    /** The capture-log folder when conf.ini has no LOG_PATH (absolute, no trailing "/"). */
    QString logFolder;
    /** The screenshot prefix when conf.ini has no IMAGE_PATH; ends with "/". */
    QString imageFolder;
    /** True when the program folder can be written and is no install tree: logs and screenshots stay there. */
    bool portable = false;
};

/**
 * The limits file: limitsPathSetting (LIMITS_PATH) made absolute when given, else limits.ini in
 * programFolder when that file exists, else $XDG_CONFIG_HOME/korvex7/limits.ini (it may not exist).
 */
QString limitsFileLocation(const QString &programFolder, const std::optional<QString> &limitsPathSetting);

/** The places for a program in programFolder (an absolute path), for the present user. */
FileLocations fileLocations(const QString &programFolder);

/** The user's korvex7 folders, as QStandardPaths finds them now (they may not exist yet). */
QString userConfigFolder();
QString userDataFolder();
QString userPicturesFolder();
