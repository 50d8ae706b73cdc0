#pragma once
// The blocks a stream reader reads a file or a pipe in, sized for each.

#include <QByteArrayView>
#include <QIODevice>

#include <algorithm>
#include <memory>

/**
 * Reads a device to its end a block at a time. A file (or buffer) is read in blocks of what is left of
 * it and one byte more, so that a short one is read whole and its end seen in one more read, and at
 * most maxBlock. A pipe starts with small blocks that double each time a read fills one, up to what
 * a pipe holds: a short stream (a few lines piped in) costs no large buffer.
 */
class ReadBlocks final
{
public:
    static constexpr qint64 FirstPipeBlock = 4 << 10;
    static constexpr qint64 LargestPipeBlock = 64 << 10;

    ReadBlocks(QIODevice &device, qint64 maxBlock)
        : m_device(device)
        , m_size(device.isSequential() ? FirstPipeBlock
                                       : std::clamp<qint64>(device.size() - device.pos() + 1, 1, maxBlock))
        , m_block(std::make_unique_for_overwrite<char[]>(static_cast<std::size_t>(m_size)))
    { }

    /** The next bytes into block(): their count, 0 at the end, -1 when the device fails. */
    qint64 next()
    {
        if (m_device.isSequential() && m_filled && m_size < LargestPipeBlock) {
            m_size *= 2;
            m_block = std::make_unique_for_overwrite<char[]>(static_cast<std::size_t>(m_size));
        }
        const qint64 got = m_device.read(m_block.get(), m_size);
        m_filled = got == m_size;
        return got;
    }

    /** The first bytes of the block: those the last next() read. */
    QByteArrayView block(qint64 bytes) const { return QByteArrayView(m_block.get(), bytes); }

private:
    QIODevice &m_device;
    qint64 m_size;
    std::unique_ptr<char[]> m_block;
    bool m_filled = false; // the last read filled the block
};
