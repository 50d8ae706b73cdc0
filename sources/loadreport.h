#pragma once
// What the frame sources tell their caller while they read a file, and when they are done with it.

#include <QtGlobal>

/** The kind of source a file is read as. */
enum class RecordingKind { Kiss, Satnogs };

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
