#pragma once
// A fetch from the SatNOGS DB kept in a file: the file's items are kept, only what is newer is asked
// for, and the file is replaced only when the fetch completes; what a failed fetch got waits in
// "<file>.part" for the next one.

#include "core/outcome.h"
#include "core/satnogsquery.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <memory>

class SatnogsDbFetch;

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
    ~SatnogsFetchJob() override;

    /** The fetch itself, for its settings (certificates, limits, pauses) where the frame sources are at hand. */
    SatnogsDbFetch &fetch() { return *m_fetch; }

    /**
     * Reads the output file and its ".part" and starts the fetch; finished follows. error says why
     * nothing was started (a file that is not a JSON array of items is never replaced).
     */
    Outcome start(const QString &outputPath, SatnogsDbQuery query);
    /** Ends the fetch; what was fetched is kept in "<output>.part". */
    void cancel();
    bool isRunning() const;
    /** Items the running fetch has kept so far. */
    qsizetype itemsFetched() const;

    /**
     * The newest reception time (UTC, to the second) among the items of a file of DB items, where a fetch
     * into it would go on from; invalid when the file holds none or cannot be read.
     */
    static QDateTime newestTimeIn(const QString &path);
    static QString partPath(const QString &outputPath) { return outputPath + QLatin1String(".part"); }

signals:
    /** After each page: pages read so far and items kept. */
    void progress(int pages, qsizetype frames);
    /** A pause of seconds (rounded up) begins before the same page is asked again. */
    void waiting(int seconds, SatnogsDbWait why);
    void finished(const SatnogsFetchOutcome &outcome);

private:
    struct Held;
    void onFetched(const SatnogsDbResult &result);

    std::unique_ptr<SatnogsDbFetch> m_fetch;
    QString m_path;
    std::unique_ptr<Held> m_held; ///< the output file's items and its ".part"'s while a fetch runs
};
