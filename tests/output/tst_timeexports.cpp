// Pass list, JSON Lines and line protocol: a small fixture against expected files, read back by
// parsing (JSON with QJsonDocument, the line protocol with a small reader of its escapes) and checked
// against the store; the decimal point under a comma locale; failing devices; and many random records,
// in random and in time order, against a plain value-by-value formatting, byte for byte.

#include "core/operatingmode.h"
#include "core/receptiontime.h"
#include "output/textwriting.h"
#include "output/timeexports.h"
#include "tests/support/channelframes.h"

#include <QBuffer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTest>

#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <string>
#include <tuple>

namespace {

// Pads the text with spaces, or cuts it, to exactly six bytes. Each byte is then shifted left by
// one bit, the form in which fixtureFrame stores callsigns. For example, "CQ" becomes 'C', 'Q' and
// four spaces, each value doubled.
QByteArray callsign(const char *text)
{
    QByteArray field(text);
    field = field.leftJustified(6, ' ', true);
    for (char &c : field)
        c = static_cast<char>(c << 1);
    return field;
}

/** Frame with a clock, mode, sequence, a few channel values and the path "SOURCE -> DEST". */
QByteArray fixtureFrame(std::uint32_t clock, int mode, const char *source, ChannelFrames::RawValues raws)
{
    // The frame starts from the channel helper's frame for the clock and raw values; later steps
    // overwrite single fields and bytes.
    QByteArray frame = ChannelFrames::frame(clock, raws);
    // Set to the low eight bits of the clock, so records 1 and 2, which reuse one frame, carry the
    // same value here.
    ChannelFrames::setField(frame, 193, 8, clock % 256);
    ChannelFrames::setField(frame, 241, 8, static_cast<std::uint32_t>(mode));
    // The first callsign goes at bytes 0..5 and the source at bytes 7..12. Byte 6 stays as the
    // channel helper wrote it.
    frame.replace(0, 6, callsign("CQ"));
    frame.replace(7, 6, callsign(source));
    return frame;
}

/** The fixture: two passes, a repeated frame, a record without a time, a mode without a name and a
 *  source callsign with a space, a comma and "=" in it. */
void loadFixture(Telemetry &t)
{
    // Frame a is decoded twice, 1.5 s apart, which gives the repeated frame with identical values
    // in records 1 and 2.
    const QByteArray a = fixtureFrame(86400, 9, "KORVX7", { { 0, 2000 }, { 4, 1000 }, { 60, 1 }, { 61, 1 } });
    decodeFrame(t, a, QStringLiteral("2026-12-12 10:00:00.000 UTC"));
    decodeFrame(t, a, QStringLiteral("2026-12-12 10:00:01.500 UTC"));
    // An empty time string leaves record 3 without a reception time. JSON writes null for it, and
    // the line protocol writer skips it.
    decodeFrame(t, fixtureFrame(86410, 7, "KORVX7", { { 10, 300 }, { 60, 3 } }), QString());
    // Mode 200 has no name, so JSON falls back to the text "200". This time string also lacks the
    // " UTC" suffix of the others.
    decodeFrame(t, fixtureFrame(90000, 200, "K ,=7", { { 0, 3000 }, { 45, 4095 }, { 77, 1 } }),
        QStringLiteral("2026-12-12 11:00:00.250"));
}

/** Records 5..7, after loadFixture: three frames in one millisecond from one station, named with a
 *  backslash, the third with a callsign that ends in a backslash. */
void loadSameTimeRecords(Telemetry &t)
{
    // All three records share one millisecond. Records 5 and 6 share both path and station, so the
    // line protocol writer ranks record 6 one nanosecond after record 5. Record 7 has its own path
    // and gets rank 0.
    const QString time = QStringLiteral("2026-12-12 11:00:05.000 UTC");
    decodeFrame(t, fixtureFrame(90005, 9, "KORVX7", { { 0, 2100 } }), time);
    decodeFrame(t, fixtureFrame(90005, 9, "KORVX7", { { 0, 2200 } }), time);
    decodeFrame(t, fixtureFrame(90005, 9, "AB\\", { { 0, 2300 } }), time);
    for (int row = 5; row <= 7; ++row)
        t.store.setStation(row, u"DL\\1 Station");
    // Records 1 and 2 share a station but lie 1.5 s apart, so neither gets a rank.
    t.store.setStation(1, u"Station_22");
    t.store.setStation(2, u"Station_22");
}

// Runs a writer against an in-memory buffer. A false return is turned into a fixed text, so a
// failed write cannot pass as partial output that happens to match.
QByteArray written(const std::function<bool(QIODevice &)> &write)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    if (!write(buffer))
        return "write failed";
    return buffer.data();
}

// Reads from the build's test data folder. A missing file gives an empty array, so the following
// comparison fails instead of the test crashing.
QByteArray expectedFile(const char *name)
{
    QFile file(QStringLiteral(KORVEX7_TEST_DATA "/") + QLatin1StringView(name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Each nonempty line is parsed on its own. A line that is not a JSON object is kept as a marked
// string entry, so array comparisons show it rather than silently dropping it.
QJsonArray parseJsonLines(const QByteArray &text)
{
    QJsonArray records;
    for (const QByteArray &line : text.split('\n')) {
        if (line.isEmpty())
            continue;
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
        if (error.error != QJsonParseError::NoError || !doc.isObject())
            records.append(QStringLiteral("unparsable: ") + QString::fromUtf8(line));
        else
            records.append(doc.object());
    }
    return records;
}

/** One line of line protocol, read back: measurement, tags and fields by their unescaped keys. */
struct InfluxPoint {
    QString measurement;
    QVariantMap tags;
    QVariantMap fields; ///< double, bool or QString
    qint64 timestamp = 0;
    bool operator==(const InfluxPoint &) const = default;
};

/** Splits at `separator` where it is neither escaped by "\" nor inside a quoted string. */
QStringList splitUnescaped(const QString &text, QChar separator)
{
    QStringList parts;
    QString part;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\\' && i + 1 < text.size()) {
            part += c;
            part += text[++i];
        } else if (c == u'"') {
            quoted = !quoted;
            part += c;
        } else if (c == separator && !quoted) {
            parts << part;
            part.clear();
        } else {
            part += c;
        }
    }
    parts << part;
    return parts;
}

// Drops each backslash and keeps the character after it. A lone backslash at the very end is kept
// as it is.
QString unescaped(const QString &text)
{
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i)
        out += text[i] == u'\\' && i + 1 < text.size() ? text[++i] : text[i];
    return out;
}

// A valid line has exactly three unescaped-space parts: the measurement with its tags, the fields,
// and the timestamp. Any other line becomes a point whose measurement quotes the line, so it never
// equals an expected point.
QList<InfluxPoint> parseInflux(const QByteArray &text)
{
    QList<InfluxPoint> points;
    for (const QByteArray &rawLine : text.split('\n')) {
        if (rawLine.isEmpty())
            continue;
        const QStringList parts = splitUnescaped(QString::fromUtf8(rawLine), u' ');
        InfluxPoint point;
        if (parts.size() != 3) {
            point.measurement = QStringLiteral("bad line: ") + QString::fromUtf8(rawLine);
            points << point;
            continue;
        }
        const QStringList head = splitUnescaped(parts[0], u',');
        point.measurement = unescaped(head[0]);
        for (qsizetype i = 1; i < head.size(); ++i) {
            const QStringList kv = splitUnescaped(head[i], u'=');
            point.tags[unescaped(kv[0])] = kv.size() == 2 ? unescaped(kv[1]) : QStringLiteral("bad tag");
        }
        for (const QString &field : splitUnescaped(parts[1], u',')) {
            const QStringList kv = splitUnescaped(field, u'=');
            // kv.value(1) gives an empty string for a field without "=", which then falls through
            // to the marker text below.
            const QString &v = kv.value(1);
            QVariant value;
            // Field types are told apart by their text: quoted string, trailing "i" for integer,
            // true/false, and a float that shows "." or "e". A whole number written without a
            // decimal point becomes a marker text, so it fails the comparison.
            if (v.startsWith(u'"'))
                value = v.mid(1, v.size() - 2);
            else if (v.endsWith(u'i'))
                value = v.chopped(1).toLongLong();
            else if (v == u"true" || v == u"false")
                value = v == u"true";
            else if (v.contains(u'.') || v.contains(u'e'))
                value = v.toDouble();
            else
                value = QStringLiteral("number without a decimal point: ") + v;
            point.fields[unescaped(kv[0])] = value;
        }
        point.timestamp = parts[2].toLongLong();
        points << point;
    }
    return points;
}

/**
 * The exports written the plain way, one value at a time from the record's values: the reference the
 * writers' table-driven formatting must match byte for byte.
 */
namespace Reference {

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
        } else {
            out += QString(c).toStdString();
        }
    }
    out += '"';
}

std::string influxEscaped(QStringView text, bool tagValue)
{
    std::string out;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u' ' || u == u',' || u == u'=') {
            out += '\\';
            out += static_cast<char>(u);
        } else if (tagValue && u == u'\\') {
            out += QString(QChar(0xFF3C)).toStdString();
        } else if (u < 0x20 || u == 0x7F) {
            out += '?';
        } else {
            out += QString(c).toStdString();
        }
    }
    return out;
}

/** The path of a record without the spaces that pad its callsigns. */
QString unpaddedPath(const RecordStore &store, int row)
{
    // The source occupies frame size minus 7 characters of pathText, clamped to 0..6, so a short
    // frame carries a shorter source. For example, a 10-byte frame gives 3. The destination starts
    // 4 characters later, after " -> ".
    const qsizetype sourceLength = std::clamp<qsizetype>(store.frame(row).size() - 7, 0, 6);
    const QString path = store.pathText(row);
    const auto trimmed = [](QString text) {
        while (text.endsWith(u' '))
            text.chop(1);
        return text;
    };
    return trimmed(path.left(sourceLength)) + QStringLiteral(" -> ") + trimmed(path.mid(sourceLength + 4));
}

// Rows are numbered from 1. Keys follow one fixed order. A missing time or an empty station
// becomes null, and an unnamed mode is written as its number in a string.
QByteArray jsonLines(const RecordStore &store)
{
    std::string out;
    for (int row = 1; row <= store.recordCount(); ++row) {
        const QString received = receptionTimeIsoText(store.receivedMs(row));
        out += "{\"received\":" + (received.isEmpty() ? std::string("null") : '"' + received.toStdString() + '"');
        out += ",\"mission_clock\":" + std::to_string(static_cast<long long>(store.missionClock(row)));
        out += ",\"sequence\":" + std::to_string(static_cast<long long>(store.sequence(row)));
        out += ",\"mode\":";
        appendJsonString(out, operatingModeName(store.opMode(row)).value_or(QString::number(store.opMode(row))));
        out += ",\"mode_code\":" + std::to_string(store.opMode(row));
        out += ",\"path\":";
        appendJsonString(out, unpaddedPath(store, row));
        out += ",\"station\":";
        if (const QString station = store.station(row); station.isEmpty())
            out += "null";
        else
            appendJsonString(out, station);
        out += ",\"channels\":{";
        const std::array<double, ChannelCount> values = store.values(row);
        for (int ch = 0; ch < ChannelCount; ++ch) {
            const double value = values[static_cast<std::size_t>(ch)];
            out += ch > 0 ? "," : "";
            appendJsonString(out, ChannelCatalogue::caption(ch));
            out += ':';
            switch (ChannelCatalogue::kind(ch)) {
            // An analog value that appendDecimal refuses (non-finite or out of range) becomes
            // null; JSON has no other way to show it.
            case ChannelKind::Analog:
                if (!textwriting::appendDecimal(out, value))
                    out += "null";
                break;
            case ChannelKind::Warning:
                out += '"' + ChannelCatalogue::valueText(ch, value).toStdString() + '"';
                break;
            case ChannelKind::Flag:
                out += value != 0 ? "true" : "false";
                break;
            }
        }
        out += "}}\n";
    }
    return QByteArray::fromStdString(out);
}

// Gives the expected bytes and fills in the written and skipped counts for comparison with the
// real writer.
QByteArray influxLines(const RecordStore &store, InfluxResult &result)
{
    // MaxMs keeps ms * 1 000 000 inside qint64. Records without a time, or outside ±MaxMs, are
    // skipped and counted.
    constexpr qint64 MaxMs = std::numeric_limits<qint64>::max() / 1'000'000;
    std::map<std::tuple<qint64, QString, QString>, qint64> earlier; // records by time, path and station
    std::string out;
    for (int row = 1; row <= store.recordCount(); ++row) {
        const qint64 ms = store.receivedMs(row);
        if (ms == NoReceptionTime || ms > MaxMs || ms < -MaxMs) {
            ++result.skipped;
            continue;
        }
        // Counts earlier records with the same millisecond, path and station. Points sharing a
        // series and a timestamp would replace each other in InfluxDB, so this count is added as
        // extra nanoseconds. For example, records 5 and 6 get …000000 and …000001.
        const qint64 rank = earlier[{ ms, unpaddedPath(store, row), store.station(row) }]++;
        out += "korvex7,path=" + influxEscaped(unpaddedPath(store, row), true);
        if (const QString station = store.station(row); !station.isEmpty())
            out += ",station=" + influxEscaped(station, true);
        out += " sequence=" + std::to_string(static_cast<long long>(store.sequence(row)));
        out += "i,mode=" + std::to_string(store.opMode(row));
        out += "i,mission_clock=" + std::to_string(static_cast<long long>(store.missionClock(row))) + 'i';
        const std::array<double, ChannelCount> values = store.values(row);
        for (int ch = 0; ch < ChannelCount; ++ch) {
            const double value = values[static_cast<std::size_t>(ch)];
            const ChannelKind kind = ChannelCatalogue::kind(ch);
            // Non-finite analog values are left off the line entirely, where JSON writes null, so
            // field counts can differ between lines.
            if (kind == ChannelKind::Analog && !std::isfinite(value))
                continue;
            out += ',' + influxEscaped(ChannelCatalogue::caption(ch), false) + '=';
            if (kind == ChannelKind::Analog)
                textwriting::appendDecimal(out, value);
            else if (kind == ChannelKind::Warning)
                out += '"' + ChannelCatalogue::valueText(ch, value).toStdString() + '"';
            else
                out += value != 0 ? "true" : "false";
        }
        // Milliseconds become nanoseconds, plus the rank from the map above.
        out += ' ' + std::to_string(ms * 1'000'000 + rank) + '\n';
        ++result.written;
    }
    return QByteArray::fromStdString(out);
}

} // namespace Reference

// Selects the time pattern for loadRandomRecords: Random draws each time on its own, while Rising
// and Falling step one running clock up or down.
enum class TimeOrder { Random, Rising, Falling };

/**
 * Records to check the writers against the reference: random frames (every field of all 78 channels
 * random), mostly whole, some cut short, some longer than 125 bytes, a few empty; callsigns of any
 * 7-bit characters (quotes, backslashes, control characters, spaces, commas, "=") shared by runs of
 * records and changing between them; stations, some with a backslash, on most records; times in
 * every form, missing, not a time, or beyond the nanosecond range; all behind records of an earlier
 * load. Enough of them to fill many write blocks. In time order, runs of up to 60 records share a
 * millisecond, with up to about 30 tag sets in one.
 */
void loadRandomRecords(Telemetry &t, int count, TimeOrder order = TimeOrder::Random)
{
    // Index 0 is empty, so about one record in five gets no station, giving null in JSON and no
    // station tag in the line protocol.
    const QString stations[] = { QString(), QStringLiteral("Station_22"), QStringLiteral("DL\\1"),
        QStringLiteral("ends in \\"), QStringLiteral("a, b = c") };
    qint64 orderedMs = qint64 { 1'700'000'000'000 };
    // A fixed seed makes every run produce the same records, so a failure can be reproduced.
    QRandomGenerator random(20261213);
    // The earlier load of 40 frames comes before the random records; clearing the store removes
    // its rows, so only the new records are written.
    for (int i = 0; i < 40; ++i)
        decodeFrame(t, QByteArray(125, static_cast<char>(i)), QStringLiteral("2026-12-12 10:00:00"));
    t.store.clear();

    QByteArray callsigns(13, '\0');
    for (int i = 0; i < count; ++i) {
        // Kinds 0..79 give full 125-byte frames, 80..87 give 1..124 bytes, and 88..96 give
        // 126..299 bytes. The rest are empty on every third record and full otherwise.
        const int kind = random.bounded(100);
        const qsizetype length = kind < 80 ? 125
            : kind < 88                    ? random.bounded(1, 125)
            : kind < 97                    ? random.bounded(126, 300)
            : i % 3 == 0                   ? 0
                                           : 125;
        QByteArray frame(length, Qt::Uninitialized);
        for (char &byte : frame)
            byte = static_cast<char>(random.bounded(256));
        if (i % 50 == 0) // all fields at their lowest and highest raw values
            frame.fill(static_cast<char>(i % 100 == 0 ? 0x00 : 0xFF));
        // In time order the callsigns change on about every second record instead of every eighth.
        // Many paths then share one millisecond, which exercises the ranks.
        if (random.bounded(order == TimeOrder::Random ? 8 : 2) == 0) {
            for (char &byte : callsigns)
                byte = static_cast<char>(random.bounded(256));
        }
        // The first 13 bytes, or the whole frame when it is shorter, take the current callsign
        // bytes.
        frame.replace(0, std::min<qsizetype>(13, frame.size()), callsigns.first(std::min<qsizetype>(13, frame.size())));

        // About one record in 30 moves the running clock by 1..4999 ms. The records in between
        // share a millisecond.
        if (random.bounded(30) == 0)
            orderedMs += (order == TimeOrder::Falling ? -1 : 1) * random.bounded(1, 5000);
        const qint64 ms = order != TimeOrder::Random
            ? orderedMs
            : qint64 { 1'600'000'000'000 } + random.bounded(400'000'000) * qint64 { 1000 } + random.bounded(1000);
        // The ISO text, with 'T' turned into a space and its last character dropped, is the base
        // for the time forms below.
        const QString full = receptionTimeIsoText(ms).replace(u'T', u' ').chopped(1);
        const int form = random.bounded(20);
        // 12 of 20 forms give the full time with " UTC", and 2 give it without milliseconds in
        // random order only. 2 are empty, and the last 4 are an unreadable or extreme text.
        const QString received = form < 12 ? full + QStringLiteral(" UTC")
            : form < 14                    ? (order == TimeOrder::Random ? full.left(19) : full) // keeps the order
            : form < 16                    ? QString()
            : form < 17                    ? QStringLiteral("not a time")
            : form < 18                    ? QStringLiteral("1500-03-01 12:00:00.000 UTC")
            : form < 19                    ? QStringLiteral("2300-03-01 12:00:00")
                                           : QStringLiteral("0000-01-01 00:00:00.999");
        decodeFrame(t, frame, received);
        // The station is set on the record just decoded, which is always the last row.
        t.store.setStation(t.store.recordCount(), stations[random.bounded(5)]);
    }
}

/** Where two texts first differ, by line, for a readable failure. */
QString firstDifference(const QByteArray &actual, const QByteArray &expected)
{
    const QList<QByteArray> a = actual.split('\n');
    const QList<QByteArray> e = expected.split('\n');
    for (qsizetype i = 0; i < std::max(a.size(), e.size()); ++i) {
        if (a.value(i) != e.value(i))
            return QStringLiteral("line %1:\n  written   %2\n  reference %3")
                .arg(i + 1)
                .arg(QString::fromUtf8(a.value(i)), QString::fromUtf8(e.value(i)));
    }
    return {};
}

/** Takes the first `limit` bytes, then fails every write. */
class FillingDevice final : public QIODevice
{
public:
    explicit FillingDevice(qint64 limit)
        : m_limit(limit)
    {
        // The device is opened at construction, because QIODevice only passes writes to writeData
        // on an open device.
        open(QIODevice::WriteOnly);
    }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *, qint64 length) override
    {
        if (m_taken + length > m_limit)
            return -1;
        m_taken += length;
        return length;
    }

private:
    qint64 m_limit;
    qint64 m_taken = 0;
};
} // namespace

class TestTimeExports : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void decimals_data();
    void decimals();
    void passListMatchesExpectedFile();
    void jsonLinesMatchExpectedFileAndStore();
    void influxMatchesExpectedFileAndStore();
    void failingDevice();
    void matchReferenceOnRandomRecords_data();
    void matchReferenceOnRandomRecords();
};

void TestTimeExports::initTestCase()
{
    // Exports must not follow the locale: run everything under one with a decimal comma.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
}

// Rows pin the format. Values are rounded to seven significant digits (19.079893… becomes
// 19.07989), and whole values keep ".0". Large and small magnitudes switch to exponent form with
// at least two exponent digits. Values beyond single precision, NaN and infinity are rejected.
void TestTimeExports::decimals_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("whole") << 1.0 << "1.0";
    QTest::newRow("zero") << 0.0 << "0.0";
    QTest::newRow("negative zero") << -0.0 << "0.0";
    QTest::newRow("fraction") << -0.25 << "-0.25";
    QTest::newRow("binary noise rounded away") << 0.1 + 0.2 << "0.3";
    QTest::newRow("seven significant digits") << 19.079893979553198 << "19.07989";
    QTest::newRow("rounding carries into the whole part") << 9.99999996 << "10.0";
    QTest::newRow("small") << -0.000123456789 << "-0.0001234568";
    QTest::newRow("large whole") << 1234567.4 << "1234567.0";
    QTest::newRow("scientific above") << 1e21 << "1.0e+21";
    QTest::newRow("scientific below") << 1.5e-5 << "1.5e-05";
    QTest::newRow("beyond single precision") << 1e300 << "";
    QTest::newRow("nan") << std::nan("") << "";
    QTest::newRow("infinity") << HUGE_VAL << "";
}

void TestTimeExports::decimals()
{
    QFETCH(double, value);
    QFETCH(QString, text);
    std::string out;
    // appendDecimal returns true exactly when it wrote text, so an empty expected text means a
    // rejected value with nothing appended.
    QCOMPARE(textwriting::appendDecimal(out, value), !text.isEmpty());
    QCOMPARE(QString::fromStdString(out), text);
}

void TestTimeExports::passListMatchesExpectedFile()
{
    Telemetry t;
    loadFixture(t);
    const std::vector<Pass> passes = findPasses(t.store);
    const QByteArray text = written([&](QIODevice &d) { return writePassList(d, passes); });
    QCOMPARE(text, expectedFile("timeexports.passes.csv"));
    QCOMPARE(text.split('\n').at(1), QByteArray("1;2026-12-12 10:00:00;2026-12-12 10:00:01;2;1\r"));
}

void TestTimeExports::jsonLinesMatchExpectedFileAndStore()
{
    Telemetry t;
    loadFixture(t);
    loadSameTimeRecords(t);
    const QByteArray text = written([&](QIODevice &d) { return writeJsonLines(d, t.store); });
    const QJsonArray records = parseJsonLines(text);
    // Both texts are compared as parsed objects, so key order and number spelling do not decide
    // the result.
    QCOMPARE(records, parseJsonLines(expectedFile("timeexports.jsonl")));
    QCOMPARE(records.size(), 7);

    const RecordStore &store = t.store;
    for (int row = 1; row <= 7; ++row) {
        const QJsonObject r = records[row - 1].toObject();
        if (store.receivedMs(row) == NoReceptionTime)
            QVERIFY(r.value(u"received").isNull());
        else
            QCOMPARE(QDateTime::fromString(r.value(u"received").toString(), Qt::ISODateWithMs).toMSecsSinceEpoch(),
                store.receivedMs(row));
        QCOMPARE(r.value(u"mission_clock").toDouble(), store.missionClock(row));
        QCOMPARE(r.value(u"sequence").toDouble(), store.sequence(row));
        QVERIFY(r.value(u"mode").isString());
        QCOMPARE(r.value(u"mode_code").toInt(-1), store.opMode(row));
        // A null value reads as an empty string, so this check holds whether or not a station is
        // set. The next line then ties null to an empty station.
        QCOMPARE(r.value(u"station").toString(), store.station(row));
        QCOMPARE(r.value(u"station").isNull(), store.station(row).isEmpty());
        const QJsonObject channels = r.value(u"channels").toObject();
        QCOMPARE(channels.size(), ChannelCount);
        for (int ch = 0; ch < ChannelCount; ++ch) {
            const QJsonValue v = channels.value(ChannelCatalogue::caption(ch));
            switch (ChannelCatalogue::kind(ch)) {
            case ChannelKind::Analog:
                // The tolerance is relative: seven significant digits keep the written value
                // within about one part in a million.
                QVERIFY(std::abs(v.toDouble() - store.value(row, ch)) <= 1e-6 * std::abs(store.value(row, ch)));
                break;
            case ChannelKind::Warning:
                QCOMPARE(v.toString(), ChannelCatalogue::valueText(ch, store.value(row, ch)));
                break;
            case ChannelKind::Flag:
                QCOMPARE(v.toBool(), store.value(row, ch) != 0);
                break;
            }
        }
    }
    QCOMPARE(records[0][u"mode"].toString(), QStringLiteral("NOMINAL"));
    QCOMPARE(records[3][u"mode"].toString(), QStringLiteral("200"));
    QCOMPARE(records[0][u"path"].toString(), QStringLiteral("KORVX7 -> CQ"));
    QCOMPARE(records[3][u"path"].toString(), QStringLiteral("K ,=7 -> CQ"));
    QCOMPARE(records[6][u"path"].toString(), QStringLiteral("AB\\ -> CQ"));
    QCOMPARE(records[6][u"station"].toString(), QStringLiteral("DL\\1 Station"));
    QCOMPARE(records[0][u"channels"][u"Battery_Warning"].toString(), QStringLiteral("LOW"));
    QCOMPARE(records[3][u"channels"][u"MTS_VBUS"].toBool(), true);
    // Whole numbers keep their decimal point, and no value is written with a comma.
    QVERIFY(text.contains("\"p3V3\":3.3"));
    QVERIFY(!text.contains(",0,"));
}

void TestTimeExports::influxMatchesExpectedFileAndStore()
{
    Telemetry t;
    loadFixture(t);
    loadSameTimeRecords(t);
    InfluxResult result;
    const QByteArray text = written([&](QIODevice &d) {
        result = writeInfluxLines(d, t.store);
        return result.ok();
    });
    QCOMPARE(result.written, 6);
    QCOMPARE(result.skipped, 1);
    const QList<InfluxPoint> points = parseInflux(text);
    QCOMPARE(points, parseInflux(expectedFile("timeexports.influx")));
    QCOMPARE(points.size(), 6);

    const RecordStore &store = t.store;
    const int rows[] = { 1, 2, 4, 5, 6, 7 }; // record 3 has no time
    const int ranks[] = { 0, 0, 0, 0, 1, 0 }; // record 7 has a path of its own
    // The expected tags apply the same backslash replacement as the writer, U+FF3C in place of
    // "\".
    const QString fullwidthBackslash(QChar(0xFF3C));
    for (int k = 0; k < 6; ++k) {
        const InfluxPoint &p = points[k];
        const int row = rows[k];
        QCOMPARE(p.measurement, QStringLiteral("korvex7"));
        QVariantMap tags { { QStringLiteral("path"),
            Reference::unpaddedPath(store, row).replace(u'\\', fullwidthBackslash) } };
        if (!store.station(row).isEmpty())
            tags[QStringLiteral("station")] = QString(store.station(row)).replace(u'\\', fullwidthBackslash);
        QCOMPARE(p.tags, tags);
        QCOMPARE(p.timestamp, store.receivedMs(row) * 1'000'000 + ranks[k]);
        // The three integer fields plus one per channel; the fixture has no non-finite analog
        // values, so no channel is left out.
        QCOMPARE(p.fields.size(), ChannelCount + 3);
        QCOMPARE(p.fields.value(QStringLiteral("sequence")), QVariant(qint64(store.sequence(row))));
        QCOMPARE(p.fields.value(QStringLiteral("mode")), QVariant(qint64(store.opMode(row))));
        QCOMPARE(p.fields.value(QStringLiteral("mission_clock")), QVariant(qint64(store.missionClock(row))));
        for (int ch = 0; ch < ChannelCount; ++ch) {
            const QVariant v = p.fields.value(ChannelCatalogue::caption(ch));
            switch (ChannelCatalogue::kind(ch)) {
            case ChannelKind::Analog:
                QCOMPARE(v.typeId(), QMetaType::Double);
                QVERIFY(std::abs(v.toDouble() - store.value(row, ch)) <= 1e-6 * std::abs(store.value(row, ch)));
                break;
            case ChannelKind::Warning:
                QCOMPARE(v.toString(), ChannelCatalogue::valueText(ch, store.value(row, ch)));
                break;
            case ChannelKind::Flag:
                QCOMPARE(v.typeId(), QMetaType::Bool);
                QCOMPARE(v.toBool(), store.value(row, ch) != 0);
                break;
            }
        }
    }
    // The path as JSON Lines names it, without the callsigns' padding.
    QVERIFY(text.contains("korvex7,path=K\\ \\,\\=7\\ ->\\ CQ sequence="));
    // No backslash that InfluxDB would keep, or read as escaping the separator after a tag.
    QVERIFY(text.contains("korvex7,path=AB\xEF\xBC\xBC\\ ->\\ CQ,station=DL\xEF\xBC\xBC"
                          "1\\ Station "));
}

void TestTimeExports::failingDevice()
{
    Telemetry t;
    loadFixture(t);
    QBuffer closed; // never opened: every write fails
    QVERIFY(!writePassList(closed, findPasses(t.store)));
    QVERIFY(!writeJsonLines(closed, t.store));
    QVERIFY(!writeInfluxLines(closed, t.store).ok());
}

void TestTimeExports::matchReferenceOnRandomRecords_data()
{
    QTest::addColumn<TimeOrder>("order");
    QTest::newRow("random times") << TimeOrder::Random;
    QTest::newRow("rising times") << TimeOrder::Rising;
    QTest::newRow("falling times") << TimeOrder::Falling;
}

void TestTimeExports::matchReferenceOnRandomRecords()
{
    QFETCH(TimeOrder, order);
    Telemetry t;
    // 4000 records give output well beyond one write block. With the skipped records this also
    // satisfies the count bounds checked below.
    loadRandomRecords(t, 4000, order);
    const RecordStore &store = t.store;

    const QByteArray json = written([&](QIODevice &d) { return writeJsonLines(d, store); });
    const QByteArray jsonReference = Reference::jsonLines(store);
    QVERIFY2(json == jsonReference, qPrintable(firstDifference(json, jsonReference)));
    QVERIFY(json.size() > 2'000'000); // many write blocks

    InfluxResult result;
    const QByteArray influx = written([&](QIODevice &d) {
        result = writeInfluxLines(d, store);
        return result.ok();
    });
    InfluxResult expected;
    const QByteArray influxReference = Reference::influxLines(store, expected);
    QVERIFY2(influx == influxReference, qPrintable(firstDifference(influx, influxReference)));
    QCOMPARE(result.written, expected.written);
    QCOMPARE(result.skipped, expected.skipped);
    // The bounds make sure both the skipping and the writing paths ran on a large scale.
    QVERIFY(expected.skipped > 800 && expected.written > 2000);
    if (order != TimeOrder::Random) { // many records share their time and tags: ranks were added
        qsizetype ranked = 0;
        for (const QByteArray &line : influxReference.split('\n'))
            ranked += !line.isEmpty() && line.sliced(line.lastIndexOf(' ') + 1).toLongLong() % 1'000'000 != 0;
        QVERIFY2(ranked > 200, qPrintable(QString::number(ranked)));
    }

    // A device that fills up part way: the failure is reported, not a partial file as a success.
    FillingDevice jsonFull(1'000'000);
    QVERIFY(!writeJsonLines(jsonFull, store));
    FillingDevice influxFull(1'000'000);
    QVERIFY(!writeInfluxLines(influxFull, store).ok());
}

QTEST_APPLESS_MAIN(TestTimeExports)
#include "tst_timeexports.moc"
