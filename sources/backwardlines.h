#pragma once
// Reading the lines of a text on a device that can be read again from its last line to its first.

#include <QByteArrayView>
#include <QString>

#include <memory>

class QIODevice;

/** Where the lines of a device lie: from after a byte order mark to the end read. */
struct TextSpan {
    qint64 start = 0;
    qint64 end = 0;
};

/**
 * Hands out the lines of a text on a device that can be read again, from the last to the first,
 * reading the text from its end in large blocks. A line ends with LF, CR LF or a lone CR, in any mix;
 * the lines are the text between two line ends, the text before the first, and the text after the
 * last when there is any.
 * A line longer than the limit comes out empty; its bytes are not held. Memory: one block and one
 * line of the longest length, and never more than the whole text.
 */
class BackwardLines final
{
public:
    /**
     * Reads blockSize bytes at a time; a line longer than maxLineLength comes out empty. Both are
     * positive.
     */
    BackwardLines(QIODevice &device, TextSpan text, qint64 blockSize, qsizetype maxLineLength)
        : m_device(device)
        , m_start(text.start)
        , m_pos(text.end)
        , m_blockSize(blockSize)
        , m_maxLineLength(maxLineLength)
    { }

    /** The line before the last one handed out (without its line end); false before the first line or on failure. */
    bool previous(QByteArrayView &line);

    /** Why the text could not be read to its start; empty when it could. */
    const QString &error() const { return m_error; }

private:
    /** Reads the block before the text held, which moves up behind it. */
    bool readBack();

    bool fail(const QString &error);

    QIODevice &m_device;
    qint64 m_start;
    qint64 m_pos; // the text before m_pos is still to be read
    qint64 m_blockSize;
    qsizetype m_maxLineLength;
    std::unique_ptr<char[]> m_buffer; // the text [m_pos, m_pos + m_have) not handed out yet
    qsizetype m_have = 0;
    bool m_lineEnded = false; // a line end follows the text held
    bool m_tooLong = false; // the line being gathered is over the limit and no longer held
    bool m_done = false;
    QString m_error;
};
