#pragma once
// KISS framing: the special bytes, escaping, and an incremental deframer for files and TCP streams.
//
// A KISS frame on the wire:   C0 00 <content, escaped> C0
// Escapes inside a frame:     C0 -> DB DC      DB -> DB DD
// Example: content 01 C0 DB 02 is sent as C0 00 01 DB DC DB DD 02 C0.
//
// Deframing rule used throughout the program: every FEND ends the frame being collected and starts
// the next, so frames separated by one FEND or by two both come out whole; empty frames (two FENDs
// in a row) are passed over; bytes before the first FEND of a stream are skipped.

#include <QByteArray>
#include <QByteArrayView>

#include <cstdint>
#include <cstring>

namespace Kiss {
inline constexpr std::uint8_t Fend = 0xC0;
inline constexpr std::uint8_t Fesc = 0xDB;
inline constexpr std::uint8_t Tfend = 0xDC;
inline constexpr std::uint8_t Tfesc = 0xDD;
/**
 * The command byte of a timestamp frame, as recordings and capture logs carry one before each data
 * frame: its content is the reception time, "yyyy-MM-dd HH:mm:ss.zzz UTC" or 8 bytes big-endian of
 * milliseconds since 1970-01-01 UTC.
 */
inline constexpr std::uint8_t TimestampCommand = 0x09;
} // namespace Kiss

/**
 * Undoes KISS escapes in one pass: DB DC -> C0, DB DD -> DB; a DB followed by anything else, or
 * standing last, is copied unchanged.
 */
QByteArray undoKissEscapes(QByteArrayView bytes);

/**
 * undoKissEscapes into out, which has room for bytes.size() bytes (it may be bytes' own memory);
 * returns the bytes written.
 */
qsizetype undoKissEscapesInto(QByteArrayView bytes, std::uint8_t *out);

/** Escapes C0 and DB (the inverse of undoKissEscapes for any content). */
QByteArray kissEscape(QByteArrayView bytes);

/** Wraps command byte and content into a whole KISS frame: FEND, escaped command+content, FEND. */
QByteArray kissFrame(std::uint8_t command, QByteArrayView content);

/**
 * Cuts a byte stream, fed in chunks of any size, into KISS frames. Each frame is handed out as it
 * was received (escapes kept), without its FENDs. A frame that grows beyond maxFrameLength bytes
 * without a closing FEND is dropped whole (its bytes up to the next FEND are discarded).
 */
class KissDeframer final
{
public:
    explicit KissDeframer(qsizetype maxFrameLength = 64 * 1024);

    /**
     * Feeds bytes; calls onFrame(QByteArrayView rawFrame) for every frame completed by a FEND in
     * them: one frame, escapes kept, valid only during the call. Any callable will do (it is called
     * directly, once per frame of a file of millions).
     */
    template <typename Handler> void feed(QByteArrayView bytes, Handler &&onFrame);

    /** End of input: hands out a frame still being collected (a last frame without closing FEND). */
    template <typename Handler> void finish(Handler &&onFrame);

    /** Forgets everything: the next bytes before a FEND are skipped again. */
    void reset();

    /** Bytes of the frame being collected (bounded by maxFrameLength). */
    qsizetype pendingBytes() const { return m_frame.size(); }
    /** Frames dropped because they grew beyond maxFrameLength. */
    qint64 droppedFrames() const { return m_dropped; }

private:
    /** The bytes up to the next FEND (or all of them) go into the frame being collected. */
    void collect(const char *bytes, qsizetype run);

    QByteArray m_frame;
    qsizetype m_maxFrameLength;
    qint64 m_dropped = 0;
    bool m_inFrame = false; // a FEND has been seen
    bool m_overflow = false; // the current frame exceeded the limit and is being discarded
};

template <typename Handler> void KissDeframer::feed(QByteArrayView bytes, Handler &&onFrame)
{
    const char *p = bytes.data();
    const char *const end = p + bytes.size();
    while (p < end) {
        const void *hit = std::memchr(p, static_cast<char>(Kiss::Fend), static_cast<std::size_t>(end - p));
        const char *fend = hit ? static_cast<const char *>(hit) : end;
        const qsizetype run = fend - p;
        if (hit && m_inFrame && !m_overflow && m_frame.isEmpty()) {
            // The whole frame lies in this piece of input: hand it out without copying.
            if (run > 0) {
                if (m_maxFrameLength >= 0 && run > m_maxFrameLength)
                    ++m_dropped;
                else
                    onFrame(QByteArrayView(p, run));
            }
            p = fend + 1;
            while (p < end && static_cast<std::uint8_t>(*p) == Kiss::Fend)
                ++p; // empty frames
            continue;
        }
        collect(p, run);
        if (!hit)
            break;
        // A FEND: the frame being collected (if any) ends, the next one starts.
        if (m_inFrame && !m_overflow && !m_frame.isEmpty())
            onFrame(QByteArrayView(m_frame));
        m_frame.truncate(0); // keeps the buffer for the next frame
        m_overflow = false;
        m_inFrame = true;
        p = fend + 1;
    }
}

template <typename Handler> void KissDeframer::finish(Handler &&onFrame)
{
    if (m_inFrame && !m_overflow && !m_frame.isEmpty())
        onFrame(QByteArrayView(m_frame));
    reset();
}
