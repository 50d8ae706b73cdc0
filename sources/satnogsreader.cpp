#include "sources/satnogsreader.h"

#include "core/framedecoder.h"

#include <QFile>
#include <QIODevice>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

// A SatNOGS telemetry export holds one received frame per line:
//
//   2021-03-04 05:06:07,A0B2...(250 hexadecimal digits, either case)
//   ^ characters 1..19: reception time, taken as text   ^ character 21 on: the frame
//
// Lines end with LF; one CR before the LF is dropped, so exports saved with CR LF load alike.
// Lines are taken from the last to the first, so the newest export line becomes the first record.

namespace {

constexpr qsizetype StampLength = 19;
constexpr qsizetype HexStart = 20;
constexpr qsizetype HexLength = 2 * FrameLayout::FrameLength;
constexpr qsizetype EventsEvery = 100;
constexpr qsizetype ProgressEvery = 1 << 16;

/** The lines of a text, split at every LF (the LF and one CR before it dropped; text after the last LF ignored). */
struct SplitLines {
    qsizetype count = 0;                 ///< every line
    std::vector<QByteArrayView> kept;    ///< the lines without adjacent duplicates
};

/** Splits and removes adjacent duplicates in one pass, so a file of millions of equal lines costs one entry. */
SplitLines splitLines(QByteArrayView text)
{
    SplitLines out;
    const char *p = text.data();
    const char *const end = p + text.size();
    while (p < end) {
        const void *hit = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
        if (!hit)
            break;
        const char *lf = static_cast<const char *>(hit);
        qsizetype length = lf - p;
        if (length > 0 && p[length - 1] == '\r')
            --length;
        const QByteArrayView line(p, length);
        ++out.count;
        if (out.kept.empty() || out.kept.back() != line)
            out.kept.push_back(line);
        p = lf + 1;
    }
    return out;
}

/** Value of each byte as a hexadecimal digit, 0xFF for bytes that are not one. */
constexpr std::array<std::uint8_t, 256> HexDigits = [] {
    std::array<std::uint8_t, 256> t{};
    t.fill(0xFF);
    for (int c = '0'; c <= '9'; ++c)
        t[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - '0');
    for (int c = 'A'; c <= 'F'; ++c)
        t[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - 'A' + 10);
    for (int c = 'a'; c <= 'f'; ++c)
        t[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - 'a' + 10);
    return t;
}();

/** The frame of a 250-digit hex text; a pair that is not a hexadecimal number adds no byte. */
qsizetype hexToFrame(const char *hex, char (&frame)[FrameLayout::FrameLength])
{
    const auto *in = reinterpret_cast<const std::uint8_t *>(hex);
    qsizetype n = 0;
    for (qsizetype pair = 0; pair < FrameLayout::FrameLength; ++pair) {
        const std::uint8_t high = HexDigits[in[2 * pair]];
        const std::uint8_t low = HexDigits[in[2 * pair + 1]];
        frame[n] = static_cast<char>(high << 4 | low);
        n += ((high | low) & 0x80) == 0 ? 1 : 0; // a bad pair is overwritten by the next one
    }
    return n;
}

void loadLines(QByteArrayView text, Telemetry &telemetry, LoadReport &report)
{
    report.busyChanged(true);

    const SplitLines lines = splitLines(text);
    const std::vector<QByteArrayView> &kept = lines.kept;
    telemetry.dump.appendLine(QLatin1String("records from SatNOGS: ") + QString::number(lines.count));
    const auto m = static_cast<qsizetype>(kept.size());
    telemetry.dump.appendLine(QLatin1String("after removing duplicates: ") + QString::number(m));

    RecordStore &store = telemetry.store;
    char frame[FrameLayout::FrameLength];
    bool stopped = false;
    for (qsizetype i = m - 1; i >= 0; --i) {
        if (i % EventsEvery == 0) {
            report.linesLeft(i);
            stopped = !report.continueLoad();
            if (stopped)
                break;
        }
        if ((m - 1 - i) % ProgressEvery == ProgressEvery - 1)
            report.progress(m - i, m);
        const QByteArrayView line = kept[static_cast<std::size_t>(i)];
        store.setCurrentTimestamp(QString::fromLatin1(line.first(std::min(line.size(), StampLength))));
        if (line.size() - HexStart == HexLength) {
            const qsizetype length = hexToFrame(line.data() + HexStart, frame);
            decodeFrame(telemetry, QByteArrayView(frame, length), store.currentTimestamp());
        }
    }
    report.progress(m, m);

    report.busyChanged(false);
    if (!stopped)
        report.fileDone(RecordingKind::Satnogs);
}

} // namespace

void readSatnogsDevice(QIODevice &device, Telemetry &telemetry, LoadReport &report)
{
    const QByteArray text = device.readAll();
    loadLines(text, telemetry, report);
}

bool readSatnogsCsv(const QString &path, Telemetry &telemetry, LoadReport &report)
{
    QFile file(path);
    QByteArray text;
    bool readable = file.open(QIODevice::ReadOnly);
    if (readable) {
        text = file.readAll();
        readable = file.error() == QFileDevice::NoError;
        file.close();
        if (!readable)
            text.clear(); // a file that fails half-way counts as empty, like one that cannot be opened
    }
    loadLines(text, telemetry, report);
    return readable;
}
