#include "sources/backwardlines.h"

#include <QIODevice>

#include <algorithm>
#include <cstring>

namespace {

/** The last CR or LF of the text, or null. */
const char *lastLineEnd(const char *text, qsizetype size)
{
    const auto n = static_cast<std::size_t>(size);
    const auto *lf = static_cast<const char *>(::memrchr(text, '\n', n));
    const char *const from = lf ? lf + 1 : text;
    const auto *cr = static_cast<const char *>(::memrchr(from, '\r', static_cast<std::size_t>(text + size - from)));
    return cr ? cr : lf;
}

} // namespace

bool BackwardLines::previous(QByteArrayView &line)
{
    for (;;) {
        const char *const buffer = m_buffer.get();
        const char *const end = m_have > 0 ? lastLineEnd(buffer, m_have) : nullptr;
        // An LF at the start of the text held may be the second half of a CR LF: read on to know.
        if ((end == nullptr || (end == buffer && *end == '\n')) && m_pos > m_start) {
            if (!readBack())
                return false;
            continue;
        }
        const qsizetype begin = end ? end + 1 - buffer : 0;
        if (m_tooLong)
            line = {};
        else
            line = QByteArrayView(buffer + begin, m_have - begin);
        // The text after the last line end is a line only when there is some.
        const bool isLine = m_lineEnded || m_tooLong || m_have > begin;
        const bool first = end == nullptr;
        qsizetype endStart = begin - 1;
        if (!first && *end == '\n' && endStart > 0 && buffer[endStart - 1] == '\r')
            --endStart;
        m_have = first ? 0 : endStart;
        m_tooLong = false;
        if (first) {
            if (m_done)
                return false;
            m_done = true;
        }
        m_lineEnded = true;
        if (isLine)
            return true;
        if (first)
            return false;
    }
}

bool BackwardLines::readBack()
{
    // The text held and the block read before it never come to more than the whole text: a short text
    // needs no buffer of a block and a line's length.
    if (!m_buffer)
        m_buffer = std::make_unique_for_overwrite<char[]>(
            static_cast<std::size_t>(std::min<qint64>(m_blockSize + m_maxLineLength, m_pos - m_start)));
    if (m_have > m_maxLineLength) { // no line this long is read for its frame
        m_tooLong = true;
        m_have = 0;
    }
    const qint64 block = std::min(m_blockSize, m_pos - m_start);
    char *const buffer = m_buffer.get();
    if (m_have > 0)
        std::memmove(buffer + block, buffer, static_cast<std::size_t>(m_have));
    m_pos -= block;
    if (!m_device.seek(m_pos))
        return fail(m_device.errorString());
    for (qint64 done = 0; done < block;) {
        const qint64 got = m_device.read(buffer + done, block - done);
        if (got < 0)
            return fail(m_device.errorString());
        if (got == 0)
            return fail(QStringLiteral("the file became shorter while it was read"));
        done += got;
    }
    m_have += block;
    return true;
}

bool BackwardLines::fail(const QString &error)
{
    m_error = error.isEmpty() ? QStringLiteral("the file could not be read again") : error;
    m_done = true;
    return false;
}
