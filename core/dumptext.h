#pragma once
// The text of the Dump tab: one hex line per decoded frame plus the loaders' summary lines.

#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

class QIODevice;
class RecordStore;

/**
 * An append-only list of lines. A frame line refers to a frame the record store keeps (by its
 * archive number) and is rendered ("0A C8 ... " - two upper-case hex digits and a blank per byte)
 * when it is read, so the dump costs no memory of its own per frame: consecutive frame lines are
 * kept as one run. Every line of text() ends with CR LF.
 */
class DumpText final
{
public:
    /** A dump of frames the store keeps; the store must outlive the dump. */
    explicit DumpText(const RecordStore &frames);
    ~DumpText();
    DumpText(const DumpText &) = delete;
    DumpText &operator=(const DumpText &) = delete;

    /** Appends the hex line of the store's frame with archive number frameId (RecordStore::frameId). */
    void appendFrameLine(qint64 frameId);
    /** Appends a line of text; the text must not hold CR or LF. */
    void appendLine(const QString &text);
    /** Empties the dump (for a receiver without a view, which keeps no frame). The frames stay in the store. */
    void clear();

    qsizetype lineCount() const { return m_lineCount; }
    /** Line i (0-based) without its CR LF. */
    QString line(qsizetype i) const;
    /** Characters of line i without CR LF. */
    qsizetype lineLength(qsizetype i) const;

    /** The whole dump: every line followed by CR LF. */
    QString text() const;
    /** Writes text() as Latin-1 to a device; returns false when writing fails. */
    bool writeTo(QIODevice &device) const;

    std::size_t memoryUsage() const;

    /** The hex line of a frame: two upper-case hex digits and a blank per byte. */
    static QString frameLine(QByteArrayView frame);

private:
    /** Lines firstLine..firstLine+count-1: frames firstFrame.. in order, or text line firstFrame. */
    struct Run {
        qint64 firstLine;
        qint64 firstFrame; // archive number of the first frame, or index into m_texts
        qint64 count; // 1 for a text line
        bool isText;
    };

    /** The run holding line i (0 <= i < lineCount()). */
    const Run &runOf(qsizetype i) const;

    const RecordStore &m_frames;
    std::vector<Run> m_runs;
    qsizetype m_lineCount = 0;
    QStringList m_texts;
};
