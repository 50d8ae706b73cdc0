#pragma once
// The line forms of SatNOGS telemetry exports: taking one line (or one JSON object's two texts) apart
// into its reception time and frame, and telling a line that repeats the one kept before it.
//
// SatNOGS has written its telemetry in several forms over the years; all of them load alike.
//
//   2021-03-04 05:06:07,A0B2...              the first exports: 19 characters of time, one
//                                            separator, the frame as 250 hex digits (either case)
//   timestamp|frame                          2017-2021: a header, then "time|HEX" lines, often CR LF
//   20170401T04:17:58Z,observer,A0B2...      before mid-2017: time, station, frame
//   2024-03-10 09:53:03|A0B2...||Station_22  today: time, frame, an empty field, the station
//   "2021-01-05 22:28:09","A0B2..."          any of them re-saved by a spreadsheet
//
// A line of exactly 270 characters is read by position, as the first exports were: its first 19
// characters are the reception time whatever they hold, and a pair of characters that is not a
// hexadecimal number adds no byte. Any other line is split into fields at "|" (or at "," when it
// holds no "|"), quotes around a field removed; the frame is the field of 250 hexadecimal digits,
// the time the field that reads as a date and time, written "yyyy-MM-dd HH:mm:ss" (parseFieldTime's
// forms: fractions of a second are kept to the millisecond, offsets moved to UTC). A line without
// such a time carries its first 19 characters, as a positional line does. In a line with a time, a
// frame and more fields, the last other field that is not empty (spaces around it removed) names
// the receiving station.
//
// Lines that repeat the line kept before them are one reception: lines with a station field when
// time and frame are equal (several stations report the same frame), other lines when they are
// equal as a whole.

#include "core/framelayout.h"
#include "core/receptiontime.h"

#include <QByteArray>
#include <QByteArrayView>

#include <cstdint>
#include <cstring>
#include <string>

namespace SatnogsLine {

inline constexpr qsizetype StampLength = 19;
inline constexpr qsizetype HexStart = 20;
inline constexpr qsizetype FrameBytes = FrameLayout::FrameLength;
inline constexpr qsizetype HexLength = 2 * FrameBytes;
inline constexpr qsizetype PositionalLineLength = HexStart + HexLength;

/**
 * The frame of a field of 250 hexadecimal digits; false (and frame undefined) for any other field.
 * Without a frame to write to, the field is only checked.
 */
bool hexFieldFrame(QByteArrayView field, char *frame);

/** What the reader takes from one line (or JSON object). */
struct Reception {
    bool hasFrame = false;
    bool keyed = false; ///< repeats compare time and frame only (the line has a station field)
    QByteArrayView time; ///< the time field as written (keyed receptions)
    QByteArrayView frameText; ///< the frame field as written (keyed receptions)
    QByteArrayView station; ///< the station field (keyed receptions; a JSON object's "observer"), or empty
    qint64 timeMs = NoReceptionTime; ///< the time field's time (parseFieldTime); none: stamp stands for it
    qsizetype stampLength = 0; ///< the line's first characters, kept in stamp when it has no time field
    qsizetype frameLength = 0;
    char stamp[StampLength];
    char frame[FrameBytes];
};

/** The first 19 characters of text (fewer when it is shorter) as the reception's time. */
void fallbackStamp(QByteArrayView text, Reception &out);

/**
 * The reception time a record gets, as small as a line's 19 characters: a time (written back
 * "yyyy-MM-dd HH:mm:ss", or "yyyy-MM-dd HH:mm:ss.zzz UTC" when it is not a whole second), or the
 * characters that stand for one when they are not a time.
 */
class Stamp
{
public:
    /** The time of a reception: its time field's, or its first characters' when they read as one. */
    static Stamp of(const Reception &r);
    /**
     * The same without reading the characters: equal for receptions whose Stamp::of is equal, and
     * cheaper to tell two receptions apart with.
     */
    static Stamp unread(const Reception &r);

    /** The reception time of the records (a time is kept as milliseconds). */
    FrameTime frameTime() const;

    bool operator==(const Stamp &other) const
    {
        return m_length == other.m_length
            && std::memcmp(m_bytes, other.m_bytes, m_length == IsTime ? sizeof(qint64) : m_length) == 0;
    }

private:
    /** A time when ms is one, the reception's characters otherwise. */
    static Stamp made(const Reception &r, qint64 ms);

    static constexpr std::uint8_t IsTime = 0xFF; // m_bytes hold the time in ms
    char m_bytes[StampLength] {};
    std::uint8_t m_length = 0;
};

/**
 * Reads one line (without its line end), its frame's bytes into frame (out.frame, or the store's
 * room for the next record). Without a frame to write to, the line is only taken apart: what it
 * holds, but not the bytes of its frame.
 */
void parseLine(QByteArrayView line, Reception &out, char *frame);

/** Tells a reception that repeats the one kept before it. */
class RepeatFilter
{
public:
    /** True when the line repeats the last remembered one. */
    bool repeats(QByteArrayView line, const Reception &r) const
    {
        if (!m_any || m_long)
            return false;
        if (r.keyed != m_keyed)
            return false;
        if (r.keyed)
            return r.time == QByteArrayView(m_time) && r.frameText == QByteArrayView(m_frame);
        return line == QByteArrayView(m_line);
    }
    void remember(QByteArrayView line, const Reception &r)
    {
        m_any = true;
        m_long = false;
        m_keyed = r.keyed;
        // Lines equal as a whole read alike, so a keyed line never equals an unkeyed one whole.
        if (r.keyed) {
            m_time.assign(r.time.data(), static_cast<std::size_t>(r.time.size()));
            m_frame.assign(r.frameText.data(), static_cast<std::size_t>(r.frameText.size()));
        } else {
            m_line.assign(line.data(), static_cast<std::size_t>(line.size()));
        }
    }
    /** The same for a line too long to hold, known by its length and a hash of its bytes. */
    bool repeatsLong(const QByteArray &hash, qint64 length) const
    {
        return m_any && m_long && m_hash == hash && m_length == length;
    }
    void rememberLong(const QByteArray &hash, qint64 length)
    {
        m_any = true;
        m_long = true;
        m_keyed = false;
        m_hash = hash;
        m_length = length;
    }

private:
    bool m_any = false;
    bool m_long = false;
    bool m_keyed = false;
    std::string m_line;
    std::string m_time;
    std::string m_frame;
    QByteArray m_hash;
    qint64 m_length = 0;
};

} // namespace SatnogsLine
