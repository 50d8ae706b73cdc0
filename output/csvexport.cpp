/*
 * Writes the record store as CSV. Values use a fixed two-decimal format, with a fast integer path
 * and an exact fallback for near-ties and huge values. ValueTexts formats each possible text once
 * per export, keyed by raw field value. Lines are formatted straight into one large block, which
 * is written out whenever it fills. writeCsvFile runs writeCsv through saveFile.
 */
#include "output/csvexport.h"

#include "core/channelcolumn.h"
#include "output/savefile.h"

#include <QIODevice>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace {

// The block is allocated with MaxLineChars extra, so a line started below BlockBytes always fits
// before the flush check.
constexpr std::size_t BlockBytes = 1 << 20;

// The fast path handles |value| below this bound, where value * 100 is off by far less than the
// guard below, so rounding it gives the exactly rounded hundredths.
constexpr double FastLimit = 1e9;
// A fraction within this distance of one half may be a true tie blurred by the scaling, so it
// takes the exact path.
constexpr double TieGuard = 1e-4;

// Longest field: the exact path's digits of the largest double (309 + 2 decimals), sign, separator.
constexpr std::size_t MaxFieldChars = 320;
// One field and its separator for the clock and for each channel, plus CR LF.
constexpr std::size_t MaxLineChars = (ChannelCount + 1) * (MaxFieldChars + 1) + 2;

// writeUnsigned looks up the two digits of a number n below 100 at offsets 2n and 2n + 1.
constexpr char DigitPairs[] = "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
                              "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
                              "8081828384858687888990919293949596979899";

// Digits are produced from the right, two at a time, into a local buffer and then copied out.
// Example: 1234 emits "34", then "12". 24 chars cover the 20 digits of any uint64.
char *writeUnsigned(char *out, std::uint64_t number)
{
    char digits[24];
    char *end = digits + sizeof digits;
    char *p = end;
    while (number >= 100) {
        const auto pair = static_cast<unsigned>(number % 100) * 2;
        number /= 100;
        *--p = DigitPairs[pair + 1];
        *--p = DigitPairs[pair];
    }
    if (number >= 10) {
        *--p = DigitPairs[number * 2 + 1];
        *--p = DigitPairs[number * 2];
    } else {
        *--p = static_cast<char>('0' + number);
    }
    const auto length = static_cast<std::size_t>(end - p);
    std::memcpy(out, p, length);
    return out + length;
}

// Exact decimal expansion, rounded by hand: any finite double, rare near-tie and huge values.
char *writeFixed2Exact(char *out, double value, char decimalSeparator)
{
    char text[512];
    // Works on the magnitude with 80 decimals; the 512-char buffer holds the 309 whole digits of
    // the largest double and these decimals.
    const auto result = std::to_chars(text, text + sizeof text, std::fabs(value), std::chars_format::fixed, 80);
    std::string kept = "0";
    if (result.ec == std::errc()) {
        const std::string_view digits(text, static_cast<std::size_t>(result.ptr - text));
        const std::size_t point = digits.find('.');
        // kept holds the whole digits followed by the first two decimals, so 71.764 becomes
        // "7176".
        kept = std::string(digits.substr(0, point)) + std::string(digits.substr(point + 1, 2));
        // A third decimal of 5 or more rounds the magnitude up, which rounds halves away from
        // zero. The carry runs left through nines and can add a leading '1': 9.997 gives "999",
        // then "1000", which is written as 10.00.
        if (digits[point + 3] >= '5') {
            std::size_t i = kept.size();
            for (;;) {
                if (i == 0) {
                    kept.insert(kept.begin(), '1');
                    break;
                }
                --i;
                if (kept[i] != '9') {
                    ++kept[i];
                    break;
                }
                kept[i] = '0';
            }
        }
    } else {
        // If formatting fails, the field is written as zero.
        kept = "000";
    }
    // A value that rounds to zero gets no sign, so -0.001 is written as 0.00.
    const bool isZero = kept.find_first_not_of('0') == std::string::npos;
    if (std::signbit(value) && !isZero)
        *out++ = '-';
    const std::size_t whole = kept.size() - 2;
    out = std::copy_n(kept.data(), whole, out);
    *out++ = decimalSeparator;
    out[0] = kept[whole];
    out[1] = kept[whole + 1];
    return out + 2;
}

char *writeFixed2(char *out, double value, char decimalSeparator)
{
    const double magnitude = std::fabs(value);
    // NaN fails this comparison too, so it arrives here along with infinities and huge values.
    if (!(magnitude < FastLimit)) {
        if (!std::isfinite(value)) {
            // No record holds one (the decoder writes no value it cannot compute); keep the line's shape.
            const std::string_view text = std::isnan(value) ? "nan" : (value < 0 ? "-inf" : "inf");
            return std::copy(text.begin(), text.end(), out);
        }
        return writeFixed2Exact(out, value, decimalSeparator);
    }
    const double scaled = magnitude * 100.0;
    // scaled is below 1e11, so truncating to uint64 cannot overflow.
    const auto whole = static_cast<std::uint64_t>(scaled);
    const double fraction = scaled - static_cast<double>(whole);
    if (std::fabs(fraction - 0.5) < TieGuard)
        return writeFixed2Exact(out, value, decimalSeparator);
    // Example: 71.764 scales to 7176.4, fraction 0.4, giving 7176 hundredths, written as 71.76.
    const std::uint64_t hundredths = whole + (fraction > 0.5 ? 1 : 0);
    // A sign is written only for a nonzero result: -0.004 gives 0.00.
    if (value < 0 && hundredths != 0)
        *out++ = '-';
    out = writeUnsigned(out, hundredths / 100);
    *out++ = decimalSeparator;
    const auto cents = static_cast<unsigned>(hundredths % 100) * 2;
    out[0] = DigitPairs[cents];
    out[1] = DigitPairs[cents + 1];
    return out + 2;
}

} // namespace

char csvDecimalSeparator(const QLocale &locale)
{
    const QString point = locale.decimalPoint();
    // The locale's decimal point is used when it is one Latin-1 character other than the field
    // separator ';', e.g. ',' for German. Anything else falls back to '.'.
    if (point.size() == 1 && point[0].unicode() < 0x100 && point[0] != u';')
        return static_cast<char>(point[0].unicode());
    return '.';
}

void appendFixed2(std::string &out, double value, char decimalSeparator)
{
    char field[MaxFieldChars];
    // MaxFieldChars covers the longest text writeFixed2 can produce.
    out.append(field, writeFixed2(field, value, decimalSeparator));
}

namespace {

/**
 * The text of every value each channel can take, with its ";": a channel's value is a function of
 * its raw field (at most 12 bits), so each text is formatted once per export rather than once per
 * record. Channels with the same calibration share one table.
 */
class ValueTexts
{
public:
    // Tables count as the same only when they are the same ValueTable object, since they are
    // compared by pointer.
    explicit ValueTexts(char decimalSeparator)
    {
        std::vector<const ValueTable *> distinct;
        std::vector<std::size_t> starts;
        std::array<std::size_t, ChannelCount> tableOf {};
        for (int channel = 0; channel < ChannelCount; ++channel) {
            const ChannelColumn column(channel);
            m_field[static_cast<std::size_t>(channel)] = column.field();
            // Channels with the same values share one table, and so their texts.
            const ValueTable *values = &column.table();
            m_values[static_cast<std::size_t>(channel)] = values;
            const auto same = std::find(distinct.begin(), distinct.end(), values);
            if (same != distinct.end()) {
                tableOf[static_cast<std::size_t>(channel)] = static_cast<std::size_t>(same - distinct.begin());
                continue;
            }
            tableOf[static_cast<std::size_t>(channel)] = distinct.size();
            starts.push_back(m_entries.size());
            // Each entry stores its text with the ';' already appended, so writing one is a single
            // copy.
            for (const double value : values->values) {
                char field[MaxFieldChars];
                char *end = writeFixed2(field, value, decimalSeparator);
                *end++ = ';';
                Entry entry {};
                const auto length = static_cast<std::size_t>(end - field);
                // If one text is too long for an Entry, the whole table's entries are removed and
                // the table is marked NoTable. Its channels are then formatted anew for each
                // record.
                if (length > sizeof entry.text) {
                    m_entries.resize(starts.back());
                    starts.back() = NoTable;
                    break;
                }
                std::memcpy(entry.text, field, length);
                entry.length = static_cast<std::uint8_t>(length);
                m_entries.push_back(entry);
            }
            distinct.push_back(values);
        }
        for (std::size_t channel = 0; channel < ChannelCount; ++channel) {
            // Each channel points at the entries of its distinct table, or at nullptr for a
            // NoTable table.
            const std::size_t start = starts[tableOf[channel]];
            m_table[channel] = start == NoTable ? nullptr : m_entries.data() + start;
        }
    }

    /** Writes the values of a record's raw fields, each followed by ";". */
    char *write(char *out, const FrameLayout::RawFields &raw, char decimalSeparator) const
    {
        for (std::size_t channel = 0; channel < ChannelCount; ++channel) {
            const int field = m_field[channel];
            // A channel without a raw field (field < 0) uses raw value 0.
            const std::uint16_t rawValue = field >= 0 ? raw[static_cast<std::size_t>(field)] : 0;
            if (const Entry *table = m_table[channel]) {
                // The whole entry is copied; only its text counts. The line buffer has room to spare.
                std::memcpy(out, table[rawValue].text, sizeof(Entry::text));
                out += table[rawValue].length;
            } else {
                out = writeFixed2(out, m_values[channel]->values[rawValue], decimalSeparator);
                *out++ = ';';
            }
        }
        return out;
    }

private:
    static constexpr std::size_t NoTable = std::size_t(-1);

    struct Entry {
        // A text of up to 15 chars plus a length byte.
        char text[15];
        std::uint8_t length;
    };

    std::vector<Entry> m_entries;
    std::array<const Entry *, ChannelCount> m_table {};
    std::array<const ValueTable *, ChannelCount> m_values {};
    std::array<int, ChannelCount> m_field {};
};

} // namespace

bool writeCsv(QIODevice &device, const RecordStore &store, const QStringList &captions, const QLocale &locale)
{
    const char separator = csvDecimalSeparator(locale);

    QByteArray header = "time;";
    for (int channel = 0; channel < ChannelCount; ++channel) {
        // Captions are converted to Latin-1; a missing caption leaves an empty header field that
        // still ends in ';'.
        if (channel < captions.size())
            header += captions[channel].toLatin1();
        header += ';';
    }
    header += "\r\n";
    if (device.write(header) != header.size())
        return false;

    const ValueTexts texts(separator);

    // Lines are formatted straight into one block, written whenever it is full.
    const auto block = std::make_unique_for_overwrite<char[]>(BlockBytes + MaxLineChars);
    char *const begin = block.get();
    char *out = begin;
    // out is reset before the write, so a flush always starts the block again from its beginning.
    const auto flush = [&] {
        const auto size = static_cast<qint64>(out - begin);
        out = begin;
        return device.write(begin, size) == size;
    };

    const int count = store.recordCount();
    for (int index = 1; index <= count; ++index) {
        // The clock is a whole number 0..2^31-1; anything else goes through the exact formatting.
        const double clock = store.missionClock(index);
        // A whole clock value in [0, 2^32) takes the fast integer path. Other values are formatted
        // with zero decimals, and the field stays empty if that fails.
        if (clock >= 0 && clock < 4294967296.0 && clock == std::floor(clock)) {
            out = writeUnsigned(out, static_cast<std::uint64_t>(clock));
        } else {
            const auto result = std::to_chars(out, out + MaxFieldChars, clock, std::chars_format::fixed, 0);
            if (result.ec == std::errc())
                out = result.ptr;
        }
        *out++ = ';';
        out = texts.write(out, store.rawFields(index), separator);
        *out++ = '\r';
        *out++ = '\n';
        // Writing happens only after a whole line, so a line is never split between two writes;
        // the final flush writes the rest.
        if (static_cast<std::size_t>(out - begin) >= BlockBytes && !flush())
            return false;
    }
    return flush();
}

Outcome writeCsvFile(const QString &path, const RecordStore &store, const QStringList &captions, const QLocale &locale)
{
    return saveFile(path, [&](QIODevice &device) { return writeCsv(device, store, captions, locale); });
}

QStringList catalogueCaptions()
{
    QStringList captions;
    captions.reserve(ChannelCount);
    for (int channel = 0; channel < ChannelCount; ++channel)
        captions << ChannelCatalogue::caption(channel);
    return captions;
}
