/*
 * Holds the dump as runs rather than strings. Consecutive frame ids collapse into one run, each
 * free-text line is its own run, and frame lines are rendered from the store's bytes only when
 * asked for. A line is found by binary search on each run's first line number. text builds the
 * whole dump with CRLF line ends in one presized string; writeTo streams the same content to a
 * device in chunks.
 */
#include "core/dumptext.h"

#include "core/recordstore.h"

#include <QIODevice>

#include <algorithm>

namespace {

constexpr char HexDigits[] = "0123456789ABCDEF";

/** Writes the hex line of a frame (3 characters a byte) at out; returns the end. */
template <typename Char> Char *writeFrameLine(QByteArrayView frame, Char *out)
{
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(frame.data());
    for (qsizetype k = 0; k < frame.size(); ++k) {
        *out++ = Char(HexDigits[bytes[k] >> 4]);
        *out++ = Char(HexDigits[bytes[k] & 0x0F]);
        *out++ = Char(' ');
    }
    return out;
}

} // namespace

DumpText::DumpText(const RecordStore &frames)
    : m_frames(frames)
{ }

DumpText::~DumpText() = default;

void DumpText::appendFrameLine(qint64 frameId)
{
    // The last frame run is extended only when frameId follows it directly. A run at 10 with count
    // 3 covers 10..12, so 13 extends it and 15 starts a new run.
    if (!m_runs.empty() && !m_runs.back().isText && m_runs.back().firstFrame + m_runs.back().count == frameId)
        ++m_runs.back().count;
    else
        m_runs.push_back(Run { m_lineCount, frameId, 1, false });
    ++m_lineCount;
}

void DumpText::appendLine(const QString &text)
{
    // For a text run, firstFrame holds the index into m_texts, not a frame id.
    m_runs.push_back(Run { m_lineCount, m_texts.size(), 1, true });
    m_texts.append(text);
    ++m_lineCount;
}

const DumpText::Run &DumpText::runOf(qsizetype i) const
{
    // The first run starting after line i is found; the run before it holds i. Callers check the
    // range first, so at least one run exists.
    const auto after = std::upper_bound(
        m_runs.begin(), m_runs.end(), i, [](qsizetype line, const Run &run) { return line < run.firstLine; });
    return *(after - 1);
}

void DumpText::clear()
{
    m_runs.clear();
    m_texts.clear();
    m_lineCount = 0;
}

qsizetype DumpText::lineLength(qsizetype i) const
{
    if (i < 0 || i >= lineCount())
        return 0;
    const Run &run = runOf(i);
    if (run.isText)
        return m_texts.at(run.firstFrame).size();
    // Three characters per byte, trailing space included, with no line end.
    return m_frames.frameBytes(run.firstFrame + (i - run.firstLine)).size() * 3;
}

QString DumpText::frameLine(QByteArrayView frame)
{
    QString out(frame.size() * 3, Qt::Uninitialized);
    writeFrameLine(frame, out.data());
    return out;
}

QString DumpText::line(qsizetype i) const
{
    if (i < 0 || i >= lineCount())
        return {};
    const Run &run = runOf(i);
    if (run.isText)
        return m_texts.at(run.firstFrame);
    return frameLine(m_frames.frameBytes(run.firstFrame + (i - run.firstLine)));
}

QString DumpText::text() const
{
    // The first pass sums the exact length, 2 extra per line for CRLF, so the second pass fills
    // the string without growing it.
    qsizetype total = 0;
    for (const Run &run : m_runs) {
        if (run.isText) {
            total += m_texts.at(run.firstFrame).size() + 2;
            continue;
        }
        for (qint64 k = 0; k < run.count; ++k)
            total += m_frames.frameBytes(run.firstFrame + k).size() * 3 + 2;
    }
    QString out(total, Qt::Uninitialized);
    QChar *p = out.data();
    for (const Run &run : m_runs) {
        if (run.isText) {
            const QString &text = m_texts.at(run.firstFrame);
            p = std::copy(text.cbegin(), text.cend(), p);
            *p++ = u'\r';
            *p++ = u'\n';
            continue;
        }
        for (qint64 k = 0; k < run.count; ++k) {
            p = writeFrameLine(m_frames.frameBytes(run.firstFrame + k), p);
            *p++ = u'\r';
            *p++ = u'\n';
        }
    }
    return out;
}

bool DumpText::writeTo(QIODevice &device) const
{
    // Writing waits until 64 KiB has built up. Reserving twice that lets the line that crosses the
    // threshold usually fit without a reallocation.
    constexpr qsizetype Flush = 1 << 16;
    QByteArray buffer;
    buffer.reserve(2 * Flush);
    const auto flush = [&](qsizetype atLeast) {
        if (buffer.size() < atLeast)
            return true;
        // A short write counts as failure; the buffer is emptied either way.
        const bool written = device.write(buffer) == buffer.size();
        buffer.clear();
        return written;
    };
    for (const Run &run : m_runs) {
        if (run.isText) {
            // Text lines are written as Latin-1 bytes.
            buffer += m_texts.at(run.firstFrame).toLatin1();
            buffer += "\r\n";
            if (!flush(Flush))
                return false;
            continue;
        }
        for (qint64 k = 0; k < run.count; ++k) {
            const QByteArrayView frame = m_frames.frameBytes(run.firstFrame + k);
            const qsizetype at = buffer.size();
            buffer.resize(at + frame.size() * 3 + 2);
            char *end = writeFrameLine(frame, buffer.data() + at);
            end[0] = '\r';
            end[1] = '\n';
            if (!flush(Flush))
                return false;
        }
    }
    // flush(1) writes whatever remains; an empty buffer returns true without writing.
    return flush(1);
}

std::size_t DumpText::memoryUsage() const
{
    // Counts the runs and the text lines' UTF-16 storage, 2 bytes a character; frame bytes live in
    // the store and are not counted here.
    std::size_t bytes = m_runs.capacity() * sizeof(Run);
    for (const QString &t : m_texts)
        bytes += static_cast<std::size_t>(t.capacity()) * 2;
    return bytes;
}
