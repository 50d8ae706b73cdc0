/*
 * Chooses a reader for each file, sorts the chosen files without regard to case and runs the
 * readers over them in that order, reporting each file to an OpenBatchReport and collecting one
 * message per problem file. continueBatch() is asked before and after fileStarting(), so a caller
 * that pumps events there can stop the batch at either point. A KISS file that cannot be opened
 * stops the batch at once, while a SatNOGS read error is only recorded and the batch goes on to
 * the next file.
 */
#include "sources/opencommands.h"

#include "sources/kissreader.h"
#include "sources/satnogsreader.h"

#include <QFileInfo>

#include <algorithm>

RecordingKind recordingKindForPath(const QString &path)
{
    // Only the extension decides, in any case: "a.JSON" goes to SatNOGS, while any other
    // extension, or none, falls back to KISS.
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

OpenBatchResult runOpenBatch(const QStringList &paths, std::optional<RecordingKind> kind, Telemetry &telemetry,
    QString &currentFilePath, OpenBatchReport &report)
{
    OpenBatchResult result;
    for (const QString &path : sortedFileList(paths)) {
        if (!report.continueBatch()) {
            result.aborted = true;
            break;
        }
        currentFilePath = path;
        report.fileStarting(path);
        if (!report.continueBatch()) {
            result.aborted = true;
            break;
        }
        // The record count before reading lets the KISS branch tell whether this file added any
        // frame.
        const int before = telemetry.store.recordCount();
        bool empty = false; // read, not empty, and not one frame in it
        // A given kind overrides the choice by extension for every file in the batch.
        if (kind.value_or(recordingKindForPath(path)) == RecordingKind::Kiss) {
            if (!readKissFile(path, telemetry, report).readable) {
                result.failedPath = path;
                break;
            }
            // A zero-byte file that adds nothing is not reported; only a file with bytes but no
            // frame is.
            empty = telemetry.store.recordCount() == before && QFileInfo(path).size() > 0;
        } else {
            const ReadResult load = readSatnogsCsv(path, telemetry, report);
            if (!load.ok())
                result.problems << QStringLiteral("%1: %2").arg(path, load.error);
            // A failed SatNOGS read is already reported with its error, so it is not also reported
            // as empty.
            empty = load.ok() && load.records == 0 && load.bytes > 0;
        }
        if (empty)
            result.problems << QStringLiteral("%1: no telemetry frames found").arg(path);
        // Counts files that were read even when a problem was recorded for them.
        ++result.filesRead;
    }
    return result;
}
