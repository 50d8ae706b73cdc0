// korvex7-sim, the live client and korvex7-decode --live against each other, as separate processes.

#include "core/framedecoder.h"
#include "sources/kissframing.h"
#include "sources/kissreader.h"
#include "sources/liveclient.h"
#include "tools/passgenerator.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>

namespace {

/** A child process whose output is collected as it comes. */
class Child
{
public:
    Child(const QString &program, const QStringList &arguments)
    {
        QObject::connect(&process, &QProcess::readyReadStandardOutput, &process,
            [this] { out += QString::fromUtf8(process.readAllStandardOutput()); });
        QObject::connect(&process, &QProcess::readyReadStandardError, &process,
            [this] { err += QString::fromUtf8(process.readAllStandardError()); });
        process.start(program, arguments);
    }
    ~Child()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }

    /** The port korvex7-sim listens on, once it says so (0 when it does not within 5 s). */
    quint16 simPort()
    {
        static const QRegularExpression listening(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)"));
        QRegularExpressionMatch match;
        if (!QTest::qWaitFor([&] { return (match = listening.match(out)).hasMatch(); }, 5000))
            return 0;
        return match.hasMatch() ? static_cast<quint16>(match.captured(1).toUInt()) : 0;
    }

    bool finish(int ms = 10000)
    {
        return QTest::qWaitFor([this] { return process.state() == QProcess::NotRunning; }, ms);
    }

    QProcess process;
    QString out;
    QString err;
};

Telemetry *readLog(const QString &path)
{
    auto *telemetry = new Telemetry;
    LoadReport view;
    readKissFile(path, *telemetry, view);
    return telemetry;
}

QString onlyLog(const QString &folder)
{
    const QStringList logs = QDir(folder).entryList({ QStringLiteral("*_korvex7.kss") }, QDir::Files);
    return logs.size() == 1 ? QDir(folder).filePath(logs.first()) : QString();
}

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

} // namespace

class TestLiveTools : public QObject
{
    Q_OBJECT

private slots:
    void simulatorFeedsTheClient();
    void simulatorReplaysRecordings();
    void simulatorRejectsBadArguments_data();
    void simulatorRejectsBadArguments();
    void headlessModeReconnectsLogsAndStops();
    void headlessModeRejectsBadArguments_data();
    void headlessModeRejectsBadArguments();
};

void TestLiveTools::simulatorFeedsTheClient()
{
    Child sim(QStringLiteral(KORVEX7_SIM),
        { QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--rate"), QStringLiteral("400"),
            QStringLiteral("--count"), QStringLiteral("40"), QStringLiteral("--timestamps") });
    const quint16 port = sim.simPort();
    QVERIFY2(port != 0, qPrintable(sim.err));

    QTemporaryDir dir;
    Telemetry telemetry;
    LiveClient client(telemetry);
    client.setServer(QStringLiteral("127.0.0.1"), port);
    client.setLogFolder(dir.path());
    client.connectToServer();
    QTRY_COMPARE_WITH_TIMEOUT(client.framesDecoded(), 40, 10000);
    QTRY_COMPARE(client.framesIgnored(), 40); // the timestamp frames
    QCOMPARE(client.socketStateText(), QStringLiteral("Connected"));

    PassGenerator generator;
    for (int i = 1; i <= 40; ++i) {
        Telemetry expected;
        decodeFrame(expected, generator.nextFrame(), telemetry.store.receivedAt(i));
        QCOMPARE(telemetry.store.sequence(i), double(i - 1));
        QCOMPARE(telemetry.store.opMode(i), quint8(9));
        QCOMPARE(telemetry.store.recordAt(i).values, expected.store.recordAt(1).values);
    }
    std::unique_ptr<Telemetry> logged(readLog(onlyLog(dir.path())));
    QCOMPARE(logged->store.recordCount(), 40);
    QCOMPARE(logged->store.receivedAt(40), telemetry.store.receivedAt(40));
}

void TestLiveTools::simulatorReplaysRecordings()
{
    QTemporaryDir dir;
    QByteArray frameC(125, 'C');
    frameC[30] = static_cast<char>(0xC0);
    frameC[31] = static_cast<char>(0xDB);
    const QList<QByteArray> frames { QByteArray(125, 'A'), QByteArray(125, 'B'), frameC };
    const QString recording = dir.filePath(QStringLiteral("pass.kss"));
    {
        QFile file(recording);
        QVERIFY(file.open(QIODevice::WriteOnly));
        for (const QByteArray &frame : frames)
            file.write(kissFrame(9, "2020-09-09 10:42:38.789 UTC") + kissFrame(0, frame) + kissFrame(0, "short"));
    }

    Child sim(QStringLiteral(KORVEX7_SIM),
        { QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--rate"), QStringLiteral("100"),
            QStringLiteral("--count"), QStringLiteral("4"), recording });
    const quint16 port = sim.simPort();
    QVERIFY2(port != 0, qPrintable(sim.err));
    QVERIFY(sim.err.contains(QStringLiteral("3 data frames")));

    Telemetry telemetry;
    LiveClient client(telemetry);
    client.setServer(QStringLiteral("127.0.0.1"), port);
    client.setLogFolder(dir.path());
    client.connectToServer();
    QTRY_COMPARE_WITH_TIMEOUT(client.framesDecoded(), 4, 10000);
    for (int i = 1; i <= 4; ++i) { // over and over: the fourth is the first again
        Telemetry expected;
        decodeFrame(expected, frames[(i - 1) % 3], telemetry.store.receivedAt(i));
        QCOMPARE(telemetry.store.recordAt(i).values, expected.store.recordAt(1).values);
        QCOMPARE(telemetry.store.pathText(i), expected.store.pathText(1));
    }
}

void TestLiveTools::simulatorRejectsBadArguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    QTest::newRow("rate 0") << QStringList { "--rate", "0" } << "--rate";
    QTest::newRow("port too big") << QStringList { "--port", "70000" } << "--port";
    QTest::newRow("missing recording") << QStringList { "--port", "0", "/nonexistent/x.kss" } << "cannot read";
    QTest::newRow("recording without data frames")
        << QStringList { "--port", "0", QStringLiteral(KORVEX7_SIM) } << "no 126-byte data frames";
}

void TestLiveTools::simulatorRejectsBadArguments()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    Child sim(QStringLiteral(KORVEX7_SIM), arguments);
    QVERIFY(sim.finish());
    QCOMPARE(sim.process.exitCode(), 2);
    QVERIFY2(sim.err.contains(message), qPrintable(sim.err));
}

void TestLiveTools::headlessModeReconnectsLogsAndStops()
{
    QTemporaryDir dir;
    const quint16 port = freePort();
    const QStringList simArguments { QStringLiteral("--port"), QString::number(port), QStringLiteral("--rate"),
        QStringLiteral("200"), QStringLiteral("--count"), QStringLiteral("10"), QStringLiteral("--timestamps"),
        QStringLiteral("--exit-when-done") };
    Child decoder(QStringLiteral(KORVEX7_DECODE),
        { QStringLiteral("--live"), QStringLiteral("127.0.0.1:%1").arg(port), QStringLiteral("--log-dir"),
            dir.path() });

    // Nobody listens yet: refused, and tried again.
    QTRY_VERIFY2_WITH_TIMEOUT(
        decoder.err.contains(QStringLiteral("trying again in 1 s")), qPrintable(decoder.err), 5000);

    {
        Child sim(QStringLiteral(KORVEX7_SIM), simArguments);
        QVERIFY(sim.simPort() == port);
        QTRY_COMPARE_WITH_TIMEOUT(decoder.out.count(QLatin1Char('\n')), 10, 10000);
        QVERIFY(sim.finish());
    }
    // The server went away; the decoder comes back by itself once there is one again.
    QTRY_VERIFY_WITH_TIMEOUT(decoder.err.contains(QStringLiteral("the server closed the connection")), 5000);
    {
        Child sim(QStringLiteral(KORVEX7_SIM), simArguments);
        QVERIFY(sim.simPort() == port);
        QTRY_COMPARE_WITH_TIMEOUT(decoder.out.count(QLatin1Char('\n')), 20, 15000);
        QVERIFY(sim.finish());
    }

    const QStringList lines = decoder.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    static const QRegularExpression line(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} UTC  seq +(\\d+)  NOMINAL$"));
    for (int i = 0; i < lines.size(); ++i) {
        const QRegularExpressionMatch match = line.match(lines[i]);
        QVERIFY2(match.hasMatch(), qPrintable(lines[i]));
        QCOMPARE(match.captured(1).toInt(), i % 10);
    }

    ::kill(static_cast<pid_t>(decoder.process.processId()), SIGINT);
    QVERIFY(decoder.finish());
    QCOMPARE(decoder.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(decoder.process.exitCode(), 0);
    QVERIFY2(decoder.err.contains(QStringLiteral("stopped after 20 frames")), qPrintable(decoder.err));

    std::unique_ptr<Telemetry> logged(readLog(onlyLog(dir.path())));
    QCOMPARE(logged->store.recordCount(), 20);
    QVERIFY(lines.last().startsWith(logged->store.receivedAt(20)));
}

void TestLiveTools::headlessModeRejectsBadArguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    QTest::newRow("no port") << QStringList { "--live", "127.0.0.1:0" } << "HOST:PORT";
    QTest::newRow("no host") << QStringList { "--live", ":8001" } << "HOST:PORT";
    QTest::newRow("missing log folder") << QStringList { "--live", "127.0.0.1:8001", "--log-dir", "/nonexistent/logs" }
                                        << "does not exist";
}

void TestLiveTools::headlessModeRejectsBadArguments()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    Child decoder(QStringLiteral(KORVEX7_DECODE), arguments);
    QVERIFY(decoder.finish());
    QCOMPARE(decoder.process.exitCode(), 2);
    QVERIFY2(decoder.err.contains(message), qPrintable(decoder.err));
}

QTEST_GUILESS_MAIN(TestLiveTools)
#include "tst_livetools.moc"
