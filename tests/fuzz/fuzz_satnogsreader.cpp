// libFuzzer target: a SatNOGS export of any bytes, in any of its line forms.
#include "core/receptiontime.h"
#include "tests/fuzz/satnogsfuzz.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

void checkLoad(const SatnogsFuzz::Outcome &out, const Telemetry &telemetry)
{
    // Frames of at most 125 bytes; times in the seconds form, or the full one for a time with a
    // fraction of a second.
    for (qsizetype i = 2; i < telemetry.dump.lineCount(); ++i) {
        if (telemetry.dump.lineLength(i) > 375)
            std::abort();
    }
    if (out.timeLeft.size() > ReceptionTimeTextLength)
        std::abort();
    for (int i = 1; i <= out.records; ++i) {
        if (telemetry.store.receivedAt(i).size() > ReceptionTimeTextLength)
            std::abort();
    }
}

} // namespace

/**
 * Inputs of at most 4 KiB, a dozen lines of an export, unless the command line says otherwise (a later
 * -max_len wins): each input is loaded twice, both ways, and longer inputs reach no path a dozen lines
 * do not, while they would halve the executions.
 */
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static char maxLen[] = "-max_len=4096";
    static std::vector<char *> args;
    args.assign(*argv, *argv + *argc);
    args.insert(args.begin() + 1, maxLen);
    args.push_back(nullptr);
    *argc = int(args.size()) - 1;
    *argv = args.data();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    // The same bytes arriving in small pieces, as from a pipe, give the same load.
    const auto [whole, pieces]
        = SatnogsFuzz::readTwice(bytes, SatnogsForm::Lines, size > 0 ? 1 + data[0] : 1, checkLoad);
    if (!whole.load.ok() || whole.load.bytes != bytes.size())
        std::abort();
    if (!SatnogsFuzz::sameDump(whole, pieces) || pieces.timeLeft != whole.timeLeft
        || pieces.load.lines != whole.load.lines || pieces.load.kept != whole.load.kept
        || pieces.load.withoutFrame != whole.load.withoutFrame)
        std::abort();

    // The line count is that of the text split at LF, CR LF or a lone CR, the text after the last
    // line end a line of its own, a byte order mark at the start passed over.
    const QByteArray text = bytes.startsWith("\xEF\xBB\xBF") ? bytes.sliced(3) : bytes;
    qsizetype lines = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' || text[i] == '\r') {
            ++lines;
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        }
    }
    if (!text.isEmpty() && !text.endsWith('\n') && !text.endsWith('\r'))
        ++lines;
    if (whole.load.lines != lines || whole.load.kept > lines || (lines > 0) != (whole.load.kept > 0))
        std::abort();
    if (whole.load.records > whole.load.kept || whole.load.withoutFrame > whole.load.lines)
        std::abort();
    return 0;
}
