#include "output/timeexports.h"

#include "core/channelcatalogue.h"
#include "core/channelcolumn.h"
#include "core/operatingmode.h"
#include "core/receptiontime.h"
#include "output/pointranks.h"
#include "output/textwriting.h"

#include <QIODevice>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>
#include <unordered_map>

namespace {

constexpr std::size_t FlushAbove = 1 << 20;

using textwriting::appendInt;
using textwriting::writeOut;

void appendJsonString(std::string &out, QStringView text)
{
    out += '"';
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'"' || u == u'\\') {
            out += '\\';
            out += static_cast<char>(u);
        } else if (u < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(u));
            out += escape;
        } else if (u < 0x80) {
            out += static_cast<char>(u);
        } else {
            out += QString(c).toStdString(); // UTF-8; the store's texts are Latin-1 or ASCII
        }
    }
    out += '"';
}

/**
 * Escapes spaces, commas and "=" (tag keys, tag values and field keys). A backslash in a tag value
 * becomes U+FF3C: InfluxDB 1.x stores an escaped one doubled and fails on a value that ends in one.
 */
std::string influxEscaped(QStringView text, bool tagValue)
{
    std::string out;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u' ' || u == u',' || u == u'=') {
            out += '\\';
            out += static_cast<char>(u);
        } else if (tagValue && u == u'\\') {
            out += "\xEF\xBC\xBC"; // U+FF3C in UTF-8
        } else if (u < 0x20 || u == 0x7F) {
            out += '?';
        } else if (u < 0x80) {
            out += static_cast<char>(u);
        } else {
            out += QString(c).toStdString();
        }
    }
    return out;
}

/** The text of a warning level: its name, or its number outside 0..3. */
std::string warningText(int channel, double value)
{
    return ChannelCatalogue::valueText(channel, value).toStdString();
}

} // namespace

bool appendDecimal(std::string &out, double value)
{
    if (!std::isfinite(value))
        return false;
    if (value == 0) {
        out += "0.0"; // never "-0.0"
        return true;
    }
    static constexpr double Pow10[] = { 1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10 };
    constexpr int Significant = 7;
    const double magnitude = std::abs(value);
    if (magnitude < 1e-4 || magnitude >= 1e7) {
        // Rare here: the shortest scientific text of the nearest single-precision number.
        const auto single = static_cast<float>(value);
        if (!std::isfinite(single))
            return false;
        char text[32];
        const auto result = std::to_chars(text, text + sizeof text, single, std::chars_format::scientific);
        const std::string_view written(text, static_cast<std::size_t>(result.ptr - text));
        const std::size_t e = written.find('e');
        out.append(written.substr(0, e));
        if (written.substr(0, e).find('.') == std::string_view::npos)
            out += ".0";
        out.append(written.substr(e));
        return true;
    }
    // Seven significant digits as a whole number scaled by 10^decimals, written digit by digit.
    int integerDigits = 0;
    while (integerDigits < Significant && magnitude >= Pow10[integerDigits])
        ++integerDigits;
    int decimals = Significant - integerDigits;
    if (integerDigits == 0) {
        for (int zeros = 1; zeros <= 3 && magnitude < 1 / Pow10[zeros]; ++zeros)
            ++decimals;
    }
    // At most 10^7 after rounding, so 32 bits hold it and the divisions by 10 stay cheap.
    auto scaled = static_cast<std::uint32_t>(magnitude * Pow10[decimals] + 0.5);
    char digits[16]; // least significant first
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + scaled % 10);
        scaled /= 10;
    } while (scaled != 0);
    while (count <= decimals)
        digits[count++] = '0';
    int dropped = 0; // trailing zeros of the fraction, one digit always stays
    while (dropped < decimals - 1 && digits[dropped] == '0')
        ++dropped;
    char text[32];
    char *p = text;
    if (value < 0)
        *p++ = '-';
    for (int i = count - 1; i >= decimals; --i)
        *p++ = digits[i];
    *p++ = '.';
    if (decimals == 0)
        *p++ = '0';
    for (int i = decimals - 1; i >= dropped; --i)
        *p++ = digits[i];
    out.append(text, static_cast<std::size_t>(p - text));
    return true;
}

bool writePassList(QIODevice &device, const std::vector<Pass> &passes)
{
    std::string out = "pass;start;end;frames;duplicates\r\n";
    char time[24];
    for (const Pass &p : passes) {
        appendInt(out, p.number);
        out += ';';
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
    return writeOut(device, out);
}

namespace {

// Records are formatted straight into one block, which is written whenever the next record might not
// fit. A block small enough to stay in the processor's cache is copied into the file far more cheaply
// than a larger one: on a 1.6 GB export, blocks of 256 KiB cost the kernel several times less than
// blocks of 1 MiB or more.
constexpr std::size_t BlockBytes = 256 << 10;

enum class Format { JsonLines, Influx };

/**
 * Short texts looked up by number and copied whole. A text of up to Size - 1 bytes lies in its own
 * entry, which is copied entire (the writer leaves room for that) and the output moved on by the
 * text's length; a longer one lies in a pool beside the entries.
 */
template <std::size_t Size> class Pieces
{
public:
    void add(std::string_view text)
    {
        Entry entry {};
        if (text.size() <= Inline) {
            std::memcpy(entry.text, text.data(), text.size());
            entry.length = static_cast<std::uint8_t>(text.size());
        } else {
            const LongText place { static_cast<std::uint32_t>(m_pool.size()), static_cast<std::uint32_t>(text.size()) };
            std::memcpy(entry.text, &place, sizeof place);
            entry.length = InPool;
            m_pool.append(text);
        }
        m_entries.push_back(entry);
        m_room = std::max(m_room, text.size());
    }

    std::size_t count() const { return m_entries.size(); }
    bool isEmpty(std::size_t index) const { return m_entries[index].length == 0; }
    /** Bytes a write may touch at most. */
    std::size_t room() const { return m_room; }

    char *write(char *out, std::size_t index) const
    {
        const Entry &entry = m_entries[index];
        if (entry.length != InPool) [[likely]] {
            std::memcpy(out, entry.text, Inline);
            return out + entry.length;
        }
        LongText place;
        std::memcpy(&place, entry.text, sizeof place);
        std::memcpy(out, m_pool.data() + place.offset, place.length);
        return out + place.length;
    }

private:
    static constexpr std::size_t Inline = Size - 1;
    static constexpr std::uint8_t InPool = 0xFF;
    struct LongText {
        std::uint32_t offset;
        std::uint32_t length;
    };
    static_assert(Inline >= sizeof(LongText) && Inline < InPool);
    struct Entry {
        char text[Inline];
        std::uint8_t length;
    };

    std::vector<Entry> m_entries;
    std::string m_pool;
    std::size_t m_room = Inline;
};

/** The text of a channel's value in a format; empty where the format leaves the field out. */
std::string valueText(Format format, int channel, double value)
{
    std::string text;
    switch (ChannelCatalogue::kind(channel)) {
    case ChannelKind::Analog:
        if (!appendDecimal(text, value) && format == Format::JsonLines)
            text = "null";
        break;
    case ChannelKind::Warning:
        text = '"' + warningText(channel, value) + '"';
        break;
    case ChannelKind::Flag:
        text = value != 0 ? "true" : "false";
        break;
    }
    return text;
}

/**
 * The channels of a record as copies of ready pieces: a channel's value is a function of its raw
 * field (at most 12 bits), so the text of every value it can take is made once per export, and
 * analog channels with the same calibration share them. Each field is written with a "," before its
 * key; the writer turns the first one into what opens the fields.
 */
class ChannelTexts
{
public:
    explicit ChannelTexts(Format format)
    {
        std::vector<const ValueTable *> shared;
        std::vector<std::size_t> sharedStart;
        for (int channel = 0; channel < ChannelCount; ++channel) {
            const auto ch = static_cast<std::size_t>(channel);
            const ChannelColumn column(channel);
            const ValueTable *values = &column.table();
            m_field[ch] = column.field();
            m_mask[ch] = static_cast<std::uint16_t>(values->values.size() - 1);

            // Analog channels with the same values share one table, and so their texts.
            const bool analog = ChannelCatalogue::kind(channel) == ChannelKind::Analog;
            if (analog) {
                const auto same = std::find(shared.begin(), shared.end(), values);
                if (same != shared.end()) {
                    m_start[ch] = sharedStart[static_cast<std::size_t>(same - shared.begin())];
                    continue;
                }
            }
            m_start[ch] = m_values.count();
            for (const double value : values->values)
                m_values.add(valueText(format, channel, value));
            if (analog) {
                shared.push_back(values);
                sharedStart.push_back(m_start[ch]);
            }
        }
        for (int channel = 0; channel < ChannelCount; ++channel) {
            const QString caption = ChannelCatalogue::caption(channel);
            std::string key = ",";
            if (format == Format::JsonLines) {
                appendJsonString(key, caption);
                key += ':';
            } else {
                key += influxEscaped(caption, false);
                key += '=';
            }
            m_keys.add(key);
        }
    }

    /** Bytes the fields of one record take at most. */
    std::size_t room() const { return ChannelCount * (m_keys.room() + m_values.room()); }

    char *write(char *out, const FrameLayout::RawFields &raw) const
    {
        for (std::size_t ch = 0; ch < ChannelCount; ++ch) {
            const int field = m_field[ch];
            const std::uint16_t rawValue = field >= 0 ? raw[static_cast<std::size_t>(field)] : 0;
            const std::size_t index = m_start[ch] + (rawValue & m_mask[ch]);
            if (m_values.isEmpty(index))
                continue;
            out = m_keys.write(out, ch);
            out = m_values.write(out, index);
        }
        return out;
    }

private:
    Pieces<48> m_keys;
    Pieces<16> m_values;
    std::array<int, ChannelCount> m_field {};
    std::array<std::uint16_t, ChannelCount> m_mask {};
    std::array<std::size_t, ChannelCount> m_start {};
};

/**
 * The path piece of a record in a format, made again only when the bytes it comes from change:
 * consecutive records nearly always share their callsigns.
 */
class PathPieces
{
public:
    explicit PathPieces(Format format)
        : m_format(format)
    { }

    const std::string &of(const RecordStore &store, int row)
    {
        // The path is read from the two callsigns, which lie in the first 13 bytes.
        const QByteArrayView frame = store.frame(row);
        const QByteArrayView key = frame.first(std::min<qsizetype>(frame.size(), 13));
        if (!m_made || key != QByteArrayView(m_key)) {
            m_made = true;
            m_key.assign(key.data(), static_cast<std::size_t>(key.size()));
            // Both formats name the path without the callsigns' padding, so that a query for
            // "KORVX7 -> CQ" finds it.
            const QString path = FrameLayout::unpaddedPathText(frame);
            m_piece.clear();
            if (m_format == Format::JsonLines) {
                appendJsonString(m_piece, path);
            } else {
                m_piece = ",path=";
                m_piece += influxEscaped(path, true);
            }
            m_id = m_ids.try_emplace(m_piece, static_cast<std::uint32_t>(m_ids.size())).first->second;
        }
        return m_piece;
    }

    /** A number for the piece of(), the same for equal pieces. */
    std::uint32_t id() const { return m_id; }

private:
    Format m_format;
    bool m_made = false;
    std::string m_key;
    std::string m_piece;
    std::uint32_t m_id = 0;
    std::unordered_map<std::string, std::uint32_t> m_ids;
};

/** The station piece of a record in a format, made once per station. */
class StationPieces
{
public:
    explicit StationPieces(Format format)
        : m_format(format)
    { }

    const std::string &of(const RecordStore &store, std::uint32_t ref)
    {
        if (ref >= m_pieces.size())
            m_pieces.resize(ref + 1);
        std::optional<std::string> &piece = m_pieces[ref];
        if (!piece) {
            piece.emplace();
            const QString name = store.stationName(ref);
            if (m_format == Format::JsonLines) {
                *piece = ",\"station\":";
                if (ref == StationColumn::None)
                    *piece += "null";
                else
                    appendJsonString(*piece, name);
            } else if (ref != StationColumn::None) {
                *piece = ",station=";
                *piece += influxEscaped(name, true);
            }
        }
        return *piece;
    }

private:
    Format m_format;
    std::vector<std::optional<std::string>> m_pieces;
};

/** The block records are formatted into, written to the device whenever it runs short of room. */
class OutputBlock
{
public:
    explicit OutputBlock(QIODevice &device)
        : m_device(device)
        , m_buffer(BlockBytes)
    { }

    /** Where the next bytes go, with room for at least n of them; nullptr when writing out fails. */
    char *room(std::size_t n)
    {
        if (m_buffer.size() - m_used < n) {
            if (!flush())
                return nullptr;
            if (m_buffer.size() < n)
                m_buffer.resize(n);
        }
        return m_buffer.data() + m_used;
    }

    /** Keeps what was written from room() up to end. */
    void commit(const char *end) { m_used = static_cast<std::size_t>(end - m_buffer.data()); }

    bool flush()
    {
        const auto size = static_cast<qint64>(m_used);
        m_used = 0;
        return m_device.write(m_buffer.data(), size) == size;
    }

private:
    QIODevice &m_device;
    std::vector<char> m_buffer;
    std::size_t m_used = 0;
};

char *put(char *out, std::string_view text)
{
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
}

char *putInt(char *out, long long value)
{
    return std::to_chars(out, out + 24, value).ptr;
}

/** Room for what a record holds besides its channels and its path. */
constexpr std::size_t RecordFrameRoom = 256;

} // namespace

bool writeJsonLines(QIODevice &device, const RecordStore &store, const AlarmEvaluator *alarms)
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
            alarmRoom += key.size() + 12; // :"yellow",
            alarmKeys.emplace_back(limits.channel, std::move(key));
        }
        alarmRoom += 16;
    }
    const std::size_t room = RecordFrameRoom + modeRoom + texts.room() + alarmRoom;

    const int count = store.recordCount();
    for (int row = 1; row <= count; ++row) {
        const std::string &path = paths.of(store, row);
        const std::string &station = stations.of(store, store.stationRef(row));
        char *out = block.room(room + path.size() + station.size());
        if (!out)
            return false;
        out = put(out, "{\"received\":");
        const int length = writeReceptionTimeIso(store.receivedMs(row), out + 1);
        if (length > 0) {
            *out = '"';
            out += length + 1;
            *out++ = '"';
        } else {
            out = put(out, "null");
        }
        out = put(out, ",\"mission_clock\":");
        out = putInt(out, static_cast<long long>(store.missionClock(row)));
        out = put(out, ",\"sequence\":");
        out = putInt(out, static_cast<long long>(store.sequence(row)));
        out = put(out, modes[store.opMode(row)]);
        out = put(out, ",\"path\":");
        out = put(out, path);
        out = put(out, station);
        out = put(out, ",\"channels\":");
        char *const fields = out;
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
    return block.flush();
}

namespace {

/** Latest nanosecond InfluxDB 1.x takes. */
constexpr qint64 LastNs = std::numeric_limits<qint64>::max() - 1;
/** Reception times in ms whose nanoseconds fit in a signed 64-bit number: 1677-09-21 to 2262-04-11. */
constexpr qint64 MaxMs = std::numeric_limits<qint64>::max() / 1'000'000;
/** Records with equal tags in one millisecond that get a point of their own. */
constexpr std::uint32_t RanksPerMs = 1'000'000;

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
        if (!out)
            return result;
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
    result.ok = block.flush();
    return result;
}
