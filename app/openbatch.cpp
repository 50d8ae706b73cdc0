/*
 * Chooses a reader for each recording, reads one file into the telemetry store, and runs an open
 * command's batch over a case-insensitively sorted list. runOpenBatch calls readRecording for each
 * path and turns each FileLoad into problem lines. readRecording counts the records a file added
 * as the change in the store's count from before the reader ran to after it.
 */
#include "app/openbatch.h"

#include "core/filenames.h"
#include "sources/kissreader.h"
#include "sources/satnogsreader.h"

#include <QFileInfo>

#include <algorithm>

// Any other name, including one without an extension, is read as KISS.
RecordingKind recordingKindForPath(const QString &path)
{
    const bool satnogs = path.endsWith(QLatin1StringView(".csv"), Qt::CaseInsensitive)
        || path.endsWith(QLatin1StringView(".json"), Qt::CaseInsensitive);
    return satnogs ? RecordingKind::Satnogs : RecordingKind::Kiss;
}

QStringList sortedFileList(QStringList paths)
{
    // Stable, so names that differ only in case keep the order in which they were chosen.
    std::stable_sort(paths.begin(), paths.end(),
        [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    return paths;
}

QString FileLoad::noFramesText(const QString &path)
{
    return QStringLiteral("%1: no telemetry frames found").arg(displayFileName(path));
}

QString FileLoad::skippedText(const QString &path, qsizetype skipped)
{
    return QStringLiteral("%1: %2 items skipped (not telemetry objects with a timestamp and a frame)")
        .arg(displayFileName(path))
        .arg(skipped);
}

FileLoad readRecording(const QString &path, std::optional<RecordingKind> kind, Telemetry &telemetry, LoadReport &report)
{
    FileLoad load;
    load.kind = kind.value_or(recordingKindForPath(path));
    // Records are counted from the store's growth, so they cover only this file.
    const int before = telemetry.store.recordCount();
    if (load.kind == RecordingKind::Kiss) {
        load.read = readKissFile(path, telemetry, report);
        load.opened = load.read.readable;
        load.records = telemetry.store.recordCount() - before;
        // An empty file is not reported as having no frames; only a readable KISS file with some
        // bytes that added nothing is.
        load.noFrames = load.opened && load.records == 0 && QFileInfo(path).size() > 0;
    } else {
        // This branch leaves opened true, so a SatNOGS file never ends the batch; its read error
        // is reported per file instead.
        load.read = readSatnogsCsv(path, telemetry, report);
        load.records = telemetry.store.recordCount() - before;
        load.noFrames = load.read.ok() && load.read.records == 0 && load.read.bytes > 0;
    }
    return load;
}

OpenBatchResult runOpenBatch(const QStringList &paths, std::optional<RecordingKind> kind, Telemetry &telemetry,
    QString &currentFilePath, OpenBatchReport &report)
{
    OpenBatchResult result;
    for (const QString &path : sortedFileList(paths)) {
        // continueBatch is asked before and after fileStarting, since pending events run there may
        // close the window; stopping keeps what earlier files loaded.
        if (!report.continueBatch())
            break;
        currentFilePath = path;
        report.fileStarting(path);
        if (!report.continueBatch())
            break;
        const FileLoad load = readRecording(path, kind, telemetry, report);
        if (!load.opened) {
            // A name the file dialog or a drop could only give as text may not be the file's bytes.
            result.problems << QStringLiteral("%1 could not be opened: %2")
                                   .arg(displayFileName(path),
                                       load.read.error.isEmpty() ? QStringLiteral("unknown error") : load.read.error);
            break;
        }
        // One file can add several problems, because a read error, skipped items and no frames are
        // each reported separately.
        if (load.kind == RecordingKind::Satnogs && !load.read.ok())
            result.problems << QStringLiteral("%1: %2").arg(displayFileName(path), load.read.error);
        if (load.read.skipped > 0)
            result.problems << FileLoad::skippedText(path, load.read.skipped);
        if (load.noFrames)
            result.problems << FileLoad::noFramesText(path);
    }
    return result;
}
