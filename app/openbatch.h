#pragma once
// Reading recordings into the store: the reader chosen for a file, one file read, and the batch of an open command.

#include "core/loadreport.h"
#include "core/telemetry.h"

#include <QString>
#include <QStringList>

#include <optional>

/** The reader for a file named on the command line or dropped on the window: ".csv" and ".json" (any case) are SatNOGS.
 */
RecordingKind recordingKindForPath(const QString &path);

/** The file list of an open command: the paths sorted alphabetically without regard to case. */
QStringList sortedFileList(QStringList paths);

/** What reading one recording gave; each front end words it in its own way. */
struct FileLoad {
    RecordingKind kind = RecordingKind::Kiss;
    /** False when the file could not be opened as a KISS recording (nothing was read). */
    bool opened = true;
    /** The reader's result. */
    ReadResult read;
    /** Records the file added to the store. */
    int records = 0;
    /** Read, not empty, and not one telemetry frame in it. */
    bool noFrames = false;

    /** "<path>: no telemetry frames found", the one wording of that finding. */
    static QString noFramesText(const QString &path);
    /** "<path>: n items skipped (...)": elements of a SatNOGS JSON array that were no telemetry objects. */
    static QString skippedText(const QString &path, qsizetype skipped);
};

/**
 * Reads one recording into the store, after what is there: kind chooses the reader, nullopt picks it by
 * recordingKindForPath. The one place that runs a reader for a path.
 */
FileLoad readRecording(
    const QString &path, std::optional<RecordingKind> kind, Telemetry &telemetry, LoadReport &report);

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
