// Writing records as JSON Lines.
#include "output/timeexports.h"

#include "core/operatingmode.h"
#include "core/receptiontime.h"
#include "output/recordpieces.h"
#include "output/textwriting.h"

#include <QIODevice>

#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <vector>

using namespace recordpieces;
using textwriting::appendInt;

// Writes one JSON object per record, each ended by LF, and returns false as soon as a block cannot
// be written out. Byte row-1 of estimatedTimes, when nonzero, adds "received_estimated"; rows past
// the span's end get no such key.
bool writeJsonLines(QIODevice &device, const RecordStore &store, const AlarmEvaluator *alarms,
    std::span<const std::uint8_t> estimatedTimes)
{
    const ChannelTexts texts(Format::JsonLines);
    // ,"mode":"NAME","mode_code":N for every mode byte
    std::array<std::string, 256> modes;
    std::size_t modeRoom = 0;
    for (int mode = 0; mode < 256; ++mode) {
        std::string &text = modes[static_cast<std::size_t>(mode)];
        text = ",\"mode\":";
        appendJsonString(text, operatingModeName(mode).value_or(QString::number(mode)));
        text += ",\"mode_code\":";
        appendInt(text, mode);
        // The widest mode text is kept so that one room size fits whatever mode byte a record
        // holds.
        modeRoom = std::max(modeRoom, text.size());
    }
    PathPieces paths(Format::JsonLines);
    StationPieces stations(Format::JsonLines);
    OutputBlock block(device);
    // With limits, the "alarms" key of each limited channel, written where its level is not ok.
    std::vector<std::pair<int, std::string>> alarmKeys;
    std::size_t alarmRoom = 0;
    if (alarms) {
        for (const ChannelLimits &limits : alarms->limits().channels) {
            std::string key;
            appendJsonString(key, QString::fromUtf8(ChannelCatalogue::channel(limits.channel).caption));
            // Each limited channel's key needs room for itself plus the longest level text and a
            // comma; the 16 added below covers ,"alarms":{ and its closing brace.
            alarmRoom += key.size() + 12; // :"yellow",
            alarmKeys.emplace_back(limits.channel, std::move(key));
        }
        alarmRoom += 16;
    }
    // Room every record needs whatever its contents; path and station vary per row, so their sizes
    // are added at each block.room() call.
    const std::size_t room = RecordFrameRoom + modeRoom + texts.room() + alarmRoom;

    const int count = store.recordCount();
    for (int row = 1; row <= count; ++row) {
        const std::string &path = paths.of(store, row);
        const std::string &station = stations.of(store, store.stationRef(row));
        char *out = block.room(room + path.size() + station.size());
        // room() gives nullptr only when flushing the full block to the device failed, which ends
        // the export.
        if (!out)
            return false;
        out = put(out, "{\"received\":");
        // The time is written one byte after out, leaving space for the opening quote put in
        // afterwards; a length of 0 or less means no time could be written, and the key gets null
        // instead.
        const int length = writeReceptionTimeIso(store.receivedMs(row), out + 1);
        if (length > 0) {
            *out = '"';
            out += length + 1;
            *out++ = '"';
        } else {
            out = put(out, "null");
        }
        if (static_cast<std::size_t>(row) <= estimatedTimes.size()
            && estimatedTimes[static_cast<std::size_t>(row) - 1] != 0)
            out = put(out, ",\"received_estimated\":true");
        out = put(out, ",\"mission_clock\":");
        out = putInt(out, static_cast<long long>(store.missionClock(row)));
        out = put(out, ",\"sequence\":");
        out = putInt(out, static_cast<long long>(store.sequence(row)));
        // The table holds all 256 bytes, so the mode byte indexes it directly.
        out = put(out, modes[store.opMode(row)]);
        out = put(out, ",\"path\":");
        out = put(out, path);
        out = put(out, station);
        out = put(out, ",\"channels\":");
        char *const fields = out;
        // Every field is written with a leading comma. The first comma becomes the opening brace,
        // giving {"A":1,"B":2}. When no field is written, there is nothing to overwrite, so a
        // brace is appended and the result is {}.
        out = texts.write(out, store.rawFields(row));
        if (out == fields)
            *out++ = '{';
        else
            *fields = '{';
        out = put(out, "}");
        if (alarms) {
            out = put(out, ",\"alarms\":{");
            const char *const listStart = out;
            for (const auto &[channel, key] : alarmKeys) {
                const Level level = alarms->levelAt(row, channel);
                if (level == Level::Ok)
                    continue;
                // A comma goes before every non-ok entry except the first, judged by whether
                // anything was written since the list opened. Red gives "red"; every other non-ok
                // level gives "yellow".
                if (out != listStart)
                    *out++ = ',';
                out = put(out, key);
                out = put(out, level == Level::Red ? ":\"red\"" : ":\"yellow\"");
            }
            out = put(out, "}");
        }
        out = put(out, "}\n");
        block.commit(out);
    }
    // Writes the last partly filled block; its success is the result of the whole export.
    return block.flush();
}
