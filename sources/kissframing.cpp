/*
 * KISS byte stuffing: escaping and unescaping FEND and FESC, building a frame as FEND, command
 * byte, escaped content, FEND, and a deframer that gathers a frame's bytes up to a length limit.
 */
#include "sources/kissframing.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

qsizetype undoKissEscapesInto(QByteArrayView bytes, std::uint8_t *out)
{
    const auto *in = reinterpret_cast<const std::uint8_t *>(bytes.data());
    const std::uint8_t *const end = in + bytes.size();
    std::uint8_t *o = out;
    // After an escape the output lags behind the input, so out may be the input itself: every store
    // lands on bytes already read.
    const auto unescape = [&o, &in, end] {
        // FESC then TFEND gives FEND, and FESC then TFESC gives FESC. FESC before any other byte,
        // or at the end, is written as FESC, and the next byte is left for the following pass:
        // FESC 0x41 gives FESC 0x41.
        ++in; // the FESC
        std::uint8_t b = Kiss::Fesc;
        if (in < end && *in == Kiss::Tfend) {
            b = Kiss::Fend;
            ++in;
        } else if (in < end && *in == Kiss::Tfesc) {
            ++in; // b stays Fesc
        }
        *o++ = b;
    };
#if defined(__SSE2__)
    // Escapes are rare: copy 16 bytes at a time and look for FESC in the same pass.
    const __m128i fesc = _mm_set1_epi8(static_cast<char>(Kiss::Fesc));
    // Needs 16 whole bytes; the shorter tail goes through the memchr loop below.
    while (end - in >= 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in));
        const int hits = _mm_movemask_epi8(_mm_cmpeq_epi8(block, fesc));
        if (hits == 0) {
            _mm_storeu_si128(reinterpret_cast<__m128i *>(o), block);
            in += 16;
            o += 16;
            continue;
        }
        // Only the bytes before the FESC: a whole store could overwrite the escape pair in place.
        const int run = std::countr_zero(static_cast<unsigned>(hits));
        // memmove, since in place the two ranges can overlap.
        std::memmove(o, in, static_cast<std::size_t>(run));
        in += run;
        o += run;
        unescape();
    }
#endif
    while (in < end) {
        const auto *hit
            = static_cast<const std::uint8_t *>(std::memchr(in, Kiss::Fesc, static_cast<std::size_t>(end - in)));
        const std::uint8_t *const runEnd = hit ? hit : end;
        std::memmove(o, in, static_cast<std::size_t>(runEnd - in));
        o += runEnd - in;
        in = runEnd;
        if (hit)
            unescape();
    }
    // Never more than the input length, as each escape shrinks or keeps the size.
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
    // Worst case: every byte is FEND or FESC and takes two output bytes.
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

void KissDeframer::collect(const char *bytes, qsizetype run)
{
    // Bytes outside a frame, or after the frame grew too long, are ignored until reset().
    if (!m_inFrame || m_overflow)
        return;
    // A negative limit means no limit; an overlong frame is counted as dropped once and its buffer
    // is freed.
    if (m_maxFrameLength >= 0 && m_frame.size() + run > m_maxFrameLength) {
        m_overflow = true;
        m_frame.clear();
        m_frame.squeeze();
        ++m_dropped;
    } else {
        m_frame.append(bytes, run);
    }
}

void KissDeframer::reset()
{
    // m_dropped is kept, so the count of dropped frames survives a reset.
    m_frame.clear();
    m_inFrame = false;
    m_overflow = false;
}
