#include "sources/kissframing.h"

#include <cstring>

QByteArray undoKissEscapes(QByteArrayView bytes)
{
    QByteArray out;
    out.reserve(bytes.size());
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n; ++i) {
        const auto b = static_cast<std::uint8_t>(bytes[i]);
        if (b == Kiss::Fesc && i + 1 < n) {
            const auto next = static_cast<std::uint8_t>(bytes[i + 1]);
            if (next == Kiss::Tfend) {
                out.append(static_cast<char>(Kiss::Fend));
                ++i;
                continue;
            }
            if (next == Kiss::Tfesc) {
                out.append(static_cast<char>(Kiss::Fesc));
                ++i;
                continue;
            }
        }
        out.append(static_cast<char>(b));
    }
    return out;
}

QByteArray kissEscape(QByteArrayView bytes)
{
    QByteArray out;
    out.reserve(bytes.size() + bytes.size() / 16 + 2);
    for (char c : bytes) {
        const auto b = static_cast<std::uint8_t>(c);
        if (b == Kiss::Fend) {
            out.append(static_cast<char>(Kiss::Fesc));
            out.append(static_cast<char>(Kiss::Tfend));
        } else if (b == Kiss::Fesc) {
            out.append(static_cast<char>(Kiss::Fesc));
            out.append(static_cast<char>(Kiss::Tfesc));
        } else {
            out.append(c);
        }
    }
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
{
}

void KissDeframer::feed(QByteArrayView bytes, const FrameHandler &onFrame)
{
    const char *p = bytes.data();
    const char *const end = p + bytes.size();
    while (p < end) {
        const void *hit = std::memchr(p, static_cast<char>(Kiss::Fend), static_cast<std::size_t>(end - p));
        const char *fend = hit ? static_cast<const char *>(hit) : end;
        if (m_inFrame && !m_overflow) {
            const qsizetype run = fend - p;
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
        m_frame.clear();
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
