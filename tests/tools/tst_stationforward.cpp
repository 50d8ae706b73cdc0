// korvex7-decode --live forwarding what it receives: a KISS server, a SIDS stand-in and a real InfluxDB
// (Debian's influxd) on 127.0.0.1, the decoder killed with SIGKILL at random moments again and again and
// started anew, the database stopped and started meanwhile. Every frame of the capture logs must reach both.

#include "core/version.h"
#include "sources/kissframing.h"
#include "tests/support/httppoststandin.h"
#include "tests/support/influxserver.h"
#include "tools/framemaker.h"

#include <QDir>
#include <QDirIterator>
#include <QPointer>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>

namespace {

/** korvex7-decode as a child process, its output collected as it comes. */
class Decoder
{
public:
    explicit Decoder(const QStringList &arguments, const QProcessEnvironment &environment = {})
    {
        QObject::connect(&process, &QProcess::readyReadStandardOutput, &process,
            [this] { out += QString::fromUtf8(process.readAllStandardOutput()); });
        QObject::connect(&process, &QProcess::readyReadStandardError, &process,
            [this] { err += QString::fromUtf8(process.readAllStandardError()); });
        if (!environment.isEmpty())
            process.setProcessEnvironment(environment);
        process.start(QStringLiteral(KORVEX7_DECODE), arguments);
    }
    ~Decoder()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    /** Frames printed, each once it is in the capture log. */
    qsizetype printed() const { return out.count(u'\n'); }
    bool finished(int ms) const
    {
        return QTest::qWaitFor([this] { return process.state() == QProcess::NotRunning; }, ms);
    }

    QProcess process;
    QString out;
    QString err;
};

/** A KISS server sending numbered frames, one every intervalMs, to whoever is connected. */
class FrameSource
{
public:
    explicit FrameSource(int total, int intervalMs = 3)
        : m_total(total)
    {
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                m_peer = socket;
        });
        QObject::connect(&m_timer, &QTimer::timeout, &m_server, [this] {
            if (!m_peer || m_peer->state() != QAbstractSocket::ConnectedState || m_sent >= m_total)
                return;
            m_peer->write(kissFrame(0x00, frame(m_sent++)));
        });
        m_timer.start(intervalMs);
    }
    void stop() { m_total = m_sent; }
    static QByteArray frame(int n) { return FrameMaker::frame(n & 0xFF, 9, 100000u + std::uint32_t(n)); }
    quint16 port() const { return m_server.serverPort(); }
    int sent() const { return m_sent; }

private:
    QTcpServer m_server;
    QPointer<QTcpSocket> m_peer;
    QTimer m_timer;
    int m_total;
    int m_sent = 0;
};

/** The frames of the capture logs in folder (hex, upper case) with their reception time as SIDS writes it. */
QHash<QString, QString> loggedFrames(const QString &folder)
{
    QHash<QString, QString> frames;
    const QDir dir(folder);
    for (const QString &name : dir.entryList({ QStringLiteral("*_korvex7.kss") }, QDir::Files)) {
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        QString receivedAt;
        KissDeframer deframer;
        deframer.feed(file.readAll(), [&](QByteArrayView raw) {
            const QByteArray frame = undoKissEscapes(raw);
            if (frame.startsWith(char(Kiss::TimestampCommand))) {
                // "2026-12-13 10:21:33.560 UTC" -> "2026-12-13T10:21:33.560Z"
                receivedAt = QString::fromLatin1(frame.mid(1, 23)).replace(u' ', u'T') + u'Z';
            } else {
                frames.insert(QString::fromLatin1(frame.mid(1).toHex().toUpper()), receivedAt);
            }
        });
    }
    return frames;
}

} // namespace

class TestStationForward : public QObject
{
    Q_OBJECT

private slots:
    void everyLoggedFrameReachesBothAfterAKill();
    void influxTokenComesFromTheEnvironmentOnly();
    void wrongForwardingOptions_data();
    void wrongForwardingOptions();
};

void TestStationForward::everyLoggedFrameReachesBothAfterAKill()
{
    if (InfluxServer::program().isEmpty())
        QSKIP("influxd is not installed (Debian package influxdb, scripts/deps.sh)");
    InfluxServer influx;
    QVERIFY(influx.start());
    QVERIFY(influx.createDatabase(QStringLiteral("station")));

    // The SatNOGS DB refuses the first posts, then takes every frame; every field is checked.
    QStringList wrongFields;
    QHash<QString, QString> shared; // frame -> timestamp
    int posts = 0;
    HttpPostStandIn db([&](const PostRequest &request) {
        if (++posts <= 3)
            return PostAnswer { 503, "busy" };
        const QHash<QString, QString> form = request.form();
        static const QRegularExpression time(QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$)"));
        const QHash<QString, QString> fixed { { QStringLiteral("noradID"), QStringLiteral("99999") },
            { QStringLiteral("source"), QStringLiteral("DL0TST") },
            { QStringLiteral("locator"), QStringLiteral("longLat") },
            { QStringLiteral("latitude"), QStringLiteral("49.73145N") },
            { QStringLiteral("longitude"), QStringLiteral("8.95564W") },
            { QStringLiteral("version"), QString::fromLatin1(Version::Number) } };
        for (auto it = fixed.begin(); it != fixed.end(); ++it)
            if (form.value(it.key()) != it.value())
                wrongFields << it.key() + u'=' + form.value(it.key());
        if (!time.match(form.value(QStringLiteral("timestamp"))).hasMatch())
            wrongFields << QStringLiteral("timestamp=") + form.value(QStringLiteral("timestamp"));
        shared.insert(form.value(QStringLiteral("frame")), form.value(QStringLiteral("timestamp")));
        return PostAnswer { 201, {} };
    });
    const quint16 dbPort = db.listen();
    QVERIFY(dbPort != 0);

    // 20 frames a second, as a fast downlink brings them, while the decoder is killed 30 times.
    FrameSource source(1'000'000, 50);
    QTemporaryDir logs;
    QVERIFY(logs.isValid());
    const QStringList arguments { QStringLiteral("--live"), QStringLiteral("127.0.0.1:%1").arg(source.port()),
        QStringLiteral("--log-dir"), logs.path(), QStringLiteral("--share-sids"),
        QStringLiteral("http://127.0.0.1:%1/api/telemetry/").arg(dbPort), QStringLiteral("--norad"),
        QStringLiteral("99999"), QStringLiteral("--callsign"), QStringLiteral("DL0TST"), QStringLiteral("--latitude"),
        QStringLiteral("49.73145"), QStringLiteral("--longitude"), QStringLiteral("-8.95564"),
        QStringLiteral("--influx-url"), influx.writeUrl(QStringLiteral("station")).toString(),
        QStringLiteral("--verbose") };

    constexpr int Kills = 30;
    for (int kill = 0; kill < Kills; ++kill) {
        if (kill == 10)
            influx.stop(); // the database goes down for a third of the kills
        if (kill == 20)
            QVERIFY(influx.start());
        Decoder decoder(arguments);
        // Any moment: while the cursors are read, while frames are logged, posted and written.
        QTest::qWait(int(QRandomGenerator::global()->bounded(50, 2500)));
        decoder.process.kill(); // SIGKILL: no chance to flush or sync anything
        QVERIFY(decoder.finished(5000));
    }

    Decoder last(arguments);
    QTest::qWait(1000);
    source.stop();
    QTest::qWait(200);
    const QHash<QString, QString> logged = loggedFrames(logs.path());
    // Frames came through in most runs: at 20 a second about 25 a run, fewer where starting takes
    // long (a sanitizer build starts in about a second), so the floor is 10 a run.
    QVERIFY2(logged.size() >= Kills * 10, qPrintable(QString::number(logged.size())));
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     return shared.size() == logged.size()
                         && influx.countPoints(QStringLiteral("station")) == logged.size();
                 },
                 60'000),
        qPrintable(QStringLiteral("%1 logged, %2 shared, %3 points\n%4")
                       .arg(logged.size())
                       .arg(shared.size())
                       .arg(influx.countPoints(QStringLiteral("station")))
                       .arg(last.err.right(2000))));
    // SIGTERM: reception ends, the program catches up with the capture logs and exits.
    ::kill(pid_t(last.process.processId()), SIGTERM);
    QVERIFY2(last.finished(15000), qPrintable(last.err));
    QCOMPARE(last.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(last.process.exitCode(), 0);

    QVERIFY2(wrongFields.isEmpty(), qPrintable(wrongFields.join(u' ')));
    for (auto it = logged.begin(); it != logged.end(); ++it) {
        QVERIFY2(shared.contains(it.key()), qPrintable(QStringLiteral("not shared: ") + it.key().left(40)));
        QCOMPARE(shared.value(it.key()), it.value()); // the time of reception as logged
    }
    QCOMPARE(shared.size(), logged.size()); // nothing that is not in the logs
    // A point per frame, frames of one millisecond told apart by their rank, across kills too.
    QCOMPARE(influx.countPoints(QStringLiteral("station")), logged.size());

    // The last report counts it all, nothing waiting and nothing refused.
    static const QRegularExpression report(QStringLiteral(
        R"(frames received (\d+), logged (\d+), shared (\d+), written to InfluxDB (\d+), waiting 0, refused 0, oversized dropped 0\n)"));
    const QRegularExpressionMatch final = report.match(last.err);
    QVERIFY2(final.hasMatch(), qPrintable(last.err));
    QCOMPARE(final.captured(1), final.captured(2));
}

void TestStationForward::influxTokenComesFromTheEnvironmentOnly()
{
    // InfluxDB 2.x's write API, stood in for: it takes the points only with the right token.
    QList<PostRequest> writes;
    HttpPostStandIn influx([&](const PostRequest &request) {
        writes << request;
        return PostAnswer { request.headers.value("authorization") == "Token s3cret-t0ken" ? 204 : 401, {} };
    });
    const quint16 influxPort = influx.listen();
    QVERIFY(influxPort != 0);
    FrameSource source(5);
    QTemporaryDir logs;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("INFLUX_TOKEN"), QStringLiteral("s3cret-t0ken"));
    Decoder decoder(
        { QStringLiteral("--live"), QStringLiteral("127.0.0.1:%1").arg(source.port()), QStringLiteral("--log-dir"),
            logs.path(), QStringLiteral("--influx-url"),
            QStringLiteral("http://127.0.0.1:%1/api/v2/write?org=station&bucket=k7&precision=ns").arg(influxPort),
            QStringLiteral("--verbose") },
        environment);
    QVERIFY2(QTest::qWaitFor([&] { return decoder.printed() == 5; }, 10000), qPrintable(decoder.err));
    ::kill(pid_t(decoder.process.processId()), SIGTERM);
    QVERIFY2(decoder.finished(15000), qPrintable(decoder.err));
    QCOMPARE(decoder.process.exitCode(), 0);

    QVERIFY(!writes.isEmpty());
    qsizetype points = 0;
    for (const PostRequest &write : std::as_const(writes)) {
        QCOMPARE(write.target, QByteArray("/api/v2/write?org=station&bucket=k7&precision=ns"));
        QCOMPARE(write.headers.value("authorization"), QByteArray("Token s3cret-t0ken"));
        points += write.body.count('\n');
    }
    QCOMPARE(points, 5);
    QVERIFY2(decoder.err.contains(QStringLiteral("written to InfluxDB 5, waiting 0")), qPrintable(decoder.err));
    // The token is sent, never shown or kept.
    QVERIFY(!decoder.err.contains(QStringLiteral("s3cret")) && !decoder.out.contains(QStringLiteral("s3cret")));
    for (QDirIterator it(logs.path(), QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        QFile file(it.next());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY2(!file.readAll().contains("s3cret"), qPrintable(file.fileName()));
    }
}

void TestStationForward::wrongForwardingOptions_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    QTest::newRow("norad without sharing") << QStringList { "--norad", "1" } << "--norad belongs to --share-sids";
    QTest::newRow("sharing without callsign")
        << QStringList { "--share-sids", "http://127.0.0.1:9/", "--norad", "1", "--latitude", "1", "--longitude", "2" }
        << "--share-sids needs --callsign";
    QTest::newRow("norad not a number") << QStringList { "--share-sids", "http://127.0.0.1:9/", "--norad", "9x",
        "--callsign", "X", "--latitude", "1", "--longitude", "2" }
                                        << "--norad \"9x\" is not a positive whole number";
    QTest::newRow("latitude beyond the pole") << QStringList { "--share-sids", "http://127.0.0.1:9/", "--norad", "9",
        "--callsign", "X", "--latitude", "91", "--longitude", "2" }
                                              << "latitude 91 is not within -90..90";
    QTest::newRow("callsign longer than the DB keeps") << QStringList { "--share-sids", "http://127.0.0.1:9/",
        "--norad", "9", "--callsign", QString(46, u'K'), "--latitude", "1", "--longitude", "2" }
                                                       << "has 46 characters; the SatNOGS DB keeps at most 45";
    QTest::newRow("SIDS URL not http") << QStringList { "--share-sids", "ftp://127.0.0.1/", "--norad", "9",
        "--callsign", "X", "--latitude", "1", "--longitude", "2" }
                                       << "is not an http(s) URL";
    QTest::newRow("InfluxDB query URL") << QStringList { "--influx-url", "http://127.0.0.1:8086/query?db=x" }
                                        << "must be a write URL";
    QTest::newRow("outbox limit too small") << QStringList { "--influx-url", "http://127.0.0.1:9/write?db=x",
        "--outbox-limit", "1K" } << "--outbox-limit \"1K\" is not a number of bytes of 64K or more";
    QTest::newRow("forward since no time") << QStringList { "--influx-url", "http://127.0.0.1:9/write?db=x",
        "--forward-since", "last week" } << "--forward-since \"last week\" is not an ISO 8601 time";
    QTest::newRow("forwarding without --live")
        << QStringList { "--influx-url", "http://127.0.0.1:9/write?db=x", "a.kss" } << "belong to --live";
}

void TestStationForward::wrongForwardingOptions()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    QTemporaryDir logs;
    QStringList all = arguments;
    if (!arguments.contains(QStringLiteral("a.kss")))
        all = QStringList {
            QStringLiteral("--live"), QStringLiteral("127.0.0.1:9"), QStringLiteral("--log-dir"), logs.path()
        } + arguments;
    Decoder decoder(all);
    QVERIFY(decoder.finished(10000));
    QCOMPARE(decoder.process.exitCode(), 2);
    QVERIFY2(decoder.err.contains(message), qPrintable(decoder.err));
    // Nothing was started: no cursor, no log.
    QCOMPARE(QDir(logs.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

QTEST_GUILESS_MAIN(TestStationForward)
#include "tst_stationforward.moc"
