/*
 * Qt Test cases for parsing a key=value configuration and for reading it from disk. parse_data
 * feeds raw bytes to parseConfiguration and compares the result with describe(), which prints only
 * the settings the file changed, in a fixed order, so an empty expected string means all defaults.
 * The other tests cover readConfigurationAt, which takes a file path, and readConfigurationFile,
 * which takes a folder and reads its conf.ini. A missing file gives the defaults and no error. A
 * file that is unreadable, not a regular file or too large gives an error naming the path and
 * leaves the defaults. Kept fuzz inputs must parse.
 */
#include "settings/configuration.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

class TestConfiguration : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void serverTextFollowsLinesMetSoFar();
    void readsFile();
    void missingFileSetsNothing();
    void unreadableFileIsReported_data();
    void unreadableFileIsReported();
    void onlyRegularFilesUpToOneMiB_data();
    void onlyRegularFilesUpToOneMiB();
    void keptFuzzInputs();
};

// One line per configuration: only what the file set, in a fixed order.
static QString describe(const Configuration &config)
{
    QStringList parts;
    if (config.imageFolder)
        parts << QStringLiteral("image=") + *config.imageFolder;
    if (config.logFolder)
        parts << QStringLiteral("log=") + *config.logFolder;
    if (config.host)
        parts << QStringLiteral("host=") + *config.host;
    if (config.port)
        parts << QStringLiteral("port=%1").arg(*config.port);
    // The screenshot setting is shown by default, so only the non-default false state is printed.
    if (!config.screenshotShown)
        parts << QStringLiteral("no-screenshot");
    if (config.serverText)
        parts << QStringLiteral("text=") + *config.serverText;
    if (config.passGapMs)
        parts << QStringLiteral("gap=%1ms").arg(*config.passGapMs);
    if (config.clockToleranceMs)
        parts << QStringLiteral("clock=%1ms").arg(*config.clockToleranceMs);
    if (config.reconnect)
        parts << QStringLiteral("reconnect");
    if (config.share)
        parts << QStringLiteral("share");
    // The pair holds references to the optional fields, so the loop reads the configuration's own
    // values; each label is printed only when its value is set.
    const std::pair<const std::optional<QString> &, const char *> forwarding[]
        = { { config.noradId, "norad" }, { config.callsign, "call" }, { config.latitude, "lat" },
              { config.longitude, "lon" }, { config.sidsUrl, "sids" }, { config.influxUrl, "influx" },
              { config.outboxLimit, "outbox" }, { config.sidsRate, "rate" }, { config.forwardSince, "since" } };
    for (const auto &[value, name] : forwarding) {
        if (value)
            parts << QLatin1StringView(name) + u'=' + *value;
    }
    return parts.join(u' ');
}

void TestConfiguration::parse_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("settings");

    QTest::newRow("empty file") << QByteArray() << QString();
    // Keys match in any case, and blanks around key and value are dropped. The server text is
    // "[host:port]" with whatever is known, here an empty host.
    QTest::newRow("only port, lower case, blanks")
        << QByteArray("tcp_port = 801\r\n") << QStringLiteral("port=801 text=[:801]");
    // The host is upper-cased, and the order of the two lines does not change the result.
    QTest::newRow("port then server") << QByteArray("TCP_PORT=801\r\nTCP_SERVER=localhost\r\n")
                                      << QStringLiteral("host=LOCALHOST port=801 text=[LOCALHOST:801]");
    QTest::newRow("server then port") << QByteArray("TCP_SERVER=localhost\r\nTCP_PORT=801\r\n")
                                      << QStringLiteral("host=LOCALHOST port=801 text=[LOCALHOST:801]");
    QTest::newRow("only server") << QByteArray("TCP_SERVER=sat.example.org\r\n")
                                 << QStringLiteral("host=SAT.EXAMPLE.ORG text=[SAT.EXAMPLE.ORG:]");
    // Only "yes" in any case keeps the screenshot shown; "no", an empty value or any other value
    // hides it, and the last line decides.
    QTest::newRow("screenshot yes, any case") << QByteArray("screenshot=yes\r\n") << QStringLiteral("");
    QTest::newRow("screenshot no") << QByteArray("SCREENSHOT=no\r\n") << QStringLiteral("no-screenshot");
    QTest::newRow("screenshot empty value") << QByteArray("SCREENSHOT=\r\n") << QStringLiteral("no-screenshot");
    QTest::newRow("screenshot last wins") << QByteArray("SCREENSHOT=no\r\nSCREENSHOT=Yes\r\n") << QStringLiteral("");
    QTest::newRow("image path keeps case, trimmed")
        << QByteArray("IMAGE_PATH = /home/Op/Shots/ \r\n") << QStringLiteral("image=/home/Op/Shots/");
    QTest::newRow("image path without final slash")
        << QByteArray("image_path=/tmp/shots\r\n") << QStringLiteral("image=/tmp/shots");
    // An empty image path is kept as an empty setting, while an empty log path (next row) removes
    // the setting and gives the default back.
    QTest::newRow("image path empty") << QByteArray("IMAGE_PATH=\r\n") << QStringLiteral("image=");
    QTest::newRow("log path keeps case, trimmed")
        << QByteArray("log_path = /srv/Station Logs \r\n") << QStringLiteral("log=/srv/Station Logs");
    QTest::newRow("empty log path gives the default back")
        << QByteArray("LOG_PATH=/srv\r\nLOG_PATH=\r\n") << QStringLiteral("");
    QTest::newRow("only the first = splits")
        << QByteArray("TCP_SERVER=a=b\r\n") << QStringLiteral("host=A=B text=[A=B:]");
    // Only a '#' in the first column makes a comment; an indented one becomes an unknown key and
    // is ignored.
    QTest::newRow("indented # is a setting with key #X")
        << QByteArray("  #x=1\r\nTCP_PORT=5\r\n") << QStringLiteral("port=5 text=[:5]");
    QTest::newRow("comment line") << QByteArray("#TCP_PORT=801\r\n") << QStringLiteral("");
    QTest::newRow("empty key") << QByteArray("=801\r\n") << QStringLiteral("");
    QTest::newRow("unknown key") << QByteArray("TCP_PORTS=801\r\n") << QStringLiteral("");
    QTest::newRow("key twice, last wins")
        << QByteArray("TCP_PORT=801\r\n#\r\nTCP_PORT=802\r\n") << QStringLiteral("port=802 text=[:802]");
    QTest::newRow("lone LF ends a line") << QByteArray("TCP_PORT=801\nSCREENSHOT=NO\n")
                                         << QStringLiteral("port=801 no-screenshot text=[:801]");
    QTest::newRow("last line without line end")
        << QByteArray("TCP_SERVER=h\r\nTCP_PORT=9") << QStringLiteral("host=H port=9 text=[H:9]");
    QTest::newRow("lines without = are skipped")
        << QByteArray("   \r\nnonsense\r\n  # note\r\nTCP_PORT=801\r\n") << QStringLiteral("port=801 text=[:801]");
    // Only blanks are trimmed: "TCP_PORT\t" is an unknown key, and the tab stays in the host
    // value.
    QTest::newRow("tab is not trimmed") << QByteArray("TCP_PORT\t=801\r\nTCP_SERVER=h\t\r\n")
                                        << QStringLiteral("host=H\t text=[H\t:]");
    // A port must be a decimal number from 1 to 65535; otherwise no port is set, but the server
    // text still shows the value upper-cased as written.
    QTest::newRow("port not a number") << QByteArray("TCP_PORT=80a\r\n") << QStringLiteral("text=[:80A]");
    QTest::newRow("port zero") << QByteArray("TCP_PORT=0\r\n") << QStringLiteral("text=[:0]");
    QTest::newRow("port 65535") << QByteArray("TCP_PORT=65535\r\n") << QStringLiteral("port=65535 text=[:65535]");
    QTest::newRow("port 65536") << QByteArray("TCP_PORT=65536\r\n") << QStringLiteral("text=[:65536]");
    QTest::newRow("port beyond 32 bits") << QByteArray("TCP_PORT=99999999999\r\n")
                                         << QStringLiteral("text=[:99999999999]");
    QTest::newRow("negative port") << QByteArray("TCP_PORT=-1\r\n") << QStringLiteral("text=[:-1]");
    QTest::newRow("bad port after a good one unsets it")
        << QByteArray("TCP_PORT=801\r\nTCP_PORT=x\r\n") << QStringLiteral("text=[:X]");
    // Pass gaps are minutes turned into milliseconds: 30 × 60000 = 1800000, 7.5 × 60000 = 450000.
    QTest::newRow("pass gap in minutes") << QByteArray("pass_gap = 30\r\n") << QStringLiteral("gap=1800000ms");
    QTest::newRow("pass gap with a fraction") << QByteArray("PASS_GAP=7.5\r\n") << QStringLiteral("gap=450000ms");
    QTest::newRow("pass gap zero") << QByteArray("PASS_GAP=0\r\n") << QStringLiteral("gap=0ms");
    // Only a decimal point is accepted, not a comma, and zero is allowed but negative values are
    // not.
    QTest::newRow("pass gap with a comma is unusable") << QByteArray("PASS_GAP=7,5\r\n") << QStringLiteral("");
    QTest::newRow("negative pass gap is unusable") << QByteArray("PASS_GAP=-5\r\n") << QStringLiteral("");
    // Clock tolerance is seconds turned into milliseconds: 0.5 × 1000 = 500, up to one day (86400
    // s).
    QTest::newRow("clock tolerance in seconds")
        << QByteArray("clock_tolerance = 0.5\r\n") << QStringLiteral("clock=500ms");
    QTest::newRow("clock tolerance beyond a day is unusable")
        << QByteArray("CLOCK_TOLERANCE=86401\r\n") << QStringLiteral("");
    QTest::newRow("negative clock tolerance is unusable") << QByteArray("CLOCK_TOLERANCE=-1\r\n") << QStringLiteral("");
    QTest::newRow("bad pass gap after a good one unsets it")
        << QByteArray("PASS_GAP=5\r\nPASS_GAP=soon\r\n") << QStringLiteral("");
    // A port after the last colon is split off the server value; the brackets are removed from an
    // IPv6 host but kept in the server text.
    QTest::newRow("server with its port") << QByteArray("TCP_SERVER=localhost:8001\r\n")
                                          << QStringLiteral("host=LOCALHOST port=8001 text=[LOCALHOST:8001]");
    QTest::newRow("bracketed IPv6 with port")
        << QByteArray("TCP_SERVER=[::1]:8001\r\n") << QStringLiteral("host=::1 port=8001 text=[[::1]:8001]");
    // A bare IPv6 literal with several colons is not split and stays the host.
    QTest::newRow("bare IPv6 literal") << QByteArray("TCP_SERVER=fe80::1\r\nTCP_PORT=9\r\n")
                                       << QStringLiteral("host=FE80::1 port=9 text=[FE80::1:9]");
    // Between TCP_PORT and a port in TCP_SERVER, the later line wins.
    QTest::newRow("port line after host:port wins")
        << QByteArray("TCP_SERVER=h:8001\r\nTCP_PORT=9\r\n") << QStringLiteral("host=H port=9 text=[H:9]");
    QTest::newRow("host:port after port line wins")
        << QByteArray("TCP_PORT=9\r\nTCP_SERVER=h:8001\r\n") << QStringLiteral("host=H port=8001 text=[H:8001]");
    // When the port in the server value is unusable, the whole value, colon included, stays the
    // host and no port is set.
    QTest::newRow("unusable port in the server kept as written")
        << QByteArray("TCP_SERVER=h:99999\r\n") << QStringLiteral("host=H:99999 text=[H:99999:]");
    // Like SHARE, RECONNECT is set only by "yes"; "1" is ignored.
    QTest::newRow("reconnect") << QByteArray("reconnect = yes\r\n") << QStringLiteral("reconnect");
    QTest::newRow("reconnect other than yes") << QByteArray("RECONNECT=1\r\n") << QString();
    // URLs (paths and queries are case-sensitive) and the callsign are used as written.
    QTest::newRow("forwarding keys keep their case")
        << QByteArray("share=Yes\r\nnorad_id = 99999\r\nCallSign=Dl0Abc\r\nLATITUDE=-33.86\r\nLONGITUDE=151.2\r\n"
                      "SIDS_URL=https://Db.example/Api/\r\nINFLUX_URL=http://h:8086/write?db=Korvex7&precision=ns\r\n"
                      "OUTBOX_LIMIT=1g\r\nsids_rate= 5\r\nFORWARD_SINCE=2026-12-10T00:00:00Z\r\n")
        << QStringLiteral("share norad=99999 call=Dl0Abc lat=-33.86 lon=151.2 sids=https://Db.example/Api/ "
                          "influx=http://h:8086/write?db=Korvex7&precision=ns outbox=1g rate=5 "
                          "since=2026-12-10T00:00:00Z");
    QTest::newRow("share other than yes") << QByteArray("SHARE=1\r\n") << QString();
    // An empty forwarding value removes an earlier setting of that key.
    QTest::newRow("empty forwarding value unsets it")
        << QByteArray("CALLSIGN=X\r\nCALLSIGN=\r\nINFLUX_URL=\r\n") << QString();
    // The bytes are read as Latin-1, so 0xFC gives ü, which upper-cases to Ü.
    QTest::newRow("Latin-1 value upper-cased")
        << QByteArray("TCP_SERVER=m\xfcnchen\r\n") << QStringLiteral("host=M\u00dcNCHEN text=[M\u00dcNCHEN:]");
}

void TestConfiguration::parse()
{
    QFETCH(QByteArray, file);
    QTEST(describe(parseConfiguration(file)), "settings");
}

void TestConfiguration::serverTextFollowsLinesMetSoFar()
{
    // Each key rewrites the text from the values met so far; the last line decides what stays.
    const Configuration config
        = parseConfiguration("TCP_SERVER=one\r\nTCP_PORT=1\r\nTCP_SERVER=two\r\nSCREENSHOT=YES\r\n");
    // The host comes from the third line and the port from the second; the SCREENSHOT=YES line
    // keeps the default.
    QCOMPARE(describe(config), QStringLiteral("host=TWO port=1 text=[TWO:1]"));
}

void TestConfiguration::readsFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile file(dir.filePath(QStringLiteral("conf.ini")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("IMAGE_PATH=/data/Shots/\r\nTCP_SERVER=localhost\r\nTCP_PORT=8001\r\nSCREENSHOT=NO\r\n"
               "LOG_PATH=/data/Logs\r\n");
    file.close();

    // readConfigurationAt takes the file's own path.
    const Configuration read = readConfigurationAt(file.fileName());
    QCOMPARE(read.error, QString());
    QCOMPARE(describe(read),
        QStringLiteral("image=/data/Shots/ log=/data/Logs host=LOCALHOST port=8001 "
                       "no-screenshot text=[LOCALHOST:8001]"));
}

void TestConfiguration::missingFileSetsNothing()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A missing file, or a file in a missing folder, gives the defaults with an empty error.
    for (const QString &path :
        { dir.filePath(QStringLiteral("conf.ini")), dir.filePath(QStringLiteral("no/such/conf.ini")) })
        QCOMPARE(readConfigurationAt(path), Configuration());
    // readConfigurationFile looks for conf.ini inside the given folder.
    QCOMPARE(readConfigurationFile(dir.path()), Configuration());
    QCOMPARE(readConfigurationFile(dir.filePath(QStringLiteral("no/such/folder"))), Configuration());
    // A folder named conf.ini cannot be read as a file either.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("conf.ini")));
    Configuration folder = readConfigurationFile(dir.path());
    QVERIFY(!folder.error.isEmpty());
    // Apart from the error, the result equals the defaults: nothing was read.
    folder.error.clear();
    QCOMPARE(folder, Configuration());
}

void TestConfiguration::onlyRegularFilesUpToOneMiB_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("problem"); // empty: the file is read
    QTest::newRow("FIFO without a writer") << "fifo"
                                           << "is not a regular file";
    QTest::newRow("link to /dev/zero") << "zero"
                                       << "is not a regular file";
    QTest::newRow("1 MiB") << "1mib"
                           << "";
    QTest::newRow("1 MiB and a byte") << "larger"
                                      << "is larger than 1 MiB";
}

void TestConfiguration::onlyRegularFilesUpToOneMiB()
{
    QFETCH(QString, kind);
    QFETCH(QString, problem);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("conf.ini"));
    if (kind == u"fifo") {
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0644), 0);
    } else if (kind == u"zero") {
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
    } else {
        QByteArray bytes = "SCREENSHOT=NO\r\n";
        // The file is exactly MaxConfigurationBytes long, or one byte longer for the "larger" row.
        const qsizetype size = MaxConfigurationBytes + (kind == u"larger" ? 1 : 0);
        // 15 bytes of setting, a filler line starting with '#' so it is a comment, and a final
        // CRLF; the filler is size - 15 - 2 bytes.
        bytes.append(QByteArray(size - bytes.size() - 2, '#')).append("\r\n");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == size);
    }
    const Configuration config = readConfigurationFile(dir.path());
    if (problem.isEmpty()) {
        QCOMPARE(describe(config), QStringLiteral("no-screenshot"));
        QCOMPARE(config.error, QString());
    } else {
        // The error reads "<path> <problem>; it is not read", and the screenshot stays at its
        // default because nothing was parsed.
        QCOMPARE(config.error, path + u' ' + problem + QStringLiteral("; it is not read"));
        QVERIFY(config.screenshotShown);
    }
}

void TestConfiguration::unreadableFileIsReported_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("a folder named conf.ini") << "folder";
    QTest::newRow("a link to nothing") << "dangling link";
    QTest::newRow("no read permission") << "unreadable";
}

void TestConfiguration::unreadableFileIsReported()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("conf.ini"));
    if (kind == u"folder") {
        QVERIFY(QDir().mkdir(path));
    } else if (kind == u"dangling link") {
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("gone.ini")), path));
    } else {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("SCREENSHOT=NO\r\n");
        file.close();
        // Leaving only owner write permission removes read access for normal users.
        QVERIFY(QFile::setPermissions(path, QFile::WriteOwner));
        // If the file still opens, the user is not stopped by permissions, so the case cannot be
        // tested.
        if (QFile(path).open(QIODevice::ReadOnly))
            QSKIP("permissions do not stop this user (root) from reading the file");
    }
    Configuration read = readConfigurationAt(path);
    // Each unreadable case gives an error that begins with the path and a space.
    QVERIFY2(read.error.startsWith(path + u' '), qPrintable(read.error));
    read.error.clear();
    QCOMPARE(read, Configuration()); // the defaults, the S button shown
}

void TestConfiguration::keptFuzzInputs()
{
    // Inputs kept from fuzzing runs must parse without a crash (the sanitizer build checks the rest).
    const QDir corpus(QStringLiteral(KORVEX7_TEST_DATA "/../fuzz/corpus/configuration"));
    const QStringList names = corpus.entryList(QDir::Files);
    // An empty corpus would let the loop pass without checking anything.
    QVERIFY(!names.isEmpty());
    for (const QString &name : names) {
        QFile file(corpus.filePath(name));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const Configuration config = parseConfiguration(file.readAll());
        // Any port the parser keeps must be at least 1, matching the rule that port 0 is not set.
        if (config.port)
            QVERIFY(*config.port >= 1);
    }
}

QTEST_APPLESS_MAIN(TestConfiguration)
#include "tst_configuration.moc"
