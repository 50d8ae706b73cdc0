#pragma once
// A fetch from the SatNOGS DB kept in a file: the file's items are kept, only what is newer is asked
// for, and the file is replaced only when the fetch completes; what a failed fetch got waits in
// "<file>.part" for the next one.

#include "core/outcome.h"
#include "sources/satnogsdb.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

/** The content of a JSON file of DB items (the form the SatNOGS reader loads). */
struct SatnogsItemsFile {
    QString error; ///< empty when read, or when there is no such regular file (then it holds nothing)
    SatnogsItemSet items;
    /** Elements that are no item (no "timestamp" or "frame"), compact, kept as they are. */
    QList<QByteArray> others;

    bool ok() const { return error.isEmpty(); }
};

/** Reads a JSON array of DB items; anything but an array (or no file, or no regular file) is an error. */
SatnogsItemsFile readSatnogsItemsFile(const QString &path);

/** How a fetch into a file ended. */
struct SatnogsFetchOutcome {
    /** Empty when the fetch completed and the file was written; otherwise what failed. */
    QString error;
    SatnogsDbResult fetch; ///< what the fetch itself reported
    QString written; ///< the file written: the output, "<output>.part", or empty when none was
    qsizetype items = 0; ///< items in the file written
    qsizetype added = 0; ///< of those, new to the file written

    bool ok() const { return error.isEmpty(); }
};

/**
 * Runs a SatnogsDbFetch for one output file. The query's start moves to the newest reception time in
 * the file (only when later), so a file fetched before is only brought up to date; that second is
 * asked for again and its repeats dropped. A "<output>.part" left by a failed fetch joins the result
 * but does not move the start: it holds the newest pages of an incomplete range.
 */
class SatnogsFetchJob final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SatnogsFetchJob)

public:
    explicit SatnogsFetchJob(QObject *parent = nullptr);

    /** The fetch, for its progress and waiting signals and its settings (certificates, limits). */
    SatnogsDbFetch &fetch() { return m_fetch; }

    /**
     * Reads the output file and its ".part" and starts the fetch; finished follows. error says why
     * nothing was started (a file that is not a JSON array of items is never replaced).
     */
    Outcome start(const QString &outputPath, SatnogsDbQuery query);
    /** Ends the fetch; what was fetched is kept in "<output>.part". */
    void cancel() { m_fetch.cancel(); }
    bool isRunning() const { return m_fetch.isRunning(); }

    /** Where a fetch into a file holding items goes on from: from, or the newest time held if later. */
    static QDateTime resumeFrom(const SatnogsItemSet &held, const QDateTime &from, const QDateTime &to);
    static QString partPath(const QString &outputPath) { return outputPath + QLatin1String(".part"); }

signals:
    void finished(const SatnogsFetchOutcome &outcome);

private:
    void onFetched(const SatnogsDbResult &result);

    SatnogsDbFetch m_fetch;
    QString m_path;
    SatnogsItemsFile m_output;
    SatnogsItemsFile m_part;
};
