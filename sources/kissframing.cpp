#include "sources/kissframing.h"

#include <cstring>

qsizetype undoKissEscapesInto(QByteArrayView bytes, std::uint8_t *out)
{
    // Escapes are rare: the bytes between two of them are copied as a block.
    const auto *in = reinterpret_cast<const std::uint8_t *>(bytes.data());
    const std::uint8_t *const end = in + bytes.size();
    std::uint8_t *o = out;
    while (in < end) {
        const auto *fesc
            = static_cast<const std::uint8_t *>(std::memchr(in, Kiss::Fesc, static_cast<std::size_t>(end - in)));
        const std::uint8_t *const runEnd = fesc ? fesc : end;
        std::memmove(o, in, static_cast<std::size_t>(runEnd - in)); // out may be the input itself
        o += runEnd - in;
        if (!fesc)
            break;
        in = fesc + 1;
        std::uint8_t b = Kiss::Fesc;
        if (in < end && *in == Kiss::Tfend) {
            b = Kiss::Fend;
            ++in;
        } else if (in < end && *in == Kiss::Tfesc) {
            ++in; // b stays Fesc
        }
        *o++ = b;
    }
    return o - out;
}

QByteArray undoKissEscapes(QByteArrayView bytes)
{
    QByteArray out(bytes.size(), Qt::Uninitialized);
    out.truncate(undoKissEscapesInto(bytes, reinterpret_cast<std::uint8_t *>(out.data())));
    return out;
}

QByteArray kissEscape(QByteArrayView bytes)
{
    const qsizetype n = bytes.size();
    QByteArray out(2 * n, Qt::Uninitialized);
    const auto *in = reinterpret_cast<const std::uint8_t *>(bytes.data());
    auto *o = reinterpret_cast<std::uint8_t *>(out.data());
    qsizetype k = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const std::uint8_t b = in[i];
        if (b == Kiss::Fend) {
            o[k++] = Kiss::Fesc;
            o[k++] = Kiss::Tfend;
        } else if (b == Kiss::Fesc) {
            o[k++] = Kiss::Fesc;
            o[k++] = Kiss::Tfesc;
        } else {
            o[k++] = b;
        }
    }
    out.truncate(k);
    return out;
}

QByteArray kissFrame(std::uint8_t command, QByteArrayView content)
{
    QByteArray body;
    body.reserve(content.size() + 1);
    body.append(static_cast<char>(command));
    body.append(content);
    QByteArray out;
    out.reserve(body.size() + body.size() / 16 + 4);
    out.append(static_cast<char>(Kiss::Fend));
    out.append(kissEscape(body));
    out.append(static_cast<char>(Kiss::Fend));
    return out;
}

KissDeframer::KissDeframer(qsizetype maxFrameLength)
    : m_maxFrameLength(maxFrameLength)
{ }

void KissDeframer::feed(QByteArrayView bytes, const FrameHandler &onFrame)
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
        if (m_inFrame && !m_overflow) {
            if (m_maxFrameLength >= 0 && m_frame.size() + run > m_maxFrameLength) {
                m_overflow = true;
                m_frame.clear();
                m_frame.squeeze();
                ++m_dropped;
            } else {
                m_frame.append(p, run);
            }
        }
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

void KissDeframer::finish(const FrameHandler &onFrame)
{
    if (m_inFrame && !m_overflow && !m_frame.isEmpty())
        onFrame(QByteArrayView(m_frame));
    reset();
}

void KissDeframer::reset()
{
    m_frame.clear();
    m_inFrame = false;
    m_overflow = false;
}
