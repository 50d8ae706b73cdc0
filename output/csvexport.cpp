#include "output/csvexport.h"

#include "output/savefile.h"

#include <QIODevice>

#include <charconv>
#include <cmath>
#include <cstdint>

namespace {

constexpr std::size_t BlockBytes = 1 << 20;

// The fast path handles |value| below this bound, where value * 100 is off by far less than the
// guard below, so rounding it gives the exactly rounded hundredths.
constexpr double FastLimit = 1e9;
constexpr double TieGuard = 1e-4;

void appendDigits(std::string &out, std::uint64_t number)
{
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, number);
    out.append(digits, result.ptr);
}

// Exact decimal expansion, rounded by hand: any finite double, rare near-tie and huge values.
void appendFixed2Exact(std::string &out, double value, char decimalSeparator)
{
    char text[512];
    const auto result = std::to_chars(text, text + sizeof text, std::fabs(value), std::chars_format::fixed, 80);
    if (result.ec != std::errc()) {
        out += "0";
        out += decimalSeparator;
        out += "00";
        return;
    }
    std::string digits(text, result.ptr);
    const std::size_t point = digits.find('.');
    const bool roundUp = digits[point + 3] >= '5';
    std::string kept = digits.substr(0, point) + digits.substr(point + 1, 2);
    if (roundUp) {
        std::size_t i = kept.size();
        while (i > 0) {
            --i;
            if (kept[i] == '9') {
                kept[i] = '0';
            } else {
                ++kept[i];
                break;
            }
            if (i == 0)
                kept.insert(kept.begin(), '1');
        }
    }
    const bool isZero = kept.find_first_not_of('0') == std::string::npos;
    if (std::signbit(value) && !isZero)
        out += '-';
    out.append(kept, 0, kept.size() - 2);
    out += decimalSeparator;
    out.append(kept, kept.size() - 2, 2);
}

} // namespace

char csvDecimalSeparator(const QLocale &locale)
{
    const QString point = locale.decimalPoint();
    if (point.size() == 1 && point[0].unicode() < 0x100 && point[0] != u';')
        return static_cast<char>(point[0].unicode());
    return '.';
}

void appendFixed2(std::string &out, double value, char decimalSeparator)
{
    if (!std::isfinite(value)) {
        // No record holds one (the decoder writes no value it cannot compute); keep the line's shape.
        out += std::isnan(value) ? "nan" : (value < 0 ? "-inf" : "inf");
        return;
    }
    const double magnitude = std::fabs(value);
    if (magnitude >= FastLimit) {
        appendFixed2Exact(out, value, decimalSeparator);
        return;
    }
    const double scaled = magnitude * 100.0;
    const double whole = std::floor(scaled);
    const double fraction = scaled - whole;
    if (std::fabs(fraction - 0.5) < TieGuard) {
        appendFixed2Exact(out, value, decimalSeparator);
        return;
    }
    const auto hundredths = static_cast<std::uint64_t>(whole) + (fraction > 0.5 ? 1 : 0);
    if (value < 0 && hundredths != 0)
        out += '-';
    appendDigits(out, hundredths / 100);
    out += decimalSeparator;
    const auto cents = static_cast<unsigned>(hundredths % 100);
    out += static_cast<char>('0' + cents / 10);
    out += static_cast<char>('0' + cents % 10);
}

bool writeCsv(QIODevice &device, const RecordStore &store, const QStringList &captions, const QLocale &locale)
{
    const char separator = csvDecimalSeparator(locale);
    std::string block;
    block.reserve(BlockBytes + 4096);

    const auto flush = [&] {
        const bool ok = device.write(block.data(), static_cast<qint64>(block.size()))
                        == static_cast<qint64>(block.size());
        block.clear();
        return ok;
    };

    block += "time;";
    for (int channel = 0; channel < ChannelCount; ++channel) {
        block += channel < captions.size() ? captions[channel].toLatin1().toStdString() : std::string();
        block += ';';
    }
    block += "\r\n";

    const int count = store.recordCount();
    for (int index = 1; index <= count; ++index) {
        const PackedRecord &record = store.packed(index);
        // The clock is a whole number 0..2^31-1; written through the exact path it never overflows.
        const double clock = record.missionClock;
        if (clock >= 0 && clock < 4294967296.0 && clock == std::floor(clock)) {
            appendDigits(block, static_cast<std::uint64_t>(clock));
        } else {
            char text[512];
            const auto result = std::to_chars(text, text + sizeof text, clock, std::chars_format::fixed, 0);
            block.append(text, result.ec == std::errc() ? result.ptr : text);
        }
        block += ';';
        for (const double value : record.values) {
            appendFixed2(block, value, separator);
            block += ';';
        }
        block += "\r\n";
        if (block.size() >= BlockBytes && !flush())
            return false;
    }
    return flush();
}

QString writeCsvFile(const QString &path, const RecordStore &store, const QStringList &captions,
                     const QLocale &locale)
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
