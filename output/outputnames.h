#pragma once
// How the exports and the screenshot name their files after the file loaded last (currentFilePath).
//
//   /data/pass1.kss            -> /data/pass1.csv, /data/pass1.tlm, <imageFolder>pass1.bmp
//   /home/op/.local/p.2.kss    -> /home/op/.local/p.2.csv       (only the name's last "." counts)
//   /data/raw                  -> /data/raw.csv                 (no "." in the name: appended)
//   /data/sat.csv (loaded)     -> /data/sat_export.csv          (an export never replaces its source)
//   kss_pass1.kss              -> bmp_pass1.bmp                 (every "kss" of the name)
//   /data/sat.csv              -> sat.bmp                       (no "kss": the extension is replaced)

#include <QString>
#include <QStringList>
#include <QStringView>

namespace OutputNames {

/** currentFilePath that the CSV export, the TLM report and the screenshot set when it is empty. */
inline const QString DefaultCsvCurrentFile = QStringLiteral("korvex7.csv");
inline const QString DefaultTlmCurrentFile = QStringLiteral("korvex7.tlm");
inline const QString DefaultScreenshotCurrentFile = QStringLiteral("korvex7.kss");

/** The path without the extension of its last component (the part from that name's last "."). */
QString withoutExtension(const QString &path);

/**
 * The file an export writes for currentFilePath: the path with the extension of its file name
 * replaced by extension (".csv", ".tlm"), or extension appended when the name has none. When that
 * is currentFilePath itself (unless it is one of the default names above, which name no loaded
 * file) or one of protectedPaths (the other files loaded), "_export" goes before the extension, as
 * often as needed, so a loaded file is never replaced. currentFilePath must not be empty: the
 * caller sets the default name first.
 */
QString exportPath(const QString &currentFilePath, QStringView extension, const QStringList &protectedPaths = {});

/**
 * The screenshot's file name (without folder): the name part of currentFilePath with every "kss"
 * (exact case) replaced by "bmp"; a name without "kss" gets the extension ".bmp" instead of its own.
 */
QString screenshotFileName(const QString &currentFilePath);

/**
 * imageFolder followed directly by screenshotFileName (no separator is added). Should that name the
 * file loaded last or one of protectedPaths, "_export" goes before the extension as for the exports.
 */
QString screenshotPath(
    const QString &imageFolder, const QString &currentFilePath, const QStringList &protectedPaths = {});

/** True when both paths name the same file (symbolic and hard links followed where they exist). */
bool sameFile(const QString &a, const QString &b);

} // namespace OutputNames
