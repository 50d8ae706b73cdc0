#include "sources/kissreader.h"

#include "core/filenames.h"

#include "core/framedecoder.h"
#include "core/receptiontime.h"
#include "sources/kissframing.h"
#include "sources/readblocks.h"

#include <QFile>

#include <QIODevice>
#include <cerrno>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <span>

// A KISS recording is a plain stream of KISS frames. A ground station writes, for each received
// frame, a timestamp frame and then the data frame:
//
//   C0 09 "2020-09-09 10:42:38.789 UTC" C0     text timestamp (28 bytes unescaped)
//   C0 00 <125 frame bytes, escaped> C0       data frame (126 bytes unescaped)
//
// A timestamp frame may also be numeric: C0 09 <8-byte big-endian milliseconds since 1970> C0.
// Any 126-byte frame is decoded, whatever its command byte; everything else is passed over.

namespace {

constexpr qint64 ReadChunk = 1 << 20; // bytes read from a file at a time, at most
constexpr qint64 ProgressEvery = 8 << 20; // bytes between two progress reports
constexpr qsizetype MaxFileFrameLength = 1 << 20; // longer frames cannot be data or timestamp frames

constexpr qsizetype NumericTimestampLength = 9;
constexpr qsizetype DataFrameLength = 126;
constexpr qsizetype TextBeforeUtc = 24;
constexpr qsizetype ShortFrame = 2 * DataFrameLength; // a data frame with every byte escaped

/**
 * Handles one frame whose escapes are undone; returns whether it was decoded. A timestamp frame sets
 * time, the reception time of the data frames that follow it in the file.
 */
bool handleFrame(QByteArrayView frame, Telemetry &telemetry, FrameTime &time)
{
    if (frame.isEmpty())
        return false;
    if (static_cast<std::uint8_t>(frame[0]) == Kiss::TimestampCommand) {
        if (frame.size() == NumericTimestampLength) {
            std::uint64_t count = 0;
            for (qsizetype i = 1; i < NumericTimestampLength; ++i)
                count = (count << 8) | static_cast<std::uint8_t>(frame[i]);
            if (count <= static_cast<std::uint64_t>(LatestFrameTimeMs))
                time = FrameTime::at(static_cast<qint64>(count), TimeForm::Full); // its text is written when asked for
            else
                time = FrameTime(numericTimestampText(count));
        } else {
            const qsizetype utc = frame.indexOf(QByteArrayView("UTC"));
            if (utc >= TextBeforeUtc) {
                const QLatin1StringView text(frame.sliced(utc - TextBeforeUtc, TextBeforeUtc + 3));
                const FormedTime formed = parseFormedTime(text);
                time = formed.ms != NoReceptionTime ? FrameTime::at(formed.ms, formed.form) : FrameTime(QString(text));
            }
        }
    }
    // Not an else: a 126-byte frame that starts with 0x09 is a timestamp and a data frame at once.
    if (frame.size() != DataFrameLength)
        return false;
    decodeFrame(telemetry, frame.sliced(1), time);
    return true;
}

/** Handles one frame as it lies in the file, escapes kept; returns whether it was decoded. */
bool handleRawFrame(QByteArrayView raw, Telemetry &telemetry, FrameTime &time)
{
    if (raw.isEmpty())
        return false;
    const auto *in = reinterpret_cast<const std::uint8_t *>(raw.data());
    const std::uint8_t command = in[0];
    if (command != Kiss::TimestampCommand && command != Kiss::Fesc) {
        // Only a data frame is of use here: its 125 bytes, after the command byte, go straight into
        // the store, their escapes undone on the way. Anything that does not come to 125 bytes is
        // passed over.
        const QByteArrayView content = raw.sliced(1);
        if (content.size() < FrameLayout::FrameLength || content.size() > 2 * FrameLayout::FrameLength)
            return false;
        const std::span<std::uint8_t> room = frameRoom(telemetry, content.size());
        if (undoKissEscapesInto(content, room.data()) != FrameLayout::FrameLength)
            return false;
        decodeFrameInPlace(telemetry, FrameLayout::FrameLength, time);
        return true;
    }
    // Timestamp frames (and the odd frame whose command byte is escaped).
    const auto *fesc
        = static_cast<const std::uint8_t *>(std::memchr(in, Kiss::Fesc, static_cast<std::size_t>(raw.size())));
    if (fesc == nullptr)
        return handleFrame(raw, telemetry, time);
    if (raw.size() > ShortFrame)
        return handleFrame(undoKissEscapes(raw), telemetry, time);
    std::uint8_t frame[ShortFrame];
    const qsizetype k = undoKissEscapesInto(raw, frame);
    return handleFrame(QByteArrayView(frame, k), telemetry, time);
}

/**
 * Reads the device to its end, counting bytes and records into result; false when the caller
 * stopped it early.
 */
bool scanKiss(QIODevice &device, Telemetry &telemetry, LoadReport &report, ReadResult &result)
{
    const qint64 total = device.isSequential() ? -1 : device.size();
    KissDeframer deframer(MaxFileFrameLength);
    // The file's own time: data frames before its first timestamp frame take the one left before the
    // load, and nothing that runs between two chunks (a live frame) changes it.
    FrameTime time = telemetry.timeLeft;
    const auto onFrame = [&telemetry, &result, &time](QByteArrayView raw) {
        if (handleRawFrame(raw, telemetry, time))
            ++result.records;
    };

    // A data frame takes at least 128 bytes of the file (FEND, command, 125 bytes, FEND): tell the
    // store how many records may follow, so it prepares their memory ahead.
    if (total > 0)
        telemetry.store.expectFrames(total / (DataFrameLength + 2));
    ReadBlocks blocks(device, ReadChunk);
    qint64 done = 0;
    qint64 nextProgress = ProgressEvery;
    bool stopped = false;
    for (;;) {
        const qint64 got = blocks.next();
        if (got < 0) { // what was read so far counts
            result.error = device.errorString();
            break;
        }
        if (got == 0)
            break;
        deframer.feed(blocks.block(got), onFrame);
        done += got;
        if (done >= nextProgress) {
            report.progress(done, total);
            stopped = !report.continueLoad();
            if (stopped)
                break;
            nextProgress = done + ProgressEvery;
        }
    }
    deframer.finish(onFrame);
    telemetry.timeLeft = std::move(time);
    telemetry.store.expectFrames(0);
    report.progress(done, done);
    result.bytes = done;
    return !stopped;
}

} // namespace

ReadResult readKissDevice(QIODevice &device, Telemetry &telemetry, LoadReport &report)
{
    ReadResult result;
    if (scanKiss(device, telemetry, report, result))
        report.fileDone(RecordingKind::Kiss);
    return result;
}

ReadResult readKissFile(const QString &path, Telemetry &telemetry, LoadReport &report)
{
    // Opened under the name's exact bytes: a name that is not UTF-8 cannot pass through QFile's own open.
    QFile file;
    ReadResult result;
    const int fd = openFileForReading(path);
    if (fd < 0 || !file.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        result.readable = false;
        result.error = fd < 0 ? qt_error_string(errno) : file.errorString();
        if (fd >= 0)
            ::close(fd);
        return result;
    }
    const bool finished = scanKiss(file, telemetry, report, result);
    file.close();
    if (finished)
        report.fileDone(RecordingKind::Kiss);
    return result;
}
