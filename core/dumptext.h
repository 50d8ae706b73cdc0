#pragma once
// The text of the Dump tab: one hex line per decoded frame plus the loaders' summary lines.

#include "core/bulkmemory.h"

#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

class QIODevice;

/**
 * An append-only list of lines. A frame line keeps only the frame's bytes and is rendered
 * ("0A C8 ... " - two upper-case hex digits and a blank per byte) when it is read, so a million
 * frames cost their bytes, not half a gigabyte of text. Every line of text() ends with CR LF.
 */
class DumpText final
{
public:
    DumpText();
    ~DumpText();
    DumpText(const DumpText &) = delete;
    DumpText &operator=(const DumpText &) = delete;

    /** Appends the hex line of a frame (any length, also 0). */
    void appendFrameLine(QByteArrayView frame);
    /** Appends a line of text; the text must not hold CR or LF. */
    void appendLine(const QString &text);
    /**
     * Empties the dump (for a receiver without a view, which keeps no frame). The first block of
     * frame bytes is kept for the next lines, so emptying after every frame costs no fresh memory.
     */
    void clear();

    qsizetype lineCount() const { return static_cast<qsizetype>(m_lines.size()); }
    /** Line i (0-based) without its CR LF. */
    QString line(qsizetype i) const;
    /** Characters of line i without CR LF. */
    qsizetype lineLength(qsizetype i) const;

    /** The whole dump: every line followed by CR LF. */
    QString text() const;
    /** Writes text() as Latin-1 to a device; returns false when writing fails. */
    bool writeTo(QIODevice &device) const;

    std::size_t memoryUsage() const;

private:
    struct Line {
        std::uint32_t chunk;  // frame chunk, or index into m_texts for a text line
        std::uint32_t offset; // byte offset inside the chunk
        std::uint32_t length; // frame bytes
        std::uint32_t isText;
    };

    static constexpr std::size_t ChunkBytes = 1 << 20;

    std::vector<Line> m_lines;
    std::vector<BulkMemory::Block> m_chunks;
    std::vector<std::size_t> m_chunkSizes;
    std::size_t m_chunkUsed = 0;
    QStringList m_texts;
};
