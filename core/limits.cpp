// Judging records against limits: the level of one value, and AlarmEvaluator over a store's columns.
#include "core/limits.h"

#include "core/framelayout.h"

#include <algorithm>

namespace {

/**
 * The value of each raw value a channel's field can hold (one entry, raw 0, for a channel without a
 * field): exactly the values the store's reads give.
 */
std::vector<double> valueTable(int channel)
{
    // A one-channel reader yields the same calibration table the store's column reads use, which
    // is copied into the caller's own vector.
    const int channels[] = { channel };
    const FrameLayout::ColumnReader reader(channels);
    const std::span<const double> table = reader.valueTable(0);
    return { table.begin(), table.end() };
}

/** Records read from the store at a time: the column reads cost a table of every channel's calibration each. */
constexpr int BlockRows = 1 << 16;
/** Up to this many records are read record by record, without those tables (live frames). */
constexpr int FewRows = 64;

/** The raw field values of channels for records first..last of a store: out[k] for channels[k]. */
void readRawColumns(
    const RecordStore &store, std::span<const int> channels, int first, int last, std::span<std::uint16_t *const> out)
{
    // Ranges of 65 records or more use the store's column read; first 10, last 73 (64 records)
    // goes record by record.
    if (last - first >= FewRows) {
        store.channelRaw(channels, first, last, out);
        return;
    }
    // Sized for the catalogue: channels must hold at most ChannelCount entries, as the evaluator's
    // de-duplicated list does.
    std::array<int, ChannelCount> fields {};
    for (std::size_t k = 0; k < channels.size(); ++k)
        fields[k] = FrameLayout::rawFieldOf(channels[k]).field;
    for (int record = first; record <= last; ++record) {
        const FrameLayout::RawFields raw = store.rawFields(record);
        for (std::size_t k = 0; k < channels.size(); ++k)
            out[k][record - first] = fields[k] < 0 ? 0 : raw[static_cast<std::size_t>(fields[k])];
    }
}

} // namespace

const char *levelName(Level level)
{
    switch (level) {
    case Level::Yellow:
        return "yellow";
    case Level::Red:
        return "red";
    case Level::Ok:
        break;
    }
    return "ok";
}

Level ChannelLimits::levelOf(double value) const
{
    // Warning and flag values must equal a listed value exactly; red wins when a value is in both
    // lists, and a NaN matches neither.
    if (ChannelCatalogue::kind(channel) != ChannelKind::Analog) {
        const auto listed = [value](const std::vector<double> &list) {
            return std::find(list.begin(), list.end(), value) != list.end();
        };
        return listed(redWhen) ? Level::Red : listed(yellowWhen) ? Level::Yellow : Level::Ok;
    }
    // Bounds are exclusive and red is checked first: with RED_LOW 20.5 and YELLOW_LOW 22, 20 is
    // red, 21 yellow, 22 ok. NaN compares false everywhere, so it is ok.
    if ((redLow && value < *redLow) || (redHigh && value > *redHigh))
        return Level::Red;
    if ((yellowLow && value < *yellowLow) || (yellowHigh && value > *yellowHigh))
        return Level::Yellow;
    return Level::Ok;
}

const ChannelLimits *Limits::find(int channel) const
{
    const auto it = std::find_if(
        channels.begin(), channels.end(), [channel](const ChannelLimits &c) { return c.channel == channel; });
    return it == channels.end() ? nullptr : &*it;
}

AlarmEvaluator::AlarmEvaluator(Limits limits)
    : m_limits(std::move(limits))
{
    // Sorting puts m_channels, m_tracks and so each block's events in catalogue order.
    std::sort(m_limits.channels.begin(), m_limits.channels.end(),
        [](const ChannelLimits &a, const ChannelLimits &b) { return a.channel < b.channel; });
    m_trackOf.fill(-1);
    for (const ChannelLimits &c : m_limits.channels) {
        // Out-of-range channels and a channel already given a track are skipped.
        if (c.channel < 0 || c.channel >= ChannelCount || m_trackOf[static_cast<std::size_t>(c.channel)] >= 0)
            continue;
        Track track;
        track.values = valueTable(c.channel);
        Q_ASSERT(track.values.size() <= track.table.size());
        // Each raw value's level is worked out once, so runColumn only looks it up; table entries
        // past the channel's values stay Ok.
        for (std::size_t raw = 0; raw < track.values.size(); ++raw)
            track.table[raw] = c.levelOf(track.values[raw]);
        // A persistence below 1 counts as 1: each differing record changes the level at once.
        track.persistence = std::max(1, c.persistence);
        m_trackOf[static_cast<std::size_t>(c.channel)] = static_cast<int>(m_tracks.size());
        m_tracks.push_back(std::move(track));
        m_channels.push_back(c.channel);
    }
}

// Clearing m_haveGeneration lets the next evaluateNew take the store's generation without
// restarting again; m_through 0 makes it start at record 1.
void AlarmEvaluator::restart()
{
    for (Track &t : m_tracks) {
        t.level = t.candidate = t.before = Level::Ok;
        t.run = 0;
        t.changes.clear();
    }
    m_events.clear();
    m_through = 0;
    m_haveGeneration = false;
}

void AlarmEvaluator::forgetHistory()
{
    for (Track &t : m_tracks) {
        // Records before the kept history now read the current level through levelAt instead of
        // ok.
        t.before = t.level;
        t.changes.clear();
        t.changes.shrink_to_fit();
    }
    m_events.clear();
    m_events.shrink_to_fit();
}

// With persistence 3 at ok and levels red, red, yellow, red, red, red: run 1, 2, then yellow
// starts a new candidate at 1, red again at 1, 2, 3, and the change lands on the sixth record.
void AlarmEvaluator::runColumn(
    std::size_t k, const std::uint16_t *raw, int count, int first, std::vector<AlarmEvent> &out)
{
    Track &t = m_tracks[k];
    Level level = t.level;
    Level candidate = t.candidate;
    int run = t.run;
    const int persistence = t.persistence;
    const Level *table = t.table.data();
    for (int i = 0; i < count; ++i) {
        // Only the low twelve bits index the 4096-entry table.
        const std::uint16_t r = raw[i] & 0xFFF;
        const Level l = table[r];
        if (l == level) {
            // A record at the current level breaks any run toward another level.
            run = 0;
            continue;
        }
        // At run 0 the stored candidate is stale, so the record's level starts a fresh run.
        if (run == 0 || l != candidate) {
            candidate = l;
            run = 0;
        }
        if (++run < persistence)
            continue;
        level = l;
        run = 0;
        const int record = first + i;
        t.changes.push_back({ record, l });
        // The index is clamped for a channel without a field, whose single value serves every raw
        // value.
        out.push_back({ record, m_channels[k], l, t.values[std::min<std::size_t>(r, t.values.size() - 1)] });
    }
    // The run state is stored back so the next block or call continues it across the boundary.
    t.level = level;
    t.candidate = candidate;
    t.run = run;
}

std::span<const AlarmEvent> AlarmEvaluator::evaluate(const RecordStore &store, int first, int last)
{
    first = std::max(first, 1);
    last = std::min(last, store.recordCount());
    if (last < first)
        return {};
    const std::size_t before = m_events.size();
    const std::size_t columns = m_tracks.size();
    if (columns > 0) {
        // Records are read in blocks of at most 65536 rows per channel: 100000 records give blocks
        // of 65536 and 34464.
        const int rows = std::min(BlockRows, last - first + 1);
        m_rawBuffer.resize(columns * static_cast<std::size_t>(rows));
        std::vector<std::uint16_t *> outs(columns);
        for (std::size_t k = 0; k < columns; ++k)
            outs[k] = m_rawBuffer.data() + k * static_cast<std::size_t>(rows);
        for (int from = first; from <= last; from += rows) {
            const int count = std::min(rows, last - from + 1);
            readRawColumns(store, m_channels, from, from + count - 1, outs);
            m_blockEvents.clear();
            for (std::size_t k = 0; k < columns; ++k)
                runColumn(k, outs[k], count, from, m_blockEvents);
            // The block's events come channel by channel (catalogue order), each channel's in record
            // order; a stable counting sort by record puts them in record order, keeping that order
            // within a record.
            m_recordStarts.assign(static_cast<std::size_t>(count) + 1, 0);
            // Slot i + 1 counts the events at record from + i; the prefix sums then give each
            // record's first output index. Events at offsets 0, 0, 2 give starts 0, 2, 2, 3.
            for (const AlarmEvent &e : m_blockEvents)
                ++m_recordStarts[static_cast<std::size_t>(e.record - from) + 1];
            for (std::size_t i = 1; i < m_recordStarts.size(); ++i)
                m_recordStarts[i] += m_recordStarts[i - 1];
            const std::size_t base = m_events.size();
            m_events.resize(base + m_blockEvents.size());
            for (const AlarmEvent &e : m_blockEvents)
                m_events[base + m_recordStarts[static_cast<std::size_t>(e.record - from)]++] = e;
        }
    }
    // Set even when no channel has limits, so evaluateNew still advances.
    m_through = last;
    return std::span<const AlarmEvent>(m_events).subspan(before);
}

AlarmEvaluator::NewEvents AlarmEvaluator::evaluateNew(const RecordStore &store)
{
    NewEvents result;
    // The first call has no generation to compare and simply evaluates from record 1.
    if (m_haveGeneration && (store.generation() != m_generation || store.recordCount() < m_through)) {
        restart();
        result.restarted = true;
    }
    m_generation = store.generation();
    m_haveGeneration = true;
    // When no records were appended the range is empty and no events are returned.
    result.events = evaluate(store, m_through + 1, store.recordCount());
    return result;
}

Level AlarmEvaluator::level(int channel) const
{
    if (channel < 0 || channel >= ChannelCount)
        return Level::Ok;
    const int k = m_trackOf[static_cast<std::size_t>(channel)];
    return k < 0 ? Level::Ok : m_tracks[static_cast<std::size_t>(k)].level;
}

Level AlarmEvaluator::levelAt(int record, int channel) const
{
    if (channel < 0 || channel >= ChannelCount)
        return Level::Ok;
    const int k = m_trackOf[static_cast<std::size_t>(channel)];
    if (k < 0)
        return Level::Ok;
    const Track &t = m_tracks[static_cast<std::size_t>(k)];
    // upper_bound finds the first change after the record; the one before it is the last at or
    // before the record.
    const auto after = std::upper_bound(
        t.changes.begin(), t.changes.end(), record, [](int r, const Change &c) { return r < c.record; });
    return after == t.changes.begin() ? t.before : std::prev(after)->level;
}

Level AlarmEvaluator::worstAt(int record) const
{
    Level worst = Level::Ok;
    // Level's order Ok < Yellow < Red makes the maximum the worst level.
    for (const int channel : m_channels)
        worst = std::max(worst, levelAt(record, channel));
    return worst;
}
