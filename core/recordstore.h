#pragma once
// The in-memory store of received frames: a record is its frame's bytes, read through the frame layout.

#include "core/bulkmemory.h"
#include "core/channelcatalogue.h"
#include "core/framelayout.h"
#include "core/receptiontime.h"
#include "core/stationcolumn.h"

#include <QByteArrayView>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

/**
 * Records 1..recordCount() in decoding order. Slot 0 always reads as the zeroed record.
 *
 * A record keeps nothing but its frame's bytes, their length, its reception time and, where its
 * source names it, the station that received it; every value,
 * the header and the callsigns are read from the bytes through the frame layout when asked for.
 * Frames lie in fixed 128-byte slots, a chunk of 4096 at a time, so appending never moves a record
 * and a column read for a chart walks the slots at a fixed stride. A frame longer than 125 bytes
 * keeps its first 125 bytes in its slot and a whole copy beside the slots (the dump shows it all).
 *
 * The store also keeps the frames of earlier loads (clear() starts a new set of records, it does not
 * forget frames): the dump goes on showing them. Each appended frame has an archive number (frameId),
 * counted from 0 over the whole run.
 */
class RecordStore final
{
public:
    RecordStore();
    ~RecordStore();
    RecordStore(const RecordStore &) = delete;
    RecordStore &operator=(const RecordStore &) = delete;

    /** Starts an empty set of records (recordCount becomes 0). */
    void clear();

    /**
     * Drops everything the store holds and gives its memory back: the records, the frames of earlier
     * loads, the chunks prepared ahead and the reception time texts. The store reads as a new one, except that
     * generation() goes on counting. Archive numbers start again from 0, so a dump of this store must be emptied with
     * it. For a receiver that keeps no frames (the headless live decoder), which clear() alone would leave holding
     * every frame of the run.
     */
    void reset();

    /** Appends a record holding a copy of the frame (any length, also 0); returns its index. */
    int append(QByteArrayView frame, const FrameTime &receivedAt);

    /**
     * Room for the next record's frame, for a reader that builds the frame in place (undoing escapes,
     * turning hex digits into bytes) instead of building it elsewhere and copying it: at least
     * maxLength bytes, of which the reader fills the first ones and then calls commitFrame. The room
     * lies in the store's own memory for any frame of up to 256 bytes. It is valid until the next call
     * that appends or clears; asking again simply hands out the same place, so a reader may give up
     * on a frame without calling anything.
     */
    std::span<std::uint8_t> frameRoom(qsizetype maxLength);
    /** Appends the record whose frame is the first length bytes written into frameRoom; returns its index. */
    int commitFrame(qsizetype length, const FrameTime &receivedAt);

    /**
     * A reader about to append about frames more records (counted, or estimated from the size of its
     * input: too many costs at most a few chunks of memory prepared in vain): their memory is prepared
     * ahead on a helper thread (BulkMemory::BlockSupply) from the first record on. 0 ends the
     * expectation when the load is done. Without being told, the store takes each chunk when it
     * needs it.
     */
    void expectFrames(qint64 frames);
    /** Chunks of record memory (4096 records each) prepared at most ahead of those in use. */
    static constexpr std::size_t ChunksAhead = 2;

    int recordCount() const { return m_count; }

    /** Grows by one at every clear(): lets a view tell "records were appended" from "the store was refilled". */
    quint64 generation() const { return m_generation; }

    /** Frames appended during the whole run, those of earlier loads included. */
    qint64 frameTotal() const { return m_total; }
    /** The archive number of the record at index 1..recordCount(). */
    qint64 frameId(int index) const { return m_base + index - 1; }
    /** The bytes of the frame with archive number 0..frameTotal()-1; empty for any other. */
    QByteArrayView frameBytes(qint64 id) const;
    /** The frame of the record at index; empty outside 1..recordCount(). */
    QByteArrayView frame(int index) const;

    // The record at index 1..recordCount(), read field by field; any other index reads as the zeroed
    // record (every number 0, every text empty).
    double value(int index, int channel) const;
    /** The raw field values of a record (all 0 for the zeroed record): FrameLayout::channelValue turns them into
     * values. */
    FrameLayout::RawFields rawFields(int index) const;
    /** All 78 values of a record (the record view, the TLM report). */
    std::array<double, ChannelCount> values(int index) const;
    /**
     * The values of one channel for records fromRow..toRow into out[0..toRow-fromRow] (charts);
     * rows outside 1..recordCount() read 0. Nothing is written when toRow < fromRow.
     */
    void channelValues(int channel, int fromRow, int toRow, double *out) const;
    /**
     * The same for several channels in one pass over the records: out[k] receives the values of
     * channels[k]. Cheaper than one call per channel over a large store.
     */
    void channelValues(std::span<const int> channels, int fromRow, int toRow, std::span<double *const> out) const;
    /**
     * The raw field values of the channels instead (FrameLayout::channelRaw; rows outside
     * 1..recordCount() read raw 0): a quarter of the memory of their values, for a chart that keeps
     * whole columns and calibrates them through FrameLayout::ColumnReader::valueTable.
     */
    void channelRaw(std::span<const int> channels, int fromRow, int toRow, std::span<std::uint16_t *const> out) const;
    double missionClock(int index) const;
    double sequence(int index) const;
    quint8 opMode(int index) const;
    QString receivedAt(int index) const;
    /**
     * The reception time of a record in UTC milliseconds since 1970, parsed from its reception time
     * text when the record was stored (parseReceptionTime); NoReceptionTime where the text is not a
     * time and for indices outside 1..recordCount().
     */
    qint64 receivedMs(int index) const;
    /**
     * Whether the reception time of a record is written to the second only ("yyyy-MM-dd HH:mm:ss", as
     * SatNOGS gives it): the reception happened at some moment of that second.
     */
    bool receivedToTheSecond(int index) const;
    QString pathText(int index) const;

    /**
     * Whether records a and b were decoded from equal frames (the same bytes, of the same length),
     * and a hash that equal frames share (for finding repeated frames). False, and 0, outside
     * 1..recordCount().
     */
    bool sameFrame(int a, int b) const;
    std::uint64_t frameHash(int index) const;

    /**
     * Sets the station that received the record at index 1..recordCount(), for a source that names
     * it (an empty name: none). Records have none until a reader sets it.
     */
    void setStation(int index, QStringView name);
    /** The station of a record; empty where none is known and outside 1..recordCount(). */
    QString station(int index) const;
    /** The same as a number that equal station names share (StationColumn::None where none is known). */
    std::uint32_t stationRef(int index) const
    {
        return holds(index) ? m_stations.ref(frameId(index)) : StationColumn::None;
    }
    /** The name of a station number from stationRef. */
    QString stationName(std::uint32_t ref) const { return m_stations.name(ref); }
    /**
     * The number of a station name (StationColumn::None for an empty name), for a reader that sets
     * the same stations on many records: setStationRef then costs no look-up of the name.
     */
    std::uint32_t stationNumber(QStringView name) { return m_stations.intern(name); }
    /** setStation by a number from stationNumber. */
    void setStationRef(int index, std::uint32_t ref)
    {
        if (holds(index))
            m_stations.setRef(frameId(index), ref);
    }

    /** Bytes held for frames and reception times (for the memory benchmark). */
    std::size_t memoryUsage() const;

private:
    static constexpr int ChunkShift = 12;
    static constexpr int ChunkSize = 1 << ChunkShift;
    /** Column reads of at least this many rows are shared with a second thread. */
    static constexpr int ParallelRows = 1 << 18;
    static constexpr std::size_t SlotBytes = 128;
    /** The length byte of a slot (its last byte): 0..125, or LongFrame. */
    static constexpr std::size_t LengthByte = SlotBytes - 1;
    static constexpr std::uint8_t LongFrame = 0xFF;
    /** Frame room inside the slots: a slot and the next one (each chunk has a spare slot at its end). */
    static constexpr qsizetype SlotRoom = 2 * SlotBytes;

    /** Per chunk: ChunkSize + 1 slots, then ChunkSize stamp references, then ChunkSize times in ms. */
    struct Chunk {
        BulkMemory::Block block;
        int shortFrames = 0; ///< frames of fewer than 125 bytes in the chunk (their fields need the slow read)
    };
    static constexpr std::size_t StampsOffset = (ChunkSize + 1) * SlotBytes;
    static constexpr std::size_t TimesOffset = StampsOffset + ChunkSize * sizeof(std::uint32_t);
    static constexpr std::size_t ChunkBytes = TimesOffset + ChunkSize * sizeof(qint64);

    /** Byte copies of frames longer than 125 bytes, by archive number. */
    struct LongFrameBytes {
        qint64 id;
        std::size_t offset;
        std::size_t length;
    };

    std::uint8_t *slot(qint64 id) const;
    std::uint32_t *stampRef(qint64 id) const;
    qint64 *timeMs(qint64 id) const;
    /** The bytes the fields are read from: the frame, cut to its first 125 bytes. */
    QByteArrayView fieldBytes(int index) const;
    bool holds(int index) const { return index >= 1 && index <= m_count; }
    void ensureChunk();
    /** Copies a frame into the slot at archive number m_total (and beside it when long). */
    void writeFrame(QByteArrayView frame);
    /** Keeps the frame written into the slot room whole beside the slots when it is long; returns its length. */
    qsizetype takeRoom(qsizetype length);
    /** Sets the length of the frame at archive number m_total and makes it a record. */
    int finishAppend(qsizetype length);
    void setStamp(qint64 id, const QString &text);
    /** A time is kept as it is, without writing a text that the store would read again. */
    void setStamp(qint64 id, const FrameTime &time);
    /** The column read behind channelValues and channelRaw, writing T through the reader's Read. */
    template <typename T, typename ReadRun, typename ReadOne>
    void readColumns(std::size_t columns, int fromRow, int toRow, std::span<T *const> out, ReadRun &&readRun,
        ReadOne &&readOne) const;
    std::uint32_t internStamp(const QString &text);

    std::vector<Chunk> m_chunks;
    BulkMemory::BlockSupply m_supply { ChunkBytes, ChunksAhead };
    qint64 m_total = 0; // frames appended in the whole run
    qint64 m_base = 0; // archive number of record 1
    int m_count = 0;
    quint64 m_generation = 0;

    StationColumn m_stations; // by archive number
    std::vector<LongFrameBytes> m_longFrames;
    std::string m_longBytes;
    std::vector<std::uint8_t> m_scratch; // frame room for frames beyond SlotRoom
    bool m_roomInScratch = false;

    // Reception times that are not written in one of the forms a time in ms gives back exactly are
    // kept as UTF-8 texts, each once per run of equal consecutive texts.
    std::string m_stampBytes;
    std::vector<std::uint64_t> m_stampEnds; // text k spans [end(k-1), end(k))
    QString m_lastStamp; // the last text when kept in the pool
    std::array<char16_t, 27> m_lastStampChars {}; // the last text when a time gives it back
    std::uint32_t m_lastStampRef = 0;
    qint64 m_lastStampMs = 0;
};
