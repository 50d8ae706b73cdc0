// Writing the pass list.
#include "output/timeexports.h"

#include "core/receptiontime.h"
#include "output/textwriting.h"

#include <QIODevice>

#include <string>

namespace {

// The list collects in a string and goes to the device once past 1 MiB, so a long list takes a few
// large writes.
constexpr std::size_t FlushAbove = 1 << 20;

} // namespace

bool writePassList(QIODevice &device, const std::vector<Pass> &passes)
{
    using textwriting::appendInt;
    using textwriting::writeOut;
    std::string out = "pass;start;end;frames;duplicates\r\n";
    char time[24];
    for (const Pass &p : passes) {
        appendInt(out, p.number);
        out += ';';
        // The returned length is how much of time to append; the buffer is reused for the end
        // time.
        out.append(time, static_cast<std::size_t>(writeReceptionTimeSeconds(p.startMs, time)));
        out += ';';
        out.append(time, static_cast<std::size_t>(writeReceptionTimeSeconds(p.endMs, time)));
        out += ';';
        appendInt(out, p.frames);
        out += ';';
        appendInt(out, p.duplicates);
        out += "\r\n";
        if (out.size() > FlushAbove && !writeOut(device, out))
            return false;
    }
    // Writes the rest, which is only the header when passes is empty.
    return writeOut(device, out);
}
