/*
 * Writes the alarm events as ";"-separated CSV lines, building the text in one string. The string
 * is handed to writeOut whenever it grows past FlushAbove, and whatever remains is written at the
 * end.
 */
#include "output/alarmsexport.h"

#include "core/channelcatalogue.h"
#include "core/receptiontime.h"
#include "output/textwriting.h"

#include <QIODevice>

#include <cmath>
#include <string>

namespace {

constexpr std::size_t FlushAbove = 256 << 10;

using textwriting::appendInt;
using textwriting::writeOut;

} // namespace

bool writeAlarmEvents(QIODevice &device, const RecordStore &store, std::span<const AlarmEvent> events)
{
    std::string out = "record;received;channel;value;level\r\n";
    char time[32];
    for (const AlarmEvent &e : events) {
        appendInt(out, e.record);
        out += ';';
        // The live form without its " UTC".
        const int length = writeReceptionTimeText(store.receivedMs(e.record), time);
        if (length > 4)
            out.append(time, static_cast<std::size_t>(length - 4));
        out += ';';
        out += ChannelCatalogue::channel(e.channel).caption;
        out += ';';
        // Analog values keep their decimals. Warning and flag values are rounded to whole numbers,
        // and non-finite ones are left empty.
        if (ChannelCatalogue::kind(e.channel) == ChannelKind::Analog)
            textwriting::appendDecimal(out, e.value);
        else if (std::isfinite(e.value))
            appendInt(out, std::llround(e.value));
        out += ';';
        out += levelName(e.level);
        out += "\r\n";
        // A failed write stops the export at once.
        if (out.size() > FlushAbove && !writeOut(device, out))
            return false;
    }
    return writeOut(device, out);
}
