// Writing records as InfluxDB line protocol: the points' tags, fields and timestamps with their ranks.
#include "output/timeexports.h"

#include "core/receptiontime.h"
#include "output/pointranks.h"
#include "output/recordpieces.h"
#include "output/textwriting.h"

#include <QIODevice>

#include <cstdint>
#include <limits>
#include <string>
#include <unordered_map>

using namespace recordpieces;
using textwriting::appendInt;

namespace {

/** Latest nanosecond InfluxDB 1.x takes. */
constexpr qint64 LastNs = std::numeric_limits<qint64>::max() - 1;
/** Reception times in ms whose nanoseconds fit in a signed 64-bit number: 1677-09-21 to 2262-04-11. */
constexpr qint64 MaxMs = std::numeric_limits<qint64>::max() / 1'000'000;
/** Records with equal tags in one millisecond that get a point of their own. */
constexpr std::uint32_t RanksPerMs = 1'000'000;

/** Why device did not take all that was written to it. */
QString refusal(const QIODevice &device)
{
    const QString reason = device.errorString();
    return reason.isEmpty() || reason == QLatin1StringView("Unknown error")
        ? QStringLiteral("the output took only part")
        : reason;
}

bool pointTime(qint64 ms)
{
    return ms != NoReceptionTime && ms <= MaxMs && ms >= -MaxMs;
}

/** Numbers for the tag sets of points: a path piece's number and a station's, taken together. */
class TagSets
{
public:
    std::uint32_t of(std::uint32_t path, std::uint32_t station)
    {
        const std::uint64_t key = std::uint64_t { path } << 32 | station;
        if (!m_any || key != m_lastKey) {
            m_any = true;
            m_lastKey = key;
            m_last = m_numbers.try_emplace(key, static_cast<std::uint32_t>(m_numbers.size())).first->second;
        }
        return m_last;
    }

private:
    bool m_any = false;
    std::uint64_t m_lastKey = 0;
    std::uint32_t m_last = 0;
    std::unordered_map<std::uint64_t, std::uint32_t> m_numbers;
};

/** Whether the reception times of the records that become points never fall, or never rise. */
bool timesInOrder(const RecordStore &store)
{
    bool rising = true;
    bool falling = true;
    bool any = false;
    qint64 last = 0;
    const int count = store.recordCount();
    for (int row = 1; row <= count && (rising || falling); ++row) {
        const qint64 ms = store.receivedMs(row);
        if (!pointTime(ms))
            continue;
        if (any) {
            rising = rising && ms >= last;
            falling = falling && ms <= last;
        }
        any = true;
        last = ms;
    }
    return rising || falling;
}

} // namespace

InfluxResult writeInfluxLines(QIODevice &device, const RecordStore &store, std::span<const std::uint32_t> givenRanks)
{
    const ChannelTexts texts(Format::Influx);
    PathPieces paths(Format::Influx);
    StationPieces stations(Format::Influx);
    TagSets tagSets;
    const bool ranksGiven = !givenRanks.empty();
    PointRanks ranks(ranksGiven || timesInOrder(store), ranksGiven ? 0 : static_cast<std::size_t>(store.recordCount()));
    // " sequence=Ni,mode=" and "Ni,mission_clock=" for every byte: cheaper copied than written.
    Pieces<32> sequences;
    Pieces<32> modes;
    for (int value = 0; value < 256; ++value) {
        std::string text = " sequence=";
        appendInt(text, value);
        sequences.add(text + "i,mode=");
        text.clear();
        appendInt(text, value);
        modes.add(text + "i,mission_clock=");
    }
    OutputBlock block(device);
    const std::size_t room = RecordFrameRoom + texts.room();

    InfluxResult result;
    const int count = store.recordCount();
    for (int row = 1; row <= count; ++row) {
        const qint64 ms = store.receivedMs(row);
        if (!pointTime(ms)) {
            ++result.skipped;
            if (ms != NoReceptionTime)
                ++result.outOfRange;
            continue;
        }
        const std::string &path = paths.of(store, row);
        const std::uint32_t stationRef = store.stationRef(row);
        const std::uint32_t rank = ranksGiven
            ? (std::size_t(row) <= givenRanks.size() ? givenRanks[std::size_t(row) - 1] : 0)
            : ranks.next(ms, tagSets.of(paths.id(), stationRef));
        if (rank >= RanksPerMs || ms * 1'000'000 > LastNs - rank) {
            ++result.skipped;
            if (rank < RanksPerMs)
                ++result.outOfRange; // at the very end of the range, its rank would pass it
            continue;
        }
        const std::string &station = stations.of(store, stationRef);
        char *out = block.room(room + path.size() + station.size());
        if (!out) {
            result.error = refusal(device);
            return result;
        }
        out = put(out, "korvex7");
        out = put(out, path);
        out = put(out, station);
        out = sequences.write(out, static_cast<std::size_t>(store.sequence(row)));
        out = modes.write(out, store.opMode(row));
        out = putInt(out, static_cast<long long>(store.missionClock(row)));
        *out++ = 'i';
        out = texts.write(out, store.rawFields(row));
        *out++ = ' ';
        out = putInt(out, ms * 1'000'000 + rank);
        *out++ = '\n';
        block.commit(out);
        ++result.written;
    }
    if (!block.flush())
        result.error = refusal(device);
    return result;
}
