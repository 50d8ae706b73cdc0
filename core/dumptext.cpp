#include "core/dumptext.h"

#include <QIODevice>

#include <algorithm>
#include <cstring>

namespace {

constexpr char HexDigits[] = "0123456789ABCDEF";

} // namespace

DumpText::DumpText() = default;
DumpText::~DumpText() = default;

void DumpText::appendFrameLine(QByteArrayView frame)
{
    const auto size = static_cast<std::size_t>(frame.size());
    if (m_chunks.empty() || m_chunkUsed + size > m_chunkSizes.back()) {
        const std::size_t chunkSize = std::max(ChunkBytes, size);
        m_chunks.push_back(BulkMemory::allocate(chunkSize));
        m_chunkSizes.push_back(chunkSize);
        m_chunkUsed = 0;
    }
    if (size != 0)
        std::memcpy(static_cast<std::uint8_t *>(m_chunks.back().get()) + m_chunkUsed, frame.data(), size);
    m_lines.push_back(Line{static_cast<std::uint32_t>(m_chunks.size() - 1), static_cast<std::uint32_t>(m_chunkUsed),
                           static_cast<std::uint32_t>(size), 0});
    m_chunkUsed += size;
}

void DumpText::appendLine(const QString &text)
{
    m_lines.push_back(Line{static_cast<std::uint32_t>(m_texts.size()), 0, 0, 1});
    m_texts.append(text);
}

void DumpText::clear()
{
    m_lines.clear();
    m_texts.clear();
    if (!m_chunks.empty() && m_chunkSizes.front() == ChunkBytes) {
        m_chunks.resize(1);
        m_chunkSizes.resize(1);
    } else {
        m_chunks.clear();
        m_chunkSizes.clear();
    }
    m_chunkUsed = 0;
}

qsizetype DumpText::lineLength(qsizetype i) const
{
    if (i < 0 || i >= lineCount())
        return 0;
    const Line &l = m_lines[static_cast<std::size_t>(i)];
    return l.isText ? m_texts.at(l.chunk).size() : static_cast<qsizetype>(l.length) * 3;
}

QString DumpText::line(qsizetype i) const
{
    if (i < 0 || i >= lineCount())
        return {};
    const Line &l = m_lines[static_cast<std::size_t>(i)];
    if (l.isText)
        return m_texts.at(l.chunk);
    QString out(static_cast<qsizetype>(l.length) * 3, Qt::Uninitialized);
    QChar *dst = out.data();
    const std::uint8_t *src = static_cast<const std::uint8_t *>(m_chunks[l.chunk].get()) + l.offset;
    for (std::uint32_t k = 0; k < l.length; ++k) {
        *dst++ = QLatin1Char(HexDigits[src[k] >> 4]);
        *dst++ = QLatin1Char(HexDigits[src[k] & 0x0F]);
        *dst++ = QLatin1Char(' ');
    }
    return out;
}

QString DumpText::text() const
{
    qsizetype total = 0;
    for (qsizetype i = 0; i < lineCount(); ++i)
        total += lineLength(i) + 2;
    QString out;
    out.reserve(total);
    for (qsizetype i = 0; i < lineCount(); ++i) {
        out += line(i);
        out += QLatin1StringView("\r\n");
    }
    return out;
}

bool DumpText::writeTo(QIODevice &device) const
{
    QByteArray buffer;
    buffer.reserve(1 << 16);
    for (qsizetype i = 0; i < lineCount(); ++i) {
        buffer += line(i).toLatin1();
        buffer += "\r\n";
        if (buffer.size() >= (1 << 16)) {
            if (device.write(buffer) != buffer.size())
                return false;
            buffer.clear();
        }
    }
    return buffer.isEmpty() || device.write(buffer) == buffer.size();
}

std::size_t DumpText::memoryUsage() const
{
    std::size_t bytes = m_lines.capacity() * sizeof(Line);
    for (std::size_t s : m_chunkSizes)
        bytes += s;
    for (const QString &t : m_texts)
        bytes += static_cast<std::size_t>(t.capacity()) * 2;
    return bytes;
}
