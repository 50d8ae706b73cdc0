// libFuzzer target: a SatNOGS export of any bytes, in any of its line forms.
#include "tests/fuzz/satnogsfuzz.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void checkLoad(const SatnogsFuzz::Outcome &out, const Telemetry &telemetry)
{
    // Frames of at most 125 bytes, times of at most 19 characters.
    for (qsizetype i = out.firstLine + 2; i < telemetry.dump.lineCount(); ++i) {
        if (telemetry.dump.lineLength(i) > 375)
            std::abort();
    }
    if (out.timeLeft.size() > 19)
        std::abort();
    for (int i = 1; i <= out.records; ++i) {
        if (telemetry.store.receivedAt(i).size() > 19)
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    // The same bytes arriving in small pieces, as from a pipe, give the same load.
    const auto [whole, pieces]
        = SatnogsFuzz::readTwice(bytes, SatnogsForm::Lines, size > 0 ? data[0] % 7 + 1 : 1, checkLoad);
    if (!whole.load.ok() || whole.load.bytes != bytes.size())
        std::abort();
    if (pieces.dump != whole.dump || pieces.timeLeft != whole.timeLeft || pieces.load.lines != whole.load.lines
        || pieces.load.kept != whole.load.kept || pieces.load.withoutFrame != whole.load.withoutFrame)
        std::abort();

    // The line count is that of the text split at LF, the text after the last LF a line of its own,
    // a byte order mark at the start passed over.
    const QByteArray text = bytes.startsWith("\xEF\xBB\xBF") ? bytes.sliced(3) : bytes;
    const qsizetype lines = text.count('\n') + (text.isEmpty() || text.endsWith('\n') ? 0 : 1);
    if (whole.load.lines != lines || whole.load.kept > lines || (lines > 0) != (whole.load.kept > 0))
        std::abort();
    if (whole.load.records > whole.load.kept || whole.load.withoutFrame > whole.load.lines)
        std::abort();
    return 0;
}
