// libFuzzer target: a limits file of any bytes.
#include "core/limits.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArrayView text(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const LimitsFile file = parseLimits(text);

    // At most 100 messages and the one that counts the rest; each names a line of the file (or the
    // file itself) in one line of text.
    if (file.messages.size() > 101)
        std::abort();
    const qsizetype lines = text.count('\n') + 1;
    for (const LimitsMessage &message : file.messages) {
        if (message.line < 0 || message.line > lines || message.text.isEmpty())
            std::abort();
        if (std::any_of(message.text.begin(), message.text.end(), [](QChar c) { return c.unicode() < 0x20; }))
            std::abort();
    }

    // Each channel once, in catalogue order, only with bounds that fit its kind and order, and
    // never without a limit.
    int previous = -1;
    for (const ChannelLimits &limits : file.limits.channels) {
        if (limits.channel <= previous || limits.channel >= ChannelCount || limits.persistence < 1)
            std::abort();
        previous = limits.channel;
        const bool analog = ChannelCatalogue::kind(limits.channel) == ChannelKind::Analog;
        const bool bounds = limits.redLow || limits.yellowLow || limits.yellowHigh || limits.redHigh;
        const bool lists = !limits.yellowWhen.empty() || !limits.redWhen.empty();
        if ((analog && lists) || (!analog && bounds) || (!bounds && !lists))
            std::abort();
        const auto below
            = [](const std::optional<double> &a, const std::optional<double> &b) { return !a || !b || *a <= *b; };
        if (!below(limits.redLow, limits.yellowLow) || !below(limits.yellowHigh, limits.redHigh)
            || !below(limits.yellowLow, limits.yellowHigh) || !below(limits.redLow, limits.redHigh)
            || !below(limits.yellowLow, limits.redHigh) || !below(limits.redLow, limits.yellowHigh))
            std::abort();
        // A NaN is ok, whatever the limits.
        if (limits.levelOf(std::nan("")) != Level::Ok)
            std::abort();
    }
    return 0;
}
