#include "sources/opencommands.h"

#include "sources/kissreader.h"
#include "sources/satnogsreader.h"

#include <algorithm>

RecordingKind recordingKindForPath(const QString &path)
{
    return path.endsWith(QLatin1StringView(".csv"), Qt::CaseInsensitive) ? RecordingKind::Satnogs
                                                                          : RecordingKind::Kiss;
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
        if (kind.value_or(recordingKindForPath(path)) == RecordingKind::Kiss) {
            if (!readKissFile(path, telemetry, report)) {
                result.failedPath = path;
                break;
            }
        } else {
            readSatnogsCsv(path, telemetry, report);
        }
        ++result.filesRead;
    }
    return result;
}
