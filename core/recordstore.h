#pragma once
// The in-memory store of decoded frames (TelemetryRecord) and the reception time the next frame carries.

#include "core/bulkmemory.h"
#include "core/channelcatalogue.h"
#include "core/framelayout.h"
#include "core/receptiontime.h"

#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

/** One decoded frame, as the record view, charts and exports see it. */
struct TelemetryRecord {
    double missionClock = 0;
    QString pathText;
    double sequence = 0;
    quint8 opMode = 0;
    QString receivedAt;
    std::array<double, ChannelCount> values {};
};

/**
 * The compact form in which the store keeps a record: the raw values of the frame's fields (the
 * calibrations are applied when a value is read), the numbers of the header, the twelve callsign
 * bytes (already shifted right by one bit) and a reference into the store's reception time pool.
 */
struct PackedRecord {
    FrameLayout::RawFields raw;
    std::uint32_t missionClock; ///< 0..2^31-1
    std::uint32_t stampId;
    std::uint8_t sequence;
    std::uint8_t opMode;
    std::uint8_t sourceLength; ///< callsign characters of the source present in the frame, 0..6
    std::uint8_t destinationLength; ///< same for the destination
    char source[6];
    char destination[6];
};

/**
 * Records 1..recordCount() in decoding order. Slot 0 always reads as the zeroed record.
 * The store grows in fixed-size chunks, so appending never moves records and there is no upper
 * limit besides memory. A slot is zeroed when it is taken.
 */
class RecordStore final
{
public:
    RecordStore();
    ~RecordStore();
    RecordStore(const RecordStore &) = delete;
    RecordStore &operator=(const RecordStore &) = delete;

    /** Empties the store (recordCount becomes 0); its memory is kept for the next load. currentTimestamp is kept. */
    void clear();

    /** Takes the next slot, zeroed, and returns its index (the new recordCount). */
    int appendSlot();

    int recordCount() const { return m_count; }

    /** Grows by one at every clear(): lets a view tell "records were appended" from "the store was refilled". */
    quint64 generation() const { return m_generation; }

    /** The record at index 1..recordCount(); any other index gives the zeroed record. */
    TelemetryRecord recordAt(int index) const;

    // Field access without building a whole TelemetryRecord (charts and exports over many records).
    // Indices outside 1..recordCount() read as the zeroed record.
    double value(int index, int channel) const;
    /** All 78 values of a record (the CSV export, the record view). */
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
    double missionClock(int index) const;
    double sequence(int index) const;
    quint8 opMode(int index) const;
    QString receivedAt(int index) const;
    /**
     * The reception time of a record in UTC milliseconds since 1970, parsed from its reception time
     * text when the record was stored (parseReceptionTime); NoReceptionTime where the text is not a
     * time and for indices outside 1..recordCount().
     */
    qint64 receivedMs(int index) const
    {
        return index >= 1 && index <= m_count ? m_receivedMs[static_cast<std::size_t>(index)] : NoReceptionTime;
    }
    QString pathText(int index) const;

    /**
     * Whether records a and b were decoded from equal frames, and a hash that equal frames share
     * (for finding repeated frames). Compares everything the store keeps of a frame.
     */
    bool sameFrame(int a, int b) const;
    std::uint64_t frameHash(int index) const;

    /** For the frame decoder: the slot it has just taken. */
    PackedRecord &writableSlot(int index);
    /** For the frame decoder: stores the reception time text of a slot, and the time it names. */
    void setReceivedAt(int index, const QString &text);

    const QString &currentTimestamp() const { return m_currentTimestamp; }
    void setCurrentTimestamp(const QString &text) { m_currentTimestamp = text; }

    /** Bytes held for records and reception times (for the memory benchmark). */
    std::size_t memoryUsage() const;

private:
    static constexpr int ChunkShift = 12;
    static constexpr int ChunkSize = 1 << ChunkShift;

    PackedRecord &slot(int index) const;
    std::uint32_t internStamp(const QString &text);

    std::vector<BulkMemory::Block> m_chunks; // ChunkSize records each
    int m_count = 0;
    quint64 m_generation = 0;
    QString m_currentTimestamp;

    // Reception times, as UTF-8, each stored once per run of equal consecutive texts.
    std::string m_stampBytes;
    std::vector<std::uint64_t> m_stampEnds; // stamp k spans [end(k-1), end(k)); stamp 0 is the empty text
    QString m_lastStamp;
    std::uint32_t m_lastStampId = 0;
    std::uint32_t m_parsedStampId = 0; // the stamp m_parsedStampMs was parsed from
    qint64 m_parsedStampMs = NoReceptionTime;

    // Reception times in milliseconds by index (index 0 unused), kept apart from the records so a
    // scan over times (passes, the time axis) reads 8 bytes a record.
    std::vector<qint64> m_receivedMs;
};
