// The first pass of the SatNOGS reader: lines cut from blocks of bytes (long ones hashed as they pass)
// or objects from the DB API's JSON array, into Receptions.
#include "sources/satnogsreceptions.h"

#include "sources/jsonarraysplitter.h"
#include "sources/lineends.h"
#include "sources/readblocks.h"

#include <QCryptographicHash>
#include <QIODevice>

#include <memory>

namespace SatnogsRead {

namespace {

/** Cuts a stream of bytes into lines; a line longer than the limit is hashed as it passes, not held. */
class LineSplitter
{
public:
    explicit LineSplitter(Receptions &receptions)
        : m_receptions(receptions)
    { }

    void feed(const char *p, qsizetype n)
    {
        const char *const end = p + n;
        if (m_afterCr && p < end) {
            // The LF of a CR LF split between two blocks ends no further line.
            m_afterCr = false;
            if (*p == '\n')
                ++p;
        }
        m_lineEnds.reset();
        while (p < end) {
            const char *const stop = m_lineEnds.next(p, end);
            const bool carried = m_long || !m_carry.isEmpty();
            if (stop == end || carried)
                append(p, stop - p);
            if (stop == end)
                return;
            if (m_long)
                endLongLine();
            else if (carried)
                line(m_carry);
            else
                line(QByteArrayView(p, stop - p));
            m_carry.resize(0); // its memory serves the next line carried over
            p = stop + 1;
            if (*stop == '\r') {
                if (p == end)
                    m_afterCr = true;
                else if (*p == '\n')
                    ++p;
            }
        }
    }

    /** The end of the stream: text after the last line end is the last line. */
    void finish()
    {
        if (m_long)
            endLongLine();
        else if (!m_carry.isEmpty())
            line(m_carry);
        m_carry.resize(0);
        m_afterCr = false;
    }

private:
    void line(QByteArrayView text) { m_receptions.addLine(text); }

    void append(const char *p, qsizetype n)
    {
        if (!m_long && m_carry.size() + n <= SatnogsMaxLineLength) {
            m_carry.append(p, n);
            return;
        }
        if (!m_long) {
            m_long = true;
            m_head = QByteArray(m_carry.constData(), std::min(m_carry.size(), StampLength));
            m_hash.reset();
            m_hash.addData(m_carry);
            m_length = m_carry.size();
            m_carry.clear();
            m_carry.squeeze();
        }
        if (m_head.size() < StampLength)
            m_head.append(p, std::min(n, StampLength - m_head.size()));
        m_hash.addData(QByteArrayView(p, n));
        m_length += n;
    }

    void endLongLine()
    {
        m_receptions.addLongLine(m_head, m_hash.result(), m_length);
        m_long = false;
    }

    Receptions &m_receptions;
    QByteArray m_carry; // the start of a line whose end has not arrived yet
    bool m_long = false;
    QByteArray m_head;
    QCryptographicHash m_hash { QCryptographicHash::Md5 }; // tells two long lines apart without holding them
    qint64 m_length = 0;
    bool m_afterCr = false; // the last block ended with a CR: an LF starting the next one belongs to it
    LineEndFinder m_lineEnds;
};

} // namespace

QString readReceptions(QIODevice &device, SatnogsForm form, Receptions &receptions, ReadResult &result, TextSpan &text)
{
    const qint64 origin = device.isSequential() ? 0 : device.pos();
    text.start = origin;
    LineSplitter lines(receptions);
    JsonArraySplitter json(SatnogsMaxObjectLength,
        [&receptions](const QByteArray &timestamp, const QByteArray &frame, const QByteArray &observer) {
            receptions.addObject(timestamp, frame, observer);
        });
    ReadBlocks blocks(device, ReadBlock);
    QByteArray pending; // the first bytes, while the form is not known yet
    bool atStart = true;
    for (;;) {
        const qint64 got = blocks.next();
        if (got < 0) {
            result.readable = false;
            return device.errorString();
        }
        const bool atEnd = got == 0;
        result.bytes += got;
        QByteArrayView data = blocks.block(got);
        if (atStart) {
            // Wait for the first byte that is not white space; a UTF-8 byte order mark is passed over.
            static constexpr QByteArrayView ByteOrderMark("\xEF\xBB\xBF");
            pending.append(data);
            QByteArrayView head(pending);
            const bool marked = head.startsWith(ByteOrderMark);
            if (marked)
                head = head.sliced(ByteOrderMark.size());
            else if (!atEnd && ByteOrderMark.startsWith(head))
                continue;
            const qsizetype first
                = std::find_if(head.begin(), head.end(), [](char c) { return !isJsonSpace(c); }) - head.begin();
            if (first == head.size() && !atEnd && pending.size() < SatnogsMaxLineLength)
                continue;
            if (form == SatnogsForm::Detect)
                form = first < head.size() && head[first] == '[' ? SatnogsForm::Json : SatnogsForm::Lines;
            atStart = false;
            receptions.setHolding(form == SatnogsForm::Json || device.isSequential());
            if (marked)
                text.start += ByteOrderMark.size();
            data = head;
        }
        if (form == SatnogsForm::Json) {
            if (!json.feed(data.data(), data.size()))
                return json.error();
        } else {
            lines.feed(data.data(), data.size());
        }
        if (!pending.isNull())
            pending = QByteArray();
        if (atEnd)
            break;
    }
    text.end = origin + result.bytes;
    if (form == SatnogsForm::Json) {
        if (!json.finish())
            return json.error();
        result.skipped = json.skipped();
    } else {
        lines.finish();
    }
    return {};
}

} // namespace SatnogsRead
