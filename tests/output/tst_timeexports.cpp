// Pass list, JSON Lines and line protocol: a small fixture against expected files, read back by
// parsing (JSON with QJsonDocument, the line protocol with a small reader of its escapes) and checked
// against the store; the decimal point under a comma locale; failing devices.

#include "output/timeexports.h"
#include "tests/core/channelframes.h"

#include <QBuffer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <cmath>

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

QTEST_APPLESS_MAIN(TestTimeExports)
#include "tst_timeexports.moc"
