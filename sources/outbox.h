#pragma once
// A durable queue on disk of frames waiting for one destination: appended on reception, removed from
// the head only once the destination has accepted them.
//
// The outbox is a folder of segment files, 000000000001.seg, 000000000002.seg, ..., and a file "head".
// A segment holds entries one after the other, each written with one write() call:
//
//   "KXOB"  length (u32 LE)  CRC-32 of the payload (u32 LE)  payload: received ms (i64 LE) + frame bytes
//   4B 58 4F 42  89 00 00 00  1c df 44 21                    a0 3b 9b 5f 9c 01 00 00  00 92 ...
//
// The time field's bits 48-62 carry the entry's rank (see OutboxEntry::rank; 0 in entries that have
// none): times up to 2^48 - 1 ms (the year 10889) are taken, and a time before 1970 keeps no rank.
//
// "head" holds where the oldest entry not yet accepted starts: segment number (u64 LE), offset (u64 LE)
// and the CRC-32 of those 16 bytes; it is overwritten in place on every removal. Segments before the head
// are deleted (that is the compaction), and a new segment is started once the last one has grown past the
// segment size, so a folder whose entries are delivered holds at most one segment.
//
// A process killed at any point loses nothing: every append and every removal has reached the kernel
// before the call returns. When the outbox is opened again a torn last entry (length or checksum wrong)
// is cut off, and a damaged "head" sends the whole oldest segment again. Entries can therefore come out
// twice, but only after a kill between a destination's acceptance and the removal.
//
// Appends are not synced one by one: sync() (fdatasync) is for the owner to call about once a second, so
// a power cut loses at most the last second while a slow disk does not limit the rate of frames.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

/** One queued frame. id counts entries from the head the outbox had when opened (0). */
struct OutboxEntry {
    qint64 id = 0;
    qint64 receivedMs = 0; ///< reception time, ms since 1970-01-01 UTC
    QByteArray bytes; ///< the frame
    /**
     * The frame's rank among the frames queued before it with the same reception time (and whatever
     * else the destination counts as the same point), kept with the entry so that it is the same
     * however often the entry is sent. 0 to MaxRank.
     */
    quint32 rank = 0;
};

/** CRC-32 (IEEE 802.3, as zlib computes it) of data. */
std::uint32_t crc32Of(QByteArrayView data, std::uint32_t crc = 0);

class Outbox final
{
public:
    /** The bound on the bytes of the entries waiting, unless another one is given. */
    static constexpr qint64 DefaultLimit = qint64(1) << 30;
    /** Bytes an entry adds besides its frame: header and reception time. */
    static constexpr qint64 EntryOverhead = 20;
    /** The largest frame an entry takes. */
    static constexpr qint64 MaxFrameBytes = 16 * 1024 * 1024;
    /** The largest rank an entry keeps (larger ones are kept as this). */
    static constexpr quint32 MaxRank = (1u << 15) - 1;

    /** An outbox in its own folder (created by open()), holding at most limitBytes of entries. */
    explicit Outbox(QString folder, qint64 limitBytes = DefaultLimit);
    ~Outbox();
    Outbox(const Outbox &) = delete;
    Outbox &operator=(const Outbox &) = delete;

    /**
     * Creates the folder or reads what it holds, cutting off a torn last entry. False with
     * errorString() when the folder or its files cannot be used.
     */
    bool open();
    QString errorString() const { return m_error; }
    QString folder() const { return m_folder; }

    /**
     * Messages for the user: entries dropped at the limit ("... dropped the 1,204 oldest entries ..."),
     * damage found and cut off. Called as they happen.
     */
    void setMessageHandler(std::function<void(const QString &)> handler) { m_message = std::move(handler); }

    /**
     * Appends an entry, the frame's bytes and its reception time. When the entries waiting would pass the
     * limit, the oldest are dropped first (whole segments) and a message names how many. False with
     * errorString() when the disk did not take the entry, or the time lies past what an entry holds;
     * the outbox is then as before.
     */
    bool append(qint64 receivedMs, QByteArrayView frame, quint32 rank = 0);

    /**
     * The last entry appended before open(), even when it has been delivered since (the last segment
     * keeps it until a newer one is started); none when the outbox never held an entry or that one
     * was dropped. Its id is meaningless.
     */
    const std::optional<OutboxEntry> &lastBeforeOpen() const { return m_lastBeforeOpen; }

    /**
     * Reads up to maxEntries entries that follow the ones handed out before, oldest first, from disk.
     * Entries stay in the outbox until removeThrough(); a new Outbox hands them out again.
     */
    std::vector<OutboxEntry> take(int maxEntries);
    /** Forgets what take() handed out, so the next take() starts again at the head. */
    void rewind();
    /**
     * Removes every entry up to and including id (which take() has handed out): the destination has
     * accepted them. Ids already gone (dropped at the limit) are ignored. False with errorString() when
     * the head could not be written; the entries are then sent again after a restart.
     */
    bool removeThrough(qint64 id);

    /** Entries waiting (handed out or not). */
    qint64 count() const;
    /** Bytes of the entries waiting. */
    qint64 waitingBytes() const;
    /** Entries dropped at the limit since open(). */
    qint64 dropped() const { return m_dropped; }
    /** Bytes in the segment files, the part already delivered included. */
    qint64 diskBytes() const;

    /** fdatasync of the segment written to, when something was appended since the last call. */
    void sync();

private:
    struct Segment {
        quint64 number = 0;
        qint64 bytes = 0;
        qint64 firstId = 0; ///< id of the segment's first entry (the head may lie past it)
        qint64 entries = 0;
    };
    struct Handed {
        qint64 id;
        quint64 segment;
        qint64 end; ///< offset just past the entry
    };
    /** What scanning a segment found: whole entries and where they end. */
    struct Scan {
        qint64 entries = 0;
        qint64 validBytes = 0;
        qint64 entriesBefore = 0; ///< whole entries ending at or before stopAt
        bool headOnBoundary = false;
        std::optional<OutboxEntry> last; ///< the last whole entry
    };

    QString segmentPath(quint64 number) const;
    Scan scanSegment(const QString &path, qint64 size, qint64 stopAt) const;
    bool openWriter();
    bool startSegment();
    void dropOldestFor(qint64 incoming);
    void dropFrontSegment();
    void compact();
    const char *readAt(qint64 offset, qint64 length);
    void dropDamagedRest(std::size_t index, const QString &why);
    bool moveHead(quint64 segment, qint64 offset);
    bool writeHead(quint64 segment, qint64 offset);
    void tell(const QString &text) const;

    QString m_folder;
    qint64 m_limit;
    qint64 m_segmentBytes;
    QString m_error;
    std::function<void(const QString &)> m_message;

    std::deque<Segment> m_segments;
    qint64 m_headId = 0;
    qint64 m_headOffset = 0; ///< in m_segments.front()
    qint64 m_readId = 0;
    quint64 m_readSegment = 0;
    qint64 m_readOffset = 0;
    std::deque<Handed> m_handed;

    int m_writeFd = -1;
    int m_readFd = -1;
    quint64 m_readFdSegment = 0;
    QByteArray m_readBuffer; ///< bytes of the read segment from m_readBufferStart on
    qint64 m_readBufferStart = 0;
    int m_headFd = -1;
    bool m_dirty = false;
    qint64 m_dropped = 0;
    std::optional<OutboxEntry> m_lastBeforeOpen;
};
