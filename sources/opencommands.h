#pragma once
// The batch behind "Open KISS File" and "Open SatNOGS CSV": the sorted file list and the reader run over it.

#include "core/telemetry.h"
#include "sources/loadreport.h"

#include <QString>
#include <QStringList>

#include <optional>

/** The reader for a file named on the command line or dropped on the window: ".csv" and ".json" (any case) are SatNOGS.
 */
RecordingKind recordingKindForPath(const QString &path);

/** The file list of an open command: the paths sorted alphabetically without regard to case. */
QStringList sortedFileList(QStringList paths);

/** What the batch reports besides the readers' reports, and the one thing it asks. */
class OpenBatchReport : public LoadReport
{
public:
    /** The next file is about to be read (currentFilePath is already set to it); pending events may run here. */
    virtual void fileStarting(const QString &path) { Q_UNUSED(path); }
    /** Asked before and after fileStarting: false ends the batch there (the window is closing). */
    virtual bool continueBatch() const { return true; }
};

struct OpenBatchResult {
    int filesRead = 0; ///< files handed to a reader that could open them
    QString failedPath; ///< the KISS file that could not be opened and ended the batch, or empty
    bool aborted = false; ///< the caller ended the batch early (continueBatch() returned false)
    /** One message per file that was not empty but gave no record, or was refused: "<file>: ...". */
    QStringList problems;
};

/**
 * Loads the files in sorted order, without emptying the store first (the command does that before its
 * dialog). Per file: currentFilePath becomes the path, fileStarting(path) is reported, the reader runs. kind forces one
 * reader for all files (the menu commands); nullopt picks it per file by recordingKindForPath. A KISS file that cannot
 * be opened ends the batch silently: earlier files stay loaded, later ones are not read. A SatNOGS file that cannot be
 * read counts as empty.
 */
OpenBatchResult runOpenBatch(const QStringList &paths, std::optional<RecordingKind> kind, Telemetry &telemetry,
    QString &currentFilePath, OpenBatchReport &report);
