// What the station asks for turned into the forwarder's settings: byte counts, the default SIDS URL, a
// destination left out with the reason in the names of conf.ini or of the command line.

#include "app/forwardingsetup.h"

#include <QDateTime>
#include <QTest>

// Qt Test cases for parseByteCount, forwardingRequest and forwardingSetup, with no network or
// files involved.
class TestForwarding : public QObject
{
    Q_OBJECT

private slots:
    void byteCounts_data();
    void byteCounts();
    void settingsOfConfIni();
    void eachDestinationStandsAlone();
    void sharingValuesTheDbStores_data();
    void sharingValuesTheDbStores();
};

void TestForwarding::byteCounts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("bytes"); // -1: refused
    QTest::newRow("plain") << "65536" << qint64(65536);
    // Blanks around the number are trimmed and the unit is read without regard to case; K is 1024.
    QTest::newRow("K, lower case, blanks") << " 64k " << qint64(64 * 1024);
    // M multiplies by 2^20.
    QTest::newRow("M") << "512M" << (qint64(512) << 20);
    QTest::newRow("G") << "2G" << (qint64(2) << 30);
    // 4294967296 is 2^32, and 2^32 G is 2^62 bytes, the largest count accepted.
    QTest::newRow("largest G") << "4294967296G" << (qint64(1) << 62);
    // One G more than the largest count is refused, not wrapped or clipped.
    QTest::newRow("beyond it") << "4294967297G" << qint64(-1);
    QTest::newRow("negative") << "-1" << qint64(-1);
    // Only bare digits are a number: a sign, a fraction or a unit with no digits is refused.
    QTest::newRow("plus sign") << "+5" << qint64(-1);
    QTest::newRow("fraction") << "1.5G" << qint64(-1);
    QTest::newRow("unit alone") << "G" << qint64(-1);
    // K, M and G are the only units.
    QTest::newRow("T is no unit") << "1T" << qint64(-1);
    // A blank between the digits and the unit is refused, although blanks around the whole text
    // are not.
    QTest::newRow("blank inside") << "1 G" << qint64(-1);
}

void TestForwarding::byteCounts()
{
    QFETCH(QString, text);
    QFETCH(qint64, bytes);
    // value_or maps a refused text, an empty optional, to the -1 that the data column uses for it.
    QCOMPARE(parseByteCount(text).value_or(-1), bytes);
}

void TestForwarding::settingsOfConfIni()
{
    // The InfluxDB token comes from the environment, not from conf.ini.
    qputenv("INFLUX_TOKEN", "s3cret");
    const Configuration config = parseConfiguration("SHARE=YES\nNORAD_ID=99999\nCALLSIGN=dl0abc\nLATITUDE=49.5\n"
                                                    "LONGITUDE=-8.25\nINFLUX_URL=http://h:8086/api/v2/write?org=o&"
                                                    "bucket=B&precision=ns\nOUTBOX_LIMIT=256M\nSIDS_RATE=4\n"
                                                    "FORWARD_SINCE=2026-12-10T12:00:00\n");
    // conf.ini text is parsed, turned into a request, then into settings under the names conf.ini
    // uses, with "logs" as the forwarder's folder.
    const ForwardingSetup setup
        = forwardingSetup(forwardingRequest(config), QStringLiteral("logs"), ForwardingNames::Settings);
    // Unset before the checks, so the token compared below was copied into the settings during the
    // calls above.
    qunsetenv("INFLUX_TOKEN");
    // A complete and valid conf.ini gives no problems at all.
    QCOMPARE(setup.problems, QStringList());
    QCOMPARE(setup.settings.folder, QStringLiteral("logs"));
    // OUTBOX_LIMIT becomes the behind limit in bytes: 256M is 256 << 20.
    QCOMPARE(setup.settings.behindLimit, qint64(256) << 20);
    QVERIFY(setup.settings.sids);
    // No SIDS URL is given, so the default one is used.
    QCOMPARE(setup.settings.sids->url, QUrl(QString::fromLatin1(DefaultSidsUrl)));
    QCOMPARE(setup.settings.sids->noradId, 99999);
    // The callsign is kept as written, lower case included.
    QCOMPARE(setup.settings.sids->callsign, QStringLiteral("dl0abc"));
    QCOMPARE(setup.settings.sids->latitude, 49.5);
    QCOMPARE(setup.settings.sids->longitude, -8.25);
    QCOMPARE(setup.settings.sids->rate, 4);
    // A FORWARD_SINCE without a zone is read as UTC and kept as milliseconds since the epoch.
    QCOMPARE(setup.settings.forwardSince, QDateTime(QDate(2026, 12, 10), QTime(12, 0), Qt::UTC).toMSecsSinceEpoch());
    QVERIFY(setup.settings.influx);
    // The write URL keeps its whole query, '&' separators and parameter case intact.
    QCOMPARE(setup.settings.influx->writeUrl.query(), QStringLiteral("org=o&bucket=B&precision=ns"));
    QCOMPARE(setup.settings.influx->token, QByteArray("s3cret"));
    // An InfluxDB destination always comes with a line formatter.
    QVERIFY(setup.settings.influx->formatter);
}

void TestForwarding::eachDestinationStandsAlone()
{
    // Wrong sharing values leave InfluxDB on, and the reason names the key or the option.
    ForwardingRequest request;
    request.share = true;
    request.noradId = QStringLiteral("99999");
    request.callsign = QStringLiteral("X");
    request.latitude = QStringLiteral("49.5");
    request.influxUrl = QStringLiteral("http://127.0.0.1:8086/write?db=k");
    // 1000 bytes is below the 64K minimum, so the default limit is used and a problem is said.
    request.outboxLimit = QStringLiteral("1000");
    request.forwardSince = QStringLiteral("yesterday");
    ForwardingSetup setup = forwardingSetup(request, {}, ForwardingNames::Settings);
    // Sharing is off because LONGITUDE is missing, while the InfluxDB destination asked for beside
    // it stays on.
    QVERIFY(!setup.settings.sids);
    QVERIFY(setup.settings.influx);
    QCOMPARE(setup.settings.behindLimit, ForwarderSettings::DefaultBehindLimit);
    // Problems come in a fixed order: the outbox limit, then the forward time, then sharing.
    QCOMPARE(setup.problems,
        QStringList({ QStringLiteral("OUTBOX_LIMIT \"1000\" is not a number of bytes of 64K or more; 1G is used"),
            QStringLiteral("FORWARD_SINCE \"yesterday\" is not an ISO 8601 time such as 2026-12-10T12:00:00Z or a date "
                           "such as 2026-12-10"),
            QStringLiteral("Sharing with the SatNOGS DB is off: SHARE=YES needs LONGITUDE.") }));
    // The same request under command-line names gives the same reason in option names.
    setup = forwardingSetup(request, {}, ForwardingNames::CommandLine);
    QCOMPARE(
        setup.problems.last(), QStringLiteral("Sharing with the SatNOGS DB is off: --share-sids needs --longitude."));
    request.longitude = QStringLiteral("8.5");
    // With LONGITUDE now given, a rate of 0 is the only fault left and turns sharing off by
    // itself.
    request.sidsRate = QStringLiteral("0");
    setup = forwardingSetup(request, {}, ForwardingNames::Settings);
    QCOMPARE(setup.problems.last(),
        QStringLiteral("Sharing with the SatNOGS DB is off: SIDS_RATE \"0\" is not a number of posts a second from 1 "
                       "to 1000."));

    // Nothing asked: nothing forwarded, no problem.
    setup = forwardingSetup({}, {}, ForwardingNames::Settings);
    // An empty request gives no destination and no problem, so a station that asks for nothing is
    // not warned.
    QVERIFY(!setup.settings.sids && !setup.settings.influx && setup.problems.isEmpty());
}

void TestForwarding::sharingValuesTheDbStores_data()
{
    QTest::addColumn<QString>("callsign");
    QTest::addColumn<QString>("latitude");
    QTest::addColumn<QString>("longitude");
    QTest::addColumn<QString>("norad");
    QTest::addColumn<QString>("problem"); // empty: sharing is on
    // "DL0ABC-" is 7 characters and 38 X make 45, the most allowed.
    const QString call45 = QStringLiteral("DL0ABC-") + QString(38, u'X');
    // The bounds are inclusive: latitude -90, longitude 180 and NORAD 1 are all accepted.
    QTest::newRow("45 characters, the poles, the date line") << call45 << "-90"
                                                             << "180"
                                                             << "1"
                                                             << "";
    // '/', '-' and '_' are accepted in a callsign.
    QTest::newRow("portable, with a locator") << "DL0ABC/P-JN49_2"
                                              << "90"
                                              << "-180"
                                              << "99999"
                                              << "";
    // One character past call45 makes 46, one too many.
    QTest::newRow("46 characters") << call45 + u'X' << "0"
                                   << "0"
                                   << "1"
                                   << "has 46 characters; the SatNOGS DB keeps at most 45";
    QTest::newRow("blank inside") << "DL0 ABC"
                                  << "0"
                                  << "0"
                                  << "1"
                                  << "holds characters a callsign does not have";
    QTest::newRow("not ASCII") << "DL0ÄBC"
                               << "0"
                               << "0"
                               << "1"
                               << "holds characters a callsign does not have";
    // The message quotes the callsign with the escape byte written as \x1b, so a control character
    // cannot reach the log as is.
    QTest::newRow("control character") << "DL0\x1b[31m"
                                       << "0"
                                       << "0"
                                       << "1"
                                       << "\"DL0\\x1b[31m\" holds characters a callsign does not have";
    // A callsign of blanks only counts as missing, not as bad characters.
    QTest::newRow("blanks only") << "   "
                                 << "0"
                                 << "0"
                                 << "1"
                                 << "SHARE=YES needs CALLSIGN";
    // Just outside the bound is refused, so the range is checked exactly, not rounded.
    QTest::newRow("south of the pole") << "X"
                                       << "-90.0001"
                                       << "0"
                                       << "1"
                                       << "latitude -90.0001 is not within -90..90";
    QTest::newRow("east of the date line") << "X"
                                           << "0"
                                           << "180.5"
                                           << "1"
                                           << "longitude 180.5 is not within -180..180";
    // "nan" is refused as not a number even though it names a floating-point value.
    QTest::newRow("latitude not a number") << "X"
                                           << "nan"
                                           << "0"
                                           << "1"
                                           << "LATITUDE \"nan\" is not a number";
    QTest::newRow("NORAD 0") << "X"
                             << "0"
                             << "0"
                             << "0"
                             << "NORAD_ID \"0\" is not a positive whole number";
    // The last three rows give only part of the message, the part shared by every NORAD_ID fault.
    QTest::newRow("NORAD negative") << "X"
                                    << "0"
                                    << "0"
                                    << "-5"
                                    << "is not a positive whole number";
    QTest::newRow("NORAD fraction") << "X"
                                    << "0"
                                    << "0"
                                    << "1.5"
                                    << "is not a positive whole number";
}

void TestForwarding::sharingValuesTheDbStores()
{
    QFETCH(QString, callsign);
    QFETCH(QString, latitude);
    QFETCH(QString, longitude);
    QFETCH(QString, norad);
    QFETCH(QString, problem);
    ForwardingRequest request;
    request.share = true;
    request.callsign = callsign;
    request.latitude = latitude;
    request.longitude = longitude;
    request.noradId = norad;
    // Only the sharing values are set, so sharing is the only thing that can succeed or fail here.
    const ForwardingSetup setup = forwardingSetup(request, {}, ForwardingNames::Settings);
    if (problem.isEmpty()) {
        QCOMPARE(setup.problems, QStringList());
        QVERIFY(setup.settings.sids);
        // An accepted callsign reaches the settings unchanged.
        QCOMPARE(setup.settings.sids->callsign, callsign);
        return;
    }
    QVERIFY(!setup.settings.sids);
    // A faulty value turns sharing off with exactly one problem, not one per check.
    QCOMPARE(setup.problems.size(), 1);
    QVERIFY2(setup.problems[0].startsWith(QStringLiteral("Sharing with the SatNOGS DB is off: ")),
        qPrintable(setup.problems[0]));
    // Matched as a substring, so rows may give either the whole reason or just its end.
    QVERIFY2(setup.problems[0].contains(problem), qPrintable(setup.problems[0]));
}

QTEST_GUILESS_MAIN(TestForwarding)
#include "tst_forwarding.moc"
