#pragma once
// The pieces JSON Lines and line protocol are written from: texts made once per export (every value a
// channel's field can give, paths, stations) copied whole into a block that goes to the device.

#include "core/channelcatalogue.h"
#include "core/channelcolumn.h"
#include "core/framelayout.h"
#include "core/recordstore.h"
#include "core/stationcolumn.h"
#include "output/textwriting.h"

#include <QIODevice>
#include <QString>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace recordpieces {

using textwriting::appendDecimal;
using textwriting::appendJsonString;
using textwriting::influxEscaped;

/** The text of a warning level: its name, or its number outside 0..3. */
inline std::string warningText(int channel, double value)
{
    return ChannelCatalogue::valueText(channel, value).toStdString();
}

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
inline std::string valueText(Format format, int channel, double value)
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

inline char *put(char *out, std::string_view text)
{
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
}

inline char *putInt(char *out, long long value)
{
    return std::to_chars(out, out + 24, value).ptr;
}

/** Room for what a record holds besides its channels and its path. */
constexpr std::size_t RecordFrameRoom = 256;

} // namespace recordpieces
