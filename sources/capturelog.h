#pragma once
// The daily capture log of live reception: one KISS recording file per UTC day, only ever appended to.
//
// Each received frame adds, at the end of <folder>/yyyy-MM-dd_korvex7.kss (the UTC date):
//   C0 09 "2020-09-09 10:42:38.789 UTC" C0     the timestamp frame, 30 bytes (28 without its FENDs)
//   C0 00 <125 frame bytes, escaped> C0        the frame exactly as received, escapes kept
// so the log reads back, frame by frame, as an ordinary KISS recording.

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>

#include <functional>

/**
 * One whole entry of the log: the timestamp frame (FEND, Kiss::TimestampCommand, the 27 characters
 * of the reception time text of receivedMs, FEND), then the frame as received between FENDs
 * (rawFrame: its command byte and content, escapes kept, without FENDs).
 */
QByteArray captureLogEntry(qint64 receivedMs, QByteArrayView rawFrame);

/** What one append did. */
struct CaptureLogResult {
    /**
     * Why it failed: "File Not Found" (the folder does not exist), "<folder> is not a folder",
     * "Permission denied", "File Already Open", "Disk Not Ready", "Not a regular file (...)" when
     * something other than a regular file has the log's name (a symbolic link is never followed),
     * "Logging paused: ..." while the disk is nearly full, or otherwise the system's own reason
     * ("No space left on device"). Empty on success.
     */
    QString error;
    bool ok() const { return error.isEmpty(); }
    qint64 bytes = 0; ///< bytes of the frame part written (the frame as received, FENDs included)
    QString path; ///< the file appended to (or that could not be)
    /** A failure right after a success (or as the very first append): the start of a failure episode. */
    bool newEpisode = false;
    /** Not written because the log's file system is short of free space (it resumes by itself). */
    bool paused = false;
};

/**
 * Appends timestamped frames to the day's log. The file is opened, written and closed within each
 * append, so a frame is on disk before the next one is handled, and the file changes at UTC midnight.
 * An entry the disk takes only in part is cut off again: the log holds whole entries only.
 */
class CaptureLog final
{
public:
    explicit CaptureLog(QString folder = QStringLiteral("."));

    /** Below this many free bytes on its file system the log is paused (100 MiB). */
    static constexpr qint64 DefaultMinimumFreeBytes = qint64(100) << 20;

    void setFolder(const QString &folder) { m_folder = folder; }
    /** The free space under which logging pauses (a test sets it high to see the pause). */
    void setMinimumFreeBytes(qint64 bytes) { m_minimumFree = bytes; }
    QString folder() const { return m_folder; }

    /** The log file of the UTC day of an instant: <folder>/yyyy-MM-dd_korvex7.kss. */
    QString pathFor(const QDateTime &instant) const;

    /**
     * Appends the captureLogEntry of a frame received at receivedAt (rawFrame as the deframer hands
     * it out: without its FENDs, escapes kept) to the log of receivedAt's UTC date. Text and file
     * date come from the one instant, so a frame always lands in the file of its own date. While the
     * log's file system has less free space than the minimum nothing is written (paused).
     */
    CaptureLogResult append(const QDateTime &receivedAt, QByteArrayView rawFrame);

private:
    QString m_folder;
    qint64 m_minimumFree = DefaultMinimumFreeBytes;
    /** True between a failed append and the next successful one. */
    bool m_failing = false;
};
