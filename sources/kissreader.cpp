#include "sources/kissreader.h"

#include "core/framedecoder.h"
#include "sources/kissframing.h"

#include <QFile>
#include <QIODevice>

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

constexpr qint64 ReadChunk = 1 << 20; // bytes read from the device at a time
constexpr qint64 ProgressEvery = 8 << 20; // bytes between two progress reports
constexpr qsizetype MaxFileFrameLength = 1 << 20; // longer frames cannot be data or timestamp frames

constexpr std::uint8_t TimestampCommand = 0x09;
constexpr qsizetype NumericTimestampLength = 9;
constexpr qsizetype DataFrameLength = 126;
constexpr qsizetype TextBeforeUtc = 24;
constexpr qsizetype ShortFrame = 2 * DataFrameLength; // a data frame with every byte escaped

void handleFrame(QByteArrayView frame, Telemetry &telemetry)
{
    if (frame.isEmpty())
        return;
    RecordStore &store = telemetry.store;
    if (static_cast<std::uint8_t>(frame[0]) == TimestampCommand) {
        if (frame.size() == NumericTimestampLength) {
            std::uint64_t count = 0;
            for (qsizetype i = 1; i < NumericTimestampLength; ++i)
                count = (count << 8) | static_cast<std::uint8_t>(frame[i]);
            if (count <= static_cast<std::uint64_t>(RecordStore::LatestTimestampMs))
                store.setCurrentTimestampMs(static_cast<qint64>(count)); // its text is written when asked for
            else
                store.setCurrentTimestamp(numericTimestampText(count));
        } else {
            const qsizetype utc = frame.indexOf(QByteArrayView("UTC"));
            if (utc >= TextBeforeUtc)
                store.setCurrentTimestamp(QLatin1StringView(frame.sliced(utc - TextBeforeUtc, TextBeforeUtc + 3)));
        }
    }
    // Not an else: a 126-byte frame that starts with 0x09 is a timestamp and a data frame at once.
    if (frame.size() == DataFrameLength)
        decodeFrame(telemetry, frame.sliced(1));
}

void handleRawFrame(QByteArrayView raw, Telemetry &telemetry)
{
    if (raw.isEmpty())
        return;
    const auto *in = reinterpret_cast<const std::uint8_t *>(raw.data());
    const std::uint8_t command = in[0];
    if (command != TimestampCommand && command != Kiss::Fesc) {
        // Only a data frame is of use here: its 125 bytes, after the command byte, go straight into
        // the store, their escapes undone on the way. Anything that does not come to 125 bytes is
        // passed over.
        const QByteArrayView content = raw.sliced(1);
        if (content.size() < FrameLayout::FrameLength || content.size() > 2 * FrameLayout::FrameLength)
            return;
        const std::span<std::uint8_t> room = frameRoom(telemetry, content.size());
        if (undoKissEscapesInto(content, room.data()) == FrameLayout::FrameLength)
            decodeFrameInPlace(telemetry, FrameLayout::FrameLength);
        return;
    }
    // Timestamp frames (and the odd frame whose command byte is escaped).
    const auto *fesc
        = static_cast<const std::uint8_t *>(std::memchr(in, Kiss::Fesc, static_cast<std::size_t>(raw.size())));
    if (fesc == nullptr) {
        handleFrame(raw, telemetry);
        return;
    }
    if (raw.size() > ShortFrame) {
        handleFrame(undoKissEscapes(raw), telemetry);
        return;
    }
    std::uint8_t frame[ShortFrame];
    const qsizetype k = undoKissEscapesInto(raw, frame);
    handleFrame(QByteArrayView(frame, k), telemetry);
}

/** Reads the device to its end; false when the caller stopped it early. */
bool scanKiss(QIODevice &device, Telemetry &telemetry, LoadReport &report)
{
    const qint64 total = device.isSequential() ? -1 : device.size();
    KissDeframer deframer(MaxFileFrameLength);
    const auto onFrame = [&telemetry](QByteArrayView raw) { handleRawFrame(raw, telemetry); };

    // A data frame takes at least 128 bytes of the file (FEND, command, 125 bytes, FEND): tell the
    // store how many records may follow, so it prepares their memory ahead.
    if (total > 0)
        telemetry.store.expectFrames(total / (DataFrameLength + 2));
    const qint64 chunk = total >= 0 ? std::clamp<qint64>(total, 4096, ReadChunk) : ReadChunk;
    QByteArray buffer(chunk, Qt::Uninitialized);
    qint64 done = 0;
    qint64 nextProgress = ProgressEvery;
    bool stopped = false;
    for (;;) {
        const qint64 got = device.read(buffer.data(), chunk);
        if (got <= 0)
            break; // end of file, or a read error: what was read so far counts
        deframer.feed(QByteArrayView(buffer.constData(), got), onFrame);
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
    telemetry.store.expectFrames(0);
    report.progress(done, done);
    return !stopped;
}

} // namespace

QString numericTimestampText(std::uint64_t milliseconds)
{
    // Proleptic Gregorian calendar from a day count (days since 1970-01-01), valid for the whole
    // unsigned 64-bit range; years past 9999 simply get more digits.
    const std::uint64_t seconds = milliseconds / 1000;
    const auto millis = static_cast<unsigned>(milliseconds % 1000);
    const std::int64_t days = static_cast<std::int64_t>(seconds / 86400);
    const auto secondOfDay = static_cast<unsigned>(seconds % 86400);

    const std::int64_t z = days + 719468;
    const std::int64_t era = z / 146097;
    const auto dayOfEra = static_cast<unsigned>(z - era * 146097);
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned mp = (5 * dayOfYear + 2) / 153;
    const unsigned day = dayOfYear - (153 * mp + 2) / 5 + 1;
    const unsigned month = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t year = static_cast<std::int64_t>(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0);

    // "yyyy-MM-dd HH:mm:ss.zzz UTC", written digit by digit (this runs once per timestamp frame).
    char text[48];
    char *end = text + sizeof text;
    char *p = end;
    const auto put = [&p](std::uint64_t value, int digits) {
        do {
            *--p = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (--digits > 0 || value != 0);
    };
    const auto putText = [&p](const char *s, int n) {
        p -= n;
        std::memcpy(p, s, static_cast<std::size_t>(n));
    };
    putText(" UTC", 4);
    put(millis, 3);
    putText(".", 1);
    put(secondOfDay % 60, 2);
    putText(":", 1);
    put(secondOfDay / 60 % 60, 2);
    putText(":", 1);
    put(secondOfDay / 3600, 2);
    putText(" ", 1);
    put(day, 2);
    putText("-", 1);
    put(month, 2);
    putText("-", 1);
    put(static_cast<std::uint64_t>(year), 4);
    return QString::fromLatin1(p, end - p);
}

void readKissDevice(QIODevice &device, Telemetry &telemetry, LoadReport &report)
{
    if (scanKiss(device, telemetry, report))
        report.fileDone(RecordingKind::Kiss);
}

bool readKissFile(const QString &path, Telemetry &telemetry, LoadReport &report)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return false;
    const bool finished = scanKiss(file, telemetry, report);
    file.close();
    if (finished)
        report.fileDone(RecordingKind::Kiss);
    return true;
}
