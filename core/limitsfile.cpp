// Reading limits files: the lines of a file into Limits, with a message for whatever is wrong in them.
#include "core/limits.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>

namespace {

/** The four bounds of an analog channel, in the order of the file's example. */
enum Bound { RedLow, YellowLow, YellowHigh, RedHigh, BoundCount };

// Indexed by Bound, so this order must match the enum: readEntry finds the upper-cased key here
// and uses its position as the Bound.
constexpr std::array<const char *, BoundCount> BoundKeys = { "RED_LOW", "YELLOW_LOW", "YELLOW_HIGH", "RED_HIGH" };

/** Beyond this many messages a file gets one more that counts the rest. */
constexpr int MaxMessages = 100;

/** What the lines of one channel's sections gave, before the bounds are checked against each other. */
struct Draft {
    // Set when any section names this channel. finish skips channels never seen, so only these get
    // checkBounds and a chance to produce limits.
    bool seen = false;
    std::array<std::optional<double>, BoundCount> bounds;
    // Line each bound was taken from. 0 means not given, since lines count from 1. given() relies
    // on this to refuse repeats, and checkBounds uses it to pick which of two clashing bounds to
    // drop.
    std::array<int, BoundCount> boundLine {};
    // nullopt means no valid YELLOW_WHEN line was read. finish turns that into an empty list.
    std::optional<std::vector<double>> yellowWhen;
    std::optional<std::vector<double>> redWhen;
    int yellowWhenLine = 0;
    int redWhenLine = 0;
    // Kept at 1 unless a valid PERSISTENCE line replaces it.
    int persistence = 1;
    int persistenceLine = 0;
};

// '\r' and '\n' are not blanks. run has already split the lines and removed a trailing '\r', so a
// '\r' inside a line stays.
bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

/** Longest piece of a line a message repeats. */
constexpr qsizetype MaxShown = 60;

/**
 * A piece of a line as text, fit to be repeated in a message: control characters (a terminal would
 * obey them) become "?", and a long piece is cut.
 */
QString text(std::string_view s)
{
    QString t = QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
    // The cut happens before control characters are replaced and counts UTF-16 units. A 70-unit
    // piece becomes its first 60 units plus "…".
    if (t.size() > MaxShown)
        t = t.left(MaxShown) + u'…';
    for (QChar &c : t) {
        if (c.category() == QChar::Other_Control)
            c = u'?';
    }
    return t;
}

/** A whole finite number written with "." (an optional sign, digits, an optional exponent), or nullopt. */
std::optional<double> parseNumber(std::string_view s)
{
    // from_chars does not take a leading '+', so it is dropped here. "+-5" keeps its '+' and fails
    // instead of reading as -5, and a lone "+" fails too.
    if (s.size() > 1 && s.front() == '+' && s[1] != '-')
        s.remove_prefix(1);
    double value = 0;
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
    // The whole piece must be used, so "1,5" stops at ',' and is refused. "inf" and "nan" parse
    // but are refused as not finite.
    if (s.empty() || error != std::errc() || end != s.data() + s.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<int> parseCount(std::string_view s)
{
    // A value outside the range of int fails with result_out_of_range. Negative and zero counts
    // parse here and are refused by readEntry.
    if (s.size() > 1 && s.front() == '+')
        s.remove_prefix(1);
    int value = 0;
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (s.empty() || error != std::errc() || end != s.data() + s.size())
        return std::nullopt;
    return value;
}

// Case-insensitive match against each catalogue caption; the first match wins, and -1 means none
// matched.
int channelOfCaption(const QString &caption)
{
    for (const ChannelDef &def : ChannelCatalogue::channels()) {
        if (caption.compare(QLatin1StringView(def.caption), Qt::CaseInsensitive) == 0)
            return def.index;
    }
    return -1;
}

/** The values a warning or flag channel can hold, in words, for messages. */
QString heldValues(ChannelKind kind)
{
    return kind == ChannelKind::Warning ? QStringLiteral("0 NONE, 1 LOW, 2 CRIT, 3 HIGH")
                                        : QStringLiteral("0 False, 1 True");
}

// One parser per call: run hands each line to readLine, which tracks the current section;
// readEntry fills the channel's Draft; finish turns the drafts into m_file.
class Parser
{
public:
    LimitsFile run(QByteArrayView bytes);

private:
    // Messages are stored in the order problems are found; finish sorts them by line.
    void message(int line, const QString &text) { m_file.messages.push_back({ line, text }); }
    void readLine(int line, std::string_view s);
    void readEntry(int line, std::string_view key, std::string_view value);
    /** A YELLOW_WHEN or RED_WHEN list, or nullopt (with a message) when an item is wrong. */
    std::optional<std::vector<double>> readList(int line, const QString &key, std::string_view value);
    void checkBounds(Draft &draft);
    void finish();

    LimitsFile m_file;
    // One draft per channel index. Two sections with the same caption fill the same draft, so a
    // key given in both is reported as repeated.
    std::array<Draft, ChannelCount> m_drafts;
    // -1 inside a section whose header was malformed or unknown. Its entries are dropped silently,
    // because the header already got a message.
    int m_channel = -1; // the section's channel
    bool m_inSection = false; // false before the first section
};

LimitsFile Parser::run(QByteArrayView bytes)
{
    std::string_view rest(bytes.data(), static_cast<std::size_t>(bytes.size()));
    // A UTF-8 byte order mark is removed only at the very start of the file.
    if (rest.starts_with("\xEF\xBB\xBF"))
        rest.remove_prefix(3);
    // Every physical line is counted, including blanks and comments, so message line numbers match
    // the file as written.
    int line = 0;
    while (!rest.empty()) {
        ++line;
        const std::size_t end = rest.find('\n');
        std::string_view s = rest.substr(0, end);
        // With no '\n' left, the rest is the last line. A file ending in '\n' gets no extra empty
        // line, because the loop stops once rest is empty.
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        if (s.ends_with('\r'))
            s.remove_suffix(1);
        readLine(line, s);
    }
    finish();
    return std::move(m_file);
}

void Parser::readLine(int line, std::string_view s)
{
    s = trimmed(s);
    // A comment must start its line. "RED_LOW = 5 # x" keeps "# x" in the value, which then is not
    // a number.
    if (s.empty() || s.front() == '#' || s.front() == ';')
        return;
    if (s.front() == '[') {
        m_inSection = true;
        // Reset before the header is checked, so entries under a malformed header never land in
        // the previous section's channel.
        m_channel = -1;
        if (!s.ends_with(']')) {
            message(line,
                QStringLiteral("a section is written [caption], without anything after \"]\"; its lines are "
                               "ignored"));
            return;
        }
        // The caption is the trimmed text between the brackets: "[ abc ]" gives "abc".
        const QString caption = text(trimmed(s.substr(1, s.size() - 2)));
        m_channel = channelOfCaption(caption);
        if (m_channel < 0)
            message(line, QStringLiteral("no channel is captioned \"%1\"; its lines are ignored").arg(caption));
        else
            m_drafts[static_cast<std::size_t>(m_channel)].seen = true;
        return;
    }
    // The line splits at the first '='; any later '=' stays in the value.
    const std::size_t equals = s.find('=');
    if (equals == std::string_view::npos) {
        message(line, QStringLiteral("\"%1\" is neither a [section] nor KEY = value").arg(text(s)));
        return;
    }
    // Entries before the first header get a message. Entries under a bad header (m_channel < 0)
    // are skipped without one.
    if (!m_inSection) {
        message(line, QStringLiteral("%1 comes before any [section]; ignored").arg(text(trimmed(s.substr(0, equals)))));
        return;
    }
    if (m_channel >= 0)
        readEntry(line, trimmed(s.substr(0, equals)), trimmed(s.substr(equals + 1)));
}

void Parser::readEntry(int line, std::string_view keyText, std::string_view value)
{
    // Keys are matched case-insensitively by upper-casing them.
    const QString key = text(keyText).toUpper();
    const ChannelKind kind = ChannelCatalogue::kind(m_channel);
    const QString caption = ChannelCatalogue::caption(m_channel);
    Draft &draft = m_drafts[static_cast<std::size_t>(m_channel)];
    // Reports a repeat against the earlier line and returns true. The first value is kept.
    const auto given = [&](int earlier) {
        if (earlier == 0)
            return false;
        message(line, QStringLiteral("%1 is given already on line %2; this one is ignored").arg(key).arg(earlier));
        return true;
    };
    // Checked before the key is recognised, so "FOO =" reports a missing value rather than an
    // unknown key.
    if (value.empty()) {
        message(line, QStringLiteral("%1 has no value").arg(key));
        return;
    }

    const auto bound = std::find_if(
        BoundKeys.begin(), BoundKeys.end(), [&key](const char *k) { return key == QLatin1StringView(k); });
    if (bound != BoundKeys.end()) {
        const auto b = static_cast<std::size_t>(bound - BoundKeys.begin());
        if (kind != ChannelKind::Analog) {
            message(
                line, QStringLiteral("%1 is for analog channels; %2 takes YELLOW_WHEN and RED_WHEN").arg(key, caption));
            return;
        }
        // boundLine is set only after a successful parse. A line with a bad number does not block
        // a later valid one.
        if (given(draft.boundLine[b]))
            return;
        const std::optional<double> number = parseNumber(value);
        if (!number) {
            message(line, QStringLiteral("%1 = %2 is not a number").arg(key, text(value)));
            return;
        }
        draft.bounds[b] = number;
        draft.boundLine[b] = line;
        return;
    }

    const bool yellow = key == u"YELLOW_WHEN";
    if (yellow || key == u"RED_WHEN") {
        if (kind == ChannelKind::Analog) {
            message(line,
                QStringLiteral("%1 is for the warning level and flags; %2 takes RED_LOW, YELLOW_LOW, YELLOW_HIGH "
                               "and RED_HIGH")
                    .arg(key, caption));
            return;
        }
        // Refers to whichever list's line matches the key, so the repeat check and the update
        // below touch the same field.
        int &listLine = yellow ? draft.yellowWhenLine : draft.redWhenLine;
        if (given(listLine))
            return;
        std::optional<std::vector<double>> list = readList(line, key, value);
        if (!list)
            return;
        (yellow ? draft.yellowWhen : draft.redWhen) = std::move(list);
        listLine = line;
        return;
    }

    if (key == u"PERSISTENCE") {
        if (given(draft.persistenceLine))
            return;
        const std::optional<int> count = parseCount(value);
        // Zero, negative, fractional ("1.5") and out-of-range counts all end here.
        if (!count || *count < 1) {
            message(line, QStringLiteral("PERSISTENCE = %1 is not a whole number from 1").arg(text(value)));
            return;
        }
        draft.persistence = *count;
        draft.persistenceLine = line;
        return;
    }

    message(line,
        QStringLiteral("unknown key %1 (keys: RED_LOW, YELLOW_LOW, YELLOW_HIGH, RED_HIGH, YELLOW_WHEN, "
                       "RED_WHEN, PERSISTENCE)")
            .arg(key));
}

// Splits the value at commas and trims each item. Every item must be a whole number from 0 to 3 on
// a warning channel, or from 0 to 1 otherwise. The first bad item rejects the whole list. Repeats
// are kept: "1, 1" gives {1, 1}.
std::optional<std::vector<double>> Parser::readList(int line, const QString &key, std::string_view value)
{
    const ChannelKind kind = ChannelCatalogue::kind(m_channel);
    const int highest = kind == ChannelKind::Warning ? 3 : 1;
    std::vector<double> list;
    while (true) {
        const std::size_t comma = value.find(',');
        // An empty item, as in "1,,2" or a trailing comma, reaches parseNumber as "" and is
        // reported as not a number.
        const std::string_view item = trimmed(value.substr(0, comma));
        const std::optional<double> number = parseNumber(item);
        if (!number) {
            message(line,
                QStringLiteral("%1: \"%2\" is not a number (%3 holds %4)")
                    .arg(key, text(item), ChannelCatalogue::caption(m_channel), heldValues(kind)));
            return std::nullopt;
        }
        // "1.0" passes as 1. "2.5" fails the floor test, and "3" fails on a flag channel because
        // highest is 1 there.
        if (*number != std::floor(*number) || *number < 0 || *number > highest) {
            message(line,
                QStringLiteral("%1: %2 never occurs (%3 holds %4)")
                    .arg(key, text(item), ChannelCatalogue::caption(m_channel), heldValues(kind)));
            return std::nullopt;
        }
        list.push_back(*number);
        if (comma == std::string_view::npos)
            return list;
        value.remove_prefix(comma + 1);
    }
}

// Yellow bounds outside their red neighbours are dropped first, whatever their line order. Then
// every low/high pair is checked. A dropped bound is reset, so it takes no part in later pairs,
// and equal low and high bounds are allowed.
void Parser::checkBounds(Draft &draft)
{
    // The message is filed under the dropped bound's own line. finish later sorts it among the
    // parse messages.
    const auto drop = [&](Bound b, const QString &why) {
        message(draft.boundLine[b],
            QStringLiteral("%1 = %2 %3; ignored").arg(QLatin1StringView(BoundKeys[b])).arg(*draft.bounds[b]).arg(why));
        draft.bounds[b].reset();
    };
    const auto boundText = [&](Bound b) {
        return QStringLiteral("%1 = %2 (line %3)")
            .arg(QLatin1StringView(BoundKeys[b]))
            .arg(*draft.bounds[b])
            .arg(draft.boundLine[b]);
    };
    auto &bounds = draft.bounds;
    if (bounds[YellowLow] && bounds[RedLow] && *bounds[YellowLow] < *bounds[RedLow])
        drop(YellowLow, QStringLiteral("is below ") + boundText(RedLow));
    if (bounds[YellowHigh] && bounds[RedHigh] && *bounds[YellowHigh] > *bounds[RedHigh])
        drop(YellowHigh, QStringLiteral("is above ") + boundText(RedHigh));
    // A low bound above a high one: of the two, the later line is the one ignored.
    for (const Bound low : { YellowLow, RedLow }) {
        for (const Bound high : { YellowHigh, RedHigh }) {
            // Pairs are visited in the order YellowLow/YellowHigh, YellowLow/RedHigh,
            // RedLow/YellowHigh, RedLow/RedHigh.
            if (!bounds[low] || !bounds[high] || *bounds[low] <= *bounds[high])
                continue;
            if (draft.boundLine[low] > draft.boundLine[high])
                drop(low, QStringLiteral("is above ") + boundText(high));
            else
                drop(high, QStringLiteral("is below ") + boundText(low));
        }
    }
}

void Parser::finish()
{
    // Channels go into the result in channel index order, not in the order their sections appear
    // in the file.
    for (int channel = 0; channel < ChannelCount; ++channel) {
        Draft &draft = m_drafts[static_cast<std::size_t>(channel)];
        if (!draft.seen)
            continue;
        checkBounds(draft);
        ChannelLimits limits;
        limits.channel = channel;
        limits.redLow = draft.bounds[RedLow];
        limits.yellowLow = draft.bounds[YellowLow];
        limits.yellowHigh = draft.bounds[YellowHigh];
        limits.redHigh = draft.bounds[RedHigh];
        limits.yellowWhen = draft.yellowWhen.value_or(std::vector<double> {});
        limits.redWhen = draft.redWhen.value_or(std::vector<double> {});
        limits.persistence = draft.persistence;
        // A channel with no bound and no list left is omitted, so a section holding only
        // PERSISTENCE adds nothing.
        const bool limited = limits.redLow || limits.yellowLow || limits.yellowHigh || limits.redHigh
            || !limits.yellowWhen.empty() || !limits.redWhen.empty();
        if (limited)
            m_file.limits.channels.push_back(std::move(limits));
    }
    auto &messages = m_file.messages;
    // Stable, so several messages on one line keep the order they were found in.
    std::stable_sort(messages.begin(), messages.end(),
        [](const LimitsMessage &a, const LimitsMessage &b) { return a.line < b.line; });
    // For example, 130 messages become the 100 with the lowest lines plus a final line-0 "and 30
    // more problems". It is appended after sorting, so it comes last.
    if (messages.size() > MaxMessages) {
        const auto more = static_cast<int>(messages.size()) - MaxMessages;
        messages.resize(MaxMessages);
        messages.push_back(
            { 0, more == 1 ? QStringLiteral("and 1 more problem") : QStringLiteral("and %1 more problems").arg(more) });
    }
}

} // namespace

QString LimitsMessage::describe(const QString &fileName) const
{
    if (line <= 0)
        return QStringLiteral("%1: %2").arg(fileName, text);
    return QStringLiteral("%1, line %2: %3").arg(fileName).arg(line).arg(text);
}

LimitsFile parseLimits(QByteArrayView text)
{
    // A fresh Parser for every call, so no state carries over between files.
    return Parser().run(text);
}

LimitsFile readLimitsFile(const QString &path)
{
    // A failure yields no limits and carries its reason twice: in error and as a line-0 message.
    // Parse problems go only into messages.
    const auto failed = [](const QString &why) {
        LimitsFile file;
        file.error = why;
        file.messages.push_back({ 0, why });
        return file;
    };
    const QFileInfo info(path);
    if (!info.exists())
        return failed(QStringLiteral("the file does not exist"));
    if (!info.isFile())
        return failed(QStringLiteral("not a regular file"));
    if (info.size() > MaxLimitsFileBytes)
        return failed(QStringLiteral("the file is larger than %1 bytes").arg(MaxLimitsFileBytes));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return failed(QStringLiteral("cannot be read: %1").arg(file.errorString()));
    // The size may have changed since it was asked for: read one byte more than allowed to tell.
    const QByteArray bytes = file.read(MaxLimitsFileBytes + 1);
    if (bytes.size() > MaxLimitsFileBytes)
        return failed(QStringLiteral("the file is larger than %1 bytes").arg(MaxLimitsFileBytes));
    // Checked after the size, so a read error that still returned too many bytes is reported as
    // oversize.
    if (file.error() != QFileDevice::NoError)
        return failed(QStringLiteral("cannot be read: %1").arg(file.errorString()));
    return parseLimits(bytes);
}
