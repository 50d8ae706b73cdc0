// libFuzzer target: the KISS deframer and the escapes over any bytes fed in any pieces.
#include "sources/kissframing.h"

#include <QByteArrayList>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// Feeds the stream to one deframer in slices of step bytes, collecting each frame as a copy, and
// aborts if the bytes held between feeds exceed maxLength; a negative maxLength skips that check.
QByteArrayList deframe(QByteArrayView stream, qsizetype step, qsizetype maxLength)
{
    KissDeframer deframer(maxLength);
    QByteArrayList frames;
    const auto collect = [&frames](QByteArrayView frame) { frames.append(frame.toByteArray()); };
    for (qsizetype i = 0; i < stream.size(); i += step) {
        deframer.feed(stream.sliced(i, std::min(step, stream.size() - i)), collect);
        if (maxLength >= 0 && deframer.pendingBytes() > maxLength)
            std::abort();
    }
    // Called after the last slice so that the deframer can hand over anything it still holds.
    deframer.finish(collect);
    return frames;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 2)
        return 0;
    // Step is 1 to 32 bytes and the length limit 1 to 256; for example, a first byte of 40 gives
    // slices of 9 bytes.
    const qsizetype step = 1 + data[0] % 32;
    const qsizetype maxLength = 1 + data[1];
    const QByteArrayView stream(reinterpret_cast<const char *>(data) + 2, static_cast<qsizetype>(size) - 2);

    // A step longer than the stream means one feed, the reference that any slicing must match.
    const QByteArrayList whole = deframe(stream, stream.size() + 1, maxLength);
    if (deframe(stream, step, maxLength) != whole)
        std::abort();
    for (const QByteArray &frame : whole) {
        if (frame.isEmpty() || frame.size() > maxLength || frame.contains(static_cast<char>(Kiss::Fend)))
            std::abort();
    }

    // Escaping is undone exactly, and a whole frame comes back as command byte + content.
    if (undoKissEscapes(kissEscape(stream)) != stream.toByteArray())
        std::abort();
    // Passing -1 lifts the length limit, so a frame of any input size is expected back as one
    // frame.
    const QByteArrayList one = deframe(kissFrame(0x00, stream), step, -1);
    if (one.size() != 1 || undoKissEscapes(one.first()) != QByteArray(1, '\0') + stream.toByteArray())
        std::abort();
    return 0;
}
