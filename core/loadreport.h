#pragma once
// What the frame sources tell their caller while they read a file, when they are done with it, and
// what reading it gave.

#include <QString>

/** The kind of source a file is read as. */
enum class RecordingKind { Kiss, Satnogs };

/** What reading one file gave: every reader answers with this. */
struct ReadResult {
    /**
     * Empty when the file was read to its end; otherwise why not: the system's reason when it could
     * not be opened or read, or what keeps its text from being the reader's form. What such a file
     * adds is the reader's to say (a KISS recording keeps the frames read before the failure, a
     * SatNOGS file adds none).
     */
    QString error;
    bool readable = true; ///< false: the file could not be opened or read (error says why)
    qint64 bytes = 0; ///< bytes read
    qsizetype lines = 0; ///< SatNOGS: lines (JSON: objects) read; 0 for a KISS recording
    qsizetype kept = 0; ///< SatNOGS: of those, left after removing repeated receptions
    qsizetype withoutFrame = 0; ///< SatNOGS: lines (objects) read that carried no 125-byte frame
    qsizetype skipped = 0; ///< SatNOGS JSON: array elements passed over as not telemetry objects
    qsizetype records = 0; ///< frames handed to the decoder: the records the file added

    bool ok() const { return error.isEmpty(); }
};

/**
 * A reader reports through this; what is shown, and when events run, is the caller's business
 * (the window, the command-line tool and the tests each have their own). The defaults ignore
 * every report, so a headless caller overrides only what it needs.
 */
class LoadReport
{
public:
    virtual ~LoadReport() = default;

    /** Progress of a long load: bytes (or lines) done of total. Called a few times per second at most. */
    virtual void progress(qint64 done, qint64 total)
    {
        Q_UNUSED(done);
        Q_UNUSED(total);
    }
    /** SatNOGS: the export lines still to be read, every hundred lines, from the last to the first. */
    virtual void linesLeft(qint64 left) { Q_UNUSED(left); }
    /** The reader starts (true) or ends (false) a stretch of work it reports no progress for. */
    virtual void busyChanged(bool busy) { Q_UNUSED(busy); }
    /**
     * Asked after each progress and linesLeft report: false makes the reader stop where it is (the
     * program is ending); the records decoded so far stay, and fileDone is not reported.
     */
    virtual bool continueLoad() const { return true; }
    /** The file has been read to its end: its records are in the store. */
    virtual void fileDone(RecordingKind kind) { Q_UNUSED(kind); }
};
