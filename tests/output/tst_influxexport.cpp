// The line protocol export loaded into a real InfluxDB 1.x (Debian's influxd, started by the test):
// every record with a reception time is one point, whatever times, paths and stations the records
// share, and tag values come back as the records hold them.

#include "core/framedecoder.h"
#include "core/framelayout.h"
#include "core/receptiontime.h"
#include "output/timeexports.h"
#include "sources/satnogsreader.h"
#include "tests/support/channelframes.h"
#include "tests/support/influxserver.h"

#include <QBuffer>
#include <QRandomGenerator>
#include <QSet>
#include <QTest>

namespace {

QByteArray callsign(QByteArrayView text)
{
    QByteArray field = text.toByteArray().leftJustified(6, ' ', true);
    for (char &c : field)
        c = static_cast<char>(c << 1);
    return field;
}

QByteArray frameFrom(QByteArrayView source, std::uint32_t clock)
{
    QByteArray frame = ChannelFrames::frame(clock, { { 0, clock % 4096 }, { 60, clock % 4 } });
    ChannelFrames::setField(frame, FrameLayout::SequencePos, FrameLayout::SequenceWidth, clock % 256);
    frame.replace(FrameLayout::DestinationOffset, 6, callsign("CQ"));
    frame.replace(FrameLayout::SourceOffset, 6, callsign(source));
    return frame;
}

QString timeText(qint64 ms)
{
    return receptionTimeIsoText(ms).replace(u'T', u' ').chopped(1) + QStringLiteral(" UTC");
}

/** A tag value as InfluxDB should hold it: the store's text with U+FF3C for each backslash. */
QString storedTag(QString text)
{
    return text.replace(u'\\', QChar(0xFF3C));
}

} // namespace

class TestInfluxExport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void sameSecondAndBackslashes();
    void randomRecords();
    void satnogsExport();

private:
    /** Writes the store's export into a new database; the number of points written. */
    int load(const QString &db, const RecordStore &store);
    QSet<QString> tagValues(const QString &db, const QString &key);

    InfluxServer m_server;
};

void TestInfluxExport::initTestCase()
{
    QVERIFY2(!InfluxServer::program().isEmpty(), "influxd not found: install Debian's influxdb (scripts/deps.sh)");
    QVERIFY2(m_server.start(), "influxd did not answer /ping");
}

int TestInfluxExport::load(const QString &db, const RecordStore &store)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    const InfluxResult result = writeInfluxLines(buffer, store);
    if (!result.ok() || !m_server.createDatabase(db))
        return -1;
    const auto [status, body]
        = m_server.request("POST", QStringLiteral("/write?db=%1&precision=ns").arg(db), buffer.data());
    if (status != 204) {
        qWarning("write answered %d: %s", status, body.constData());
        return -1;
    }
    return result.written;
}

QSet<QString> TestInfluxExport::tagValues(const QString &db, const QString &key)
{
    const QJsonObject result = m_server.query(db, QStringLiteral("SHOW TAG VALUES WITH KEY = \"%1\"").arg(key));
    QSet<QString> values;
    for (const QJsonValue row : result[QStringLiteral("series")][0][QStringLiteral("values")].toArray())
        values << row[1].toString();
    if (result.contains(QStringLiteral("error")))
        values << QStringLiteral("query failed: ") + result[QStringLiteral("error")].toString();
    return values;
}

void TestInfluxExport::sameSecondAndBackslashes()
{
    Telemetry t;
    const qint64 start = parseReceptionTime(u"2026-12-12 10:00:00.000");
    // One station hearing three frames in each of 40 seconds, times to the whole second.
    std::uint32_t clock = 1000;
    for (int second = 0; second < 40; ++second) {
        for (int k = 0; k < 3; ++k) {
            decodeFrame(t, frameFrom("KORVX7", ++clock), timeText(start + second * 1000).left(19));
            t.store.setStation(t.store.recordCount(), u"Station_22");
        }
    }
    // Callsigns and stations with backslashes, at the same times as those above and each other.
    const std::pair<QByteArrayView, QStringView> odd[] = {
        { "AB\\", u"DL\\1" },
        { "AB\\", u"DL\\1" },
        { "AB\\", u"ends in \\" },
        { "\\", u"\\" },
        { "A\\B", u"" },
        { "K ,=7", u"a, b = c" },
        { "\"Q\"", u"\"quoted\"" },
    };
    for (const auto &[source, station] : odd) {
        decodeFrame(t, frameFrom(source, ++clock), timeText(start));
        t.store.setStation(t.store.recordCount(), station);
    }
    decodeFrame(t, frameFrom("KORVX7", ++clock), QString()); // no time: no point
    const RecordStore &store = t.store;

    const int written = load(QStringLiteral("same_second"), store);
    QCOMPARE(written, 127);
    QCOMPARE(m_server.countPoints(QStringLiteral("same_second")), 127);
    const QJsonObject station = m_server.query(QStringLiteral("same_second"),
        QStringLiteral("SELECT count(\"sequence\") FROM korvex7 WHERE station = 'Station_22'"));
    QCOMPARE(station[QStringLiteral("series")][0][QStringLiteral("values")][0][1].toInt(), 120);

    QSet<QString> paths;
    QSet<QString> stations;
    for (int row = 1; row <= store.recordCount(); ++row) {
        paths << storedTag(FrameLayout::unpaddedPathText(store.frame(row)));
        if (!store.station(row).isEmpty())
            stations << storedTag(store.station(row));
    }
    QCOMPARE(tagValues(QStringLiteral("same_second"), QStringLiteral("path")), paths);
    QCOMPARE(tagValues(QStringLiteral("same_second"), QStringLiteral("station")), stations);
    QVERIFY(paths.contains(QStringLiteral("AB\uFF3C -> CQ")));
    // The path as JSON Lines writes it finds the points: no padding in the tag.
    const QJsonObject byPath = m_server.query(QStringLiteral("same_second"),
        QStringLiteral("SELECT count(\"sequence\") FROM korvex7 WHERE path = 'KORVX7 -> CQ'"));
    QCOMPARE(byPath[QStringLiteral("series")][0][QStringLiteral("values")][0][1].toInt(), 120);
    QVERIFY(stations.contains(QStringLiteral("ends in \uFF3C")));
}

void TestInfluxExport::randomRecords()
{
    // Callsigns of any 7-bit characters, a few stations, and times that often coincide: times within
    // two days (one shard), many in the same millisecond.
    Telemetry t;
    QRandomGenerator random(1213);
    const QString stations[] = { QString(), QStringLiteral("Station_22"), QStringLiteral("x\\"),
        QStringLiteral("#1 = \"a\\b\""), QStringLiteral(" ") };
    const qint64 start = parseReceptionTime(u"2026-12-12 00:00:00.000");
    QByteArray source(6, ' ');
    for (int i = 0; i < 3000; ++i) {
        if (random.bounded(20) == 0) {
            for (char &c : source)
                c = static_cast<char>(random.bounded(128));
        }
        const qint64 ms = start + random.bounded(200) * qint64 { 600'000 } + random.bounded(3);
        decodeFrame(t, frameFrom(source, static_cast<std::uint32_t>(i)), timeText(ms));
        t.store.setStation(t.store.recordCount(), stations[random.bounded(5)]);
    }
    const int written = load(QStringLiteral("random_records"), t.store);
    QCOMPARE(written, 3000);
    QCOMPARE(m_server.countPoints(QStringLiteral("random_records")), 3000);
}

void TestInfluxExport::satnogsExport()
{
    // Today's export form, times to the whole second: three stations, one of them hearing three frames
    // in one second, and a frame several stations report (one reception: one record).
    QByteArray text = "timestamp|frame|observer\n";
    std::uint32_t clock = 5000;
    const auto line = [&text](int second, std::uint32_t frameClock, const char *station) {
        text += "2024-03-10 09:53:" + QByteArray::number(10 + second) + '|'
            + frameFrom("KORVX7", frameClock).toHex().toUpper() + "||" + station + '\n';
    };
    for (int second = 0; second < 20; ++second) {
        for (int k = 0; k < 3; ++k)
            line(second, ++clock, "Station_22");
        line(second, ++clock, "DL\\1");
        line(second, clock, "W1AW"); // the same reception reported again
        line(second, ++clock, "W1AW");
    }
    Telemetry t;
    QBuffer device(&text);
    device.open(QIODevice::ReadOnly);
    LoadReport report;
    const ReadResult read = readSatnogsDevice(device, t, report);
    QVERIFY2(read.ok(), qPrintable(read.error));
    QCOMPARE(t.store.recordCount(), 100);

    QCOMPARE(load(QStringLiteral("satnogs"), t.store), 100);
    QCOMPARE(m_server.countPoints(QStringLiteral("satnogs")), 100);
    QCOMPARE(tagValues(QStringLiteral("satnogs"), QStringLiteral("station")),
        (QSet<QString> { QStringLiteral("Station_22"), QStringLiteral("DL\uFF3C1"), QStringLiteral("W1AW") }));
}

QTEST_GUILESS_MAIN(TestInfluxExport)
#include "tst_influxexport.moc"
