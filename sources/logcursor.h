#pragma once
// The capture logs read as the queue of forwarding: the frames after a position, in order, across days,
// and the small cursor each destination keeps of how far its peer has accepted them.
//
// A position names a day's log by its file name (yyyy-MM-dd_korvex7.kss, so names sort as days do) and a
// byte offset in it, always just past a FEND. Reading goes on from there frame by frame; a damaged entry
// costs that entry alone, as the next FEND starts over.
//
// A cursor is kept in two copies, <name>.1 and <name>.2 in the forwarding folder, written in turn, each
// with a counter and a checksum: a copy cut by a kill or damaged on disk falls back to the other one,
// which is one save behind. Files are opened as the capture log opens them: a symbolic link or anything
// else that is not a regular file is never read or written through.
//
//   korvex7 cursor 1
//   serial 1207
//   file 2026-12-13_korvex7.kss
//   offset 183920
//   since 0
//   rank 1781258400120 4b4f5256583720 2
//   sha 6c0f…   (the first 16 hex digits of SHA-256 over the lines above)

#include <QByteArray>
#include <QString>

#include <compare>
#include <optional>
#include <utility>
#include <vector>

struct LogPosition {
    QString file; ///< a log's file name (no folder); empty: before every log
    qint64 offset = 0;
    bool operator==(const LogPosition &) const = default;
    std::strong_ordering operator<=>(const LogPosition &other) const
    {
        if (const int byFile = file.compare(other.file); byFile != 0)
            return byFile < 0 ? std::strong_ordering::less : std::strong_ordering::greater;
        return offset <=> other.offset;
    }
};

/** A frame of the capture log that forwarding sends: its reception time, content, and where its entry lies. */
struct LogFrame {
    qint64 receivedMs = 0;
    QByteArray content; ///< the frame after its command byte, escapes undone
    LogPosition start; ///< the entry's first byte (its timestamp's FEND)
    LogPosition end; ///< just past the entry's last FEND
};

/**
 * The rank of a frame among the frames before it with the same reception time and path, as InfluxDB's
 * points count them (a point's time is the frame's plus its rank in ns). Frames come in time order, so
 * only the paths of the latest millisecond are kept.
 */
struct RankCounter {
    qint64 ms = 0;
    std::vector<std::pair<QByteArray, quint32>> paths;
    quint32 next(qint64 receivedMs, const QByteArray &path);
    bool operator==(const RankCounter &) const = default;
};

/** Reads the forwardable frames of the capture logs in one folder. */
class CaptureLogFrames
{
public:
    /**
     * Logs are read blockBytes at a time; an entry longer than a block (no FEND in it) is passed over in
     * pieces. The default holds many times the longest entry the capture log writes.
     */
    static constexpr qint64 ReadBlock = 1 << 20;
    explicit CaptureLogFrames(QString folder, qint64 blockBytes = ReadBlock);

    /** The log file name of the UTC day of ms. */
    static QString fileFor(qint64 ms);

    struct Read {
        std::vector<LogFrame> frames;
        LogPosition next; ///< where the next read goes on
    };
    /**
     * Up to maxFrames frames after from, across the day logs that follow. An entry still being written at
     * a log's end (no closing FEND yet) is left for a later read. newestFile: the newest log known to
     * exist; later logs are looked for only once a log is read to its end and it is older than that.
     */
    Read read(const LogPosition &from, int maxFrames, const QString &newestFile = {}) const;
    /** Frames after from to the end of the logs (counted by reading them). */
    qint64 countAfter(const LogPosition &from) const;
    /** Bytes of the logs after from. */
    qint64 bytesAfter(const LogPosition &from) const;
    /** A position after which lie at most maxBytes of the logs, at an entry's start; from when that is later. */
    LogPosition latestWithin(const LogPosition &from, qint64 maxBytes) const;
    /** The end of the newest log (before every log when there is none). */
    LogPosition end() const;
    /** The log file names in the folder, oldest first. */
    QStringList files() const;
    /** The first frame received at or after ms (where a cursor for FORWARD_SINCE starts). */
    LogPosition firstAtOrAfter(qint64 ms) const;

private:
    QString m_folder;
    qint64 m_block;
};

/** What a destination keeps of its progress. */
struct ForwardCursor {
    LogPosition position; ///< every frame before it is accepted (or refused) by the peer
    qint64 since = 0; ///< the FORWARD_SINCE last applied (ms), 0: none
    RankCounter ranks; ///< the rank state at position
    bool operator==(const ForwardCursor &) const = default;
};

/** The two copies of one destination's cursor. */
class CursorFiles
{
public:
    /** folder: the forwarding folder (made when missing); name: "sids" or "influx". */
    CursorFiles(QString folder, QString name);
    ~CursorFiles();
    CursorFiles(const CursorFiles &) = delete;
    CursorFiles &operator=(const CursorFiles &) = delete;

    struct Load {
        QString error; ///< the folder cannot be used; nothing is forwarded
        bool ok() const { return error.isEmpty(); }
        std::optional<ForwardCursor> cursor; ///< the newest readable copy
        bool unreadable = false; ///< copies exist, none can be read
    };
    Load load();
    /** Writes the copy not written last. Empty, or why it failed. */
    QString save(const ForwardCursor &cursor);
    /** fdatasync of what save wrote since the last call. */
    void sync();
    QString path(int copy) const;

    static QByteArray encode(const ForwardCursor &cursor, quint64 serial);
    static std::optional<std::pair<ForwardCursor, quint64>> decode(const QByteArray &text);

private:
    QString m_folder;
    QString m_name;
    int m_dirFd = -1;
    quint64 m_serial = 0;
    int m_dirty[2] = { -1, -1 };
};
