// Pass list, JSON Lines and line protocol: a small fixture against expected files, read back by
// parsing (JSON with QJsonDocument, the line protocol with a small reader of its escapes) and checked
// against the store; the decimal point under a comma locale; failing devices; and many random records
// against a plain value-by-value formatting, byte for byte.

#include "core/operatingmode.h"
#include "core/receptiontime.h"
#include "output/timeexports.h"
#include "tests/core/channelframes.h"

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
#include <string>

namespace {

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
    QByteArray frame = ChannelFrames::frame(clock, raws);
    ChannelFrames::setField(frame, 193, 8, clock % 256);
    ChannelFrames::setField(frame, 241, 8, static_cast<std::uint32_t>(mode));
    frame.replace(0, 6, callsign("CQ"));
    frame.replace(7, 6, callsign(source));
    return frame;
}

/** The fixture: two passes, a repeated frame, a record without a time, a mode without a name and a
 *  source callsign with a space, a comma and "=" in it. */
void loadFixture(Telemetry &t)
{
    const QByteArray a = fixtureFrame(86400, 9, "KORVX7", { { 0, 2000 }, { 4, 1000 }, { 60, 1 }, { 61, 1 } });
    decodeFrame(t, a, QStringLiteral("2026-12-12 10:00:00.000 UTC"));
    decodeFrame(t, a, QStringLiteral("2026-12-12 10:00:01.500 UTC"));
    decodeFrame(t, fixtureFrame(86410, 7, "KORVX7", { { 10, 300 }, { 60, 3 } }), QString());
    decodeFrame(t, fixtureFrame(90000, 200, "K ,=7", { { 0, 3000 }, { 45, 4095 }, { 77, 1 } }),
        QStringLiteral("2026-12-12 11:00:00.250"));
}

QByteArray written(const std::function<bool(QIODevice &)> &write)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    if (!write(buffer))
        return "write failed";
    return buffer.data();
}

QByteArray expectedFile(const char *name)
{
    QFile file(QStringLiteral(KORVEX7_TEST_DATA "/") + QLatin1StringView(name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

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

QString unescaped(const QString &text)
{
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i)
        out += text[i] == u'\\' && i + 1 < text.size() ? text[++i] : text[i];
    return out;
}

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
            const QString &v = kv.value(1);
            QVariant value;
            if (v.startsWith(u'"'))
                value = v.mid(1, v.size() - 2);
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
        if (u == u' ' || u == u',' || u == u'=' || (tagValue && u == u'\\')) {
            out += '\\';
            out += static_cast<char>(u);
        } else if (u < 0x20 || u == 0x7F) {
            out += '?';
        } else {
            out += QString(c).toStdString();
        }
    }
    return out;
}

QByteArray jsonLines(const RecordStore &store)
{
    std::string out;
    for (int row = 1; row <= store.recordCount(); ++row) {
        const QString received = receptionTimeIsoText(store.receivedMs(row));
        out += "{\"received\":" + (received.isEmpty() ? std::string("null") : '"' + received.toStdString() + '"');
        out += ",\"mission_clock\":" + std::to_string(static_cast<long long>(store.missionClock(row)));
        out += ",\"sequence\":" + std::to_string(static_cast<long long>(store.sequence(row)));
        out += ",\"mode\":";
        if (const auto name = operatingModeName(store.opMode(row)))
            appendJsonString(out, *name);
        else
            out += std::to_string(store.opMode(row));
        out += ",\"path\":";
        appendJsonString(out, store.pathText(row));
        out += ",\"channels\":{";
        const std::array<double, ChannelCount> values = store.values(row);
        for (int ch = 0; ch < ChannelCount; ++ch) {
            const double value = values[static_cast<std::size_t>(ch)];
            out += ch > 0 ? "," : "";
            appendJsonString(out, ChannelCatalogue::caption(ch));
            out += ':';
            switch (ChannelCatalogue::kind(ch)) {
            case ChannelKind::Analog:
                if (!appendDecimal(out, value))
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

QByteArray influxLines(const RecordStore &store, InfluxResult &result)
{
    constexpr qint64 MaxMs = std::numeric_limits<qint64>::max() / 1'000'000;
    std::string out;
    for (int row = 1; row <= store.recordCount(); ++row) {
        const qint64 ms = store.receivedMs(row);
        if (ms == NoReceptionTime || ms > MaxMs || ms < -MaxMs) {
            ++result.skipped;
            continue;
        }
        out += "korvex7";
        if (const QString path = store.pathText(row); !path.isEmpty())
            out += ",path=" + influxEscaped(path, true);
        out += ' ';
        const std::array<double, ChannelCount> values = store.values(row);
        bool first = true;
        for (int ch = 0; ch < ChannelCount; ++ch) {
            const double value = values[static_cast<std::size_t>(ch)];
            const ChannelKind kind = ChannelCatalogue::kind(ch);
            if (kind == ChannelKind::Analog && !std::isfinite(value))
                continue;
            out += first ? "" : ",";
            first = false;
            out += influxEscaped(ChannelCatalogue::caption(ch), false) + '=';
            if (kind == ChannelKind::Analog)
                appendDecimal(out, value);
            else if (kind == ChannelKind::Warning)
                out += '"' + ChannelCatalogue::valueText(ch, value).toStdString() + '"';
            else
                out += value != 0 ? "true" : "false";
        }
        out += ' ' + std::to_string(ms * 1'000'000) + '\n';
        ++result.written;
    }
    result.ok = true;
    return QByteArray::fromStdString(out);
}

} // namespace Reference

/**
 * Records to check the writers against the reference: random frames (every field of all 78 channels
 * random), mostly whole, some cut short, some longer than 125 bytes, a few empty; callsigns of any
 * 7-bit characters (quotes, backslashes, control characters, spaces, commas, "=") shared by runs of
 * records and changing between them; times in every form, missing, not a time, or beyond the
 * nanosecond range; all behind records of an earlier load. Enough of them to fill many write blocks.
 */
void loadRandomRecords(Telemetry &t, int count)
{
    QRandomGenerator random(20261213);
    for (int i = 0; i < 40; ++i)
        decodeFrame(t, QByteArray(125, static_cast<char>(i)), QStringLiteral("2026-12-12 10:00:00"));
    t.store.clear();

    QByteArray callsigns(13, '\0');
    for (int i = 0; i < count; ++i) {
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
        if (random.bounded(8) == 0) {
            for (char &byte : callsigns)
                byte = static_cast<char>(random.bounded(256));
        }
        frame.replace(0, std::min<qsizetype>(13, frame.size()), callsigns.first(std::min<qsizetype>(13, frame.size())));

        const qint64 ms
            = qint64 { 1'600'000'000'000 } + random.bounded(400'000'000) * qint64 { 1000 } + random.bounded(1000);
        const QString full = receptionTimeIsoText(ms).replace(u'T', u' ').chopped(1);
        const int form = random.bounded(20);
        const QString received = form < 12 ? full + QStringLiteral(" UTC")
            : form < 14                    ? full.left(19)
            : form < 16                    ? QString()
            : form < 17                    ? QStringLiteral("not a time")
            : form < 18                    ? QStringLiteral("1500-03-01 12:00:00.000 UTC")
            : form < 19                    ? QStringLiteral("2300-03-01 12:00:00")
                                           : QStringLiteral("0000-01-01 00:00:00.999");
        decodeFrame(t, frame, received);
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
    void matchReferenceOnRandomRecords();
};

void TestTimeExports::initTestCase()
{
    // Exports must not follow the locale: run everything under one with a decimal comma.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
}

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
    QCOMPARE(appendDecimal(out, value), !text.isEmpty());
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
    const QByteArray text = written([&](QIODevice &d) { return writeJsonLines(d, t.store); });
    const QJsonArray records = parseJsonLines(text);
    QCOMPARE(records, parseJsonLines(expectedFile("timeexports.jsonl")));
    QCOMPARE(records.size(), 4);

    const RecordStore &store = t.store;
    for (int row = 1; row <= 4; ++row) {
        const QJsonObject r = records[row - 1].toObject();
        if (store.receivedMs(row) == NoReceptionTime)
            QVERIFY(r.value(u"received").isNull());
        else
            QCOMPARE(QDateTime::fromString(r.value(u"received").toString(), Qt::ISODateWithMs).toMSecsSinceEpoch(),
                store.receivedMs(row));
        QCOMPARE(r.value(u"mission_clock").toDouble(), store.missionClock(row));
        QCOMPARE(r.value(u"sequence").toDouble(), store.sequence(row));
        QCOMPARE(r.value(u"path").toString(), store.pathText(row));
        const QJsonObject channels = r.value(u"channels").toObject();
        QCOMPARE(channels.size(), ChannelCount);
        for (int ch = 0; ch < ChannelCount; ++ch) {
            const QJsonValue v = channels.value(ChannelCatalogue::caption(ch));
            switch (ChannelCatalogue::kind(ch)) {
            case ChannelKind::Analog:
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
    QCOMPARE(records[3][u"mode"].toInt(), 200);
    QCOMPARE(records[3][u"path"].toString(), QStringLiteral("K ,=7  -> CQ    "));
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
    InfluxResult result;
    const QByteArray text = written([&](QIODevice &d) {
        result = writeInfluxLines(d, t.store);
        return result.ok;
    });
    QCOMPARE(result.written, 3);
    QCOMPARE(result.skipped, 1);
    const QList<InfluxPoint> points = parseInflux(text);
    QCOMPARE(points, parseInflux(expectedFile("timeexports.influx")));
    QCOMPARE(points.size(), 3);

    const RecordStore &store = t.store;
    const int rows[] = { 1, 2, 4 }; // record 3 has no time
    for (int k = 0; k < 3; ++k) {
        const InfluxPoint &p = points[k];
        const int row = rows[k];
        QCOMPARE(p.measurement, QStringLiteral("korvex7"));
        QCOMPARE(p.tags, (QVariantMap { { QStringLiteral("path"), store.pathText(row) } }));
        QCOMPARE(p.timestamp, store.receivedMs(row) * 1'000'000);
        QCOMPARE(p.fields.size(), ChannelCount);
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
    QVERIFY(text.contains("korvex7,path=K\\ \\,\\=7\\ \\ ->\\ CQ\\ \\ \\ \\  Battery\\ #1\\ Temp="));
}

void TestTimeExports::failingDevice()
{
    Telemetry t;
    loadFixture(t);
    QBuffer closed; // never opened: every write fails
    QVERIFY(!writePassList(closed, findPasses(t.store)));
    QVERIFY(!writeJsonLines(closed, t.store));
    QVERIFY(!writeInfluxLines(closed, t.store).ok);
}

void TestTimeExports::matchReferenceOnRandomRecords()
{
    Telemetry t;
    loadRandomRecords(t, 4000);
    const RecordStore &store = t.store;

    const QByteArray json = written([&](QIODevice &d) { return writeJsonLines(d, store); });
    const QByteArray jsonReference = Reference::jsonLines(store);
    QVERIFY2(json == jsonReference, qPrintable(firstDifference(json, jsonReference)));
    QVERIFY(json.size() > 2'000'000); // many write blocks

    InfluxResult result;
    const QByteArray influx = written([&](QIODevice &d) {
        result = writeInfluxLines(d, store);
        return result.ok;
    });
    InfluxResult expected;
    const QByteArray influxReference = Reference::influxLines(store, expected);
    QVERIFY2(influx == influxReference, qPrintable(firstDifference(influx, influxReference)));
    QCOMPARE(result.written, expected.written);
    QCOMPARE(result.skipped, expected.skipped);
    QVERIFY(expected.skipped > 800 && expected.written > 2000);

    // A device that fills up part way: the failure is reported, not a partial file as a success.
    FillingDevice jsonFull(1'000'000);
    QVERIFY(!writeJsonLines(jsonFull, store));
    FillingDevice influxFull(1'000'000);
    QVERIFY(!writeInfluxLines(influxFull, store).ok);
}

QTEST_APPLESS_MAIN(TestTimeExports)
#include "tst_timeexports.moc"
