// korvex7-sim, the live client and korvex7-decode --live against each other, as separate processes.

#include "core/framedecoder.h"
#include "sources/kissframing.h"
#include "sources/kissreader.h"
#include "sources/liveclient.h"
#include "tools/passgenerator.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

/** A child process whose output is collected as it comes. */
class Child
{
public:
    // The handlers are connected before start() so no early output is lost; out and err grow only
    // while the test runs the event loop.
    Child(const QString &program, const QStringList &arguments)
    {
        QObject::connect(&process, &QProcess::readyReadStandardOutput, &process,
            [this] { out += QString::fromUtf8(process.readAllStandardOutput()); });
        QObject::connect(&process, &QProcess::readyReadStandardError, &process,
            [this] { err += QString::fromUtf8(process.readAllStandardError()); });
        process.start(program, arguments);
    }
    // A child still running when its scope ends is killed and waited for, so each simulator block
    // frees its port before the next starts.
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
        // korvex7-sim prints the port it bound, which matters when --port 0 lets the system choose
        // one.
        static const QRegularExpression listening(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)"));
        QRegularExpressionMatch match;
        // qWaitFor runs the event loop, so out keeps growing while the pattern is retried.
        if (!QTest::qWaitFor([&] { return (match = listening.match(out)).hasMatch(); }, 5000))
            return 0;
        return match.hasMatch() ? static_cast<quint16>(match.captured(1).toUInt()) : 0;
    }

    // Only waits for the process to stop; callers check the exit code or status themselves.
    bool finish(int ms = 10000)
    {
        return QTest::qWaitFor([this] { return process.state() == QProcess::NotRunning; }, ms);
    }

    QProcess process;
    QString out;
    QString err;
};

// The caller owns the returned object, which is why every caller wraps it in a unique_ptr; the
// load report is not examined.
Telemetry *readLog(const QString &path)
{
    auto *telemetry = new Telemetry;
    LoadReport view;
    readKissFile(path, *telemetry, view);
    return telemetry;
}

// Empty unless the folder holds exactly one log, so a client that wrote no log or split it over
// several files fails the test.
QString onlyLog(const QString &folder)
{
    const QStringList logs = QDir(folder).entryList({ QStringLiteral("*_korvex7.kss") }, QDir::Files);
    return logs.size() == 1 ? QDir(folder).filePath(logs.first()) : QString();
}

// Lets the system pick a free loopback port and releases it when probe goes out of scope, so a
// process started later can listen there.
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
    void headlessCaptureOutlivesStandardOutput();
    void headlessIdleWatchdogOverIpv6();
    void headlessJournalIsQuietAndCountsEveryFrame();
};

void TestLiveTools::simulatorFeedsTheClient()
{
    // --timestamps makes the simulator send timestamp frames among the 40 data frames.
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
    // One timestamp frame per data frame, none of them decoded.
    QTRY_COMPARE(client.framesIgnored(), 40); // the timestamp frames
    QCOMPARE(client.socketStateText(), QStringLiteral("Connected"));

    // A fresh generator yields the same frame sequence as the simulator, so decoding its frames
    // with the same receive time must give identical values.
    PassGenerator generator;
    for (int i = 1; i <= 40; ++i) {
        Telemetry expected;
        decodeFrame(expected, generator.nextFrame(), telemetry.store.receivedAt(i));
        // Records are numbered from 1 while the sequence counter starts at 0.
        QCOMPARE(telemetry.store.sequence(i), double(i - 1));
        QCOMPARE(telemetry.store.opMode(i), quint8(9));
        QCOMPARE(telemetry.store.values(i), expected.store.values(1));
    }
    // The client's log holds all 40 records with the same receive times it showed live.
    std::unique_ptr<Telemetry> logged(readLog(onlyLog(dir.path())));
    QCOMPARE(logged->store.recordCount(), 40);
    QCOMPARE(logged->store.receivedAt(40), telemetry.store.receivedAt(40));
}

void TestLiveTools::simulatorReplaysRecordings()
{
    QTemporaryDir dir;
    QByteArray frameC(125, 'C');
    // Bytes 0xC0 and 0xDB are KISS's frame end and escape bytes, so this frame only survives if
    // both framing and reading escape them correctly.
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
        // Example: i = 4 gives (4 - 1) % 3 = 0, the first frame again.
        decodeFrame(expected, frames[(i - 1) % 3], telemetry.store.receivedAt(i));
        QCOMPARE(telemetry.store.values(i), expected.store.values(1));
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
    // Every bad-argument case exits with code 2.
    QCOMPARE(sim.process.exitCode(), 2);
    QVERIFY2(sim.err.contains(message), qPrintable(sim.err));
}

void TestLiveTools::headlessModeReconnectsLogsAndStops()
{
    QTemporaryDir dir;
    // A fixed port lets the decoder start before any simulator listens and lets both simulators
    // use the same address.
    const quint16 port = freePort();
    const QStringList simArguments { QStringLiteral("--port"), QString::number(port), QStringLiteral("--rate"),
        QStringLiteral("200"), QStringLiteral("--count"), QStringLiteral("10"), QStringLiteral("--timestamps"),
        QStringLiteral("--exit-when-done") };
    Child decoder(QStringLiteral(KORVEX7_DECODE),
        { QStringLiteral("--live"), QStringLiteral("127.0.0.1:%1").arg(port), QStringLiteral("--log-dir"), dir.path(),
            QStringLiteral("--verbose") });

    // Nobody listens yet: refused, and tried again.
    QTRY_VERIFY2_WITH_TIMEOUT(
        decoder.err.contains(QStringLiteral("trying again in 1 s")), qPrintable(decoder.err), 5000);

    {
        Child sim(QStringLiteral(KORVEX7_SIM), simArguments);
        QVERIFY(sim.simPort() == port);
        // With --verbose the decoder prints one line per frame, so ten lines mean the first
        // simulator's ten frames arrived.
        QTRY_COMPARE_WITH_TIMEOUT(decoder.out.count(QLatin1Char('\n')), 10, 10000);
        // --exit-when-done makes the simulator quit after its count, which closes the connection.
        QVERIFY(sim.finish());
    }
    // The server went away; the decoder comes back by itself once there is one again.
    QTRY_VERIFY_WITH_TIMEOUT(decoder.err.contains(QStringLiteral("the server closed the connection")), 5000);
    {
        Child sim(QStringLiteral(KORVEX7_SIM), simArguments);
        QVERIFY(sim.simPort() == port);
        // Twenty lines in all once the second simulator's frames arrive over the new connection.
        QTRY_COMPARE_WITH_TIMEOUT(decoder.out.count(QLatin1Char('\n')), 20, 15000);
        QVERIFY(sim.finish());
    }

    const QStringList lines = decoder.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    static const QRegularExpression line(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} UTC  seq +(\\d+)  NOMINAL$"));
    for (int i = 0; i < lines.size(); ++i) {
        const QRegularExpressionMatch match = line.match(lines[i]);
        QVERIFY2(match.hasMatch(), qPrintable(lines[i]));
        // Each simulator counts from 0, so the sequence numbers restart after the reconnect: line
        // i has i % 10.
        QCOMPARE(match.captured(1).toInt(), i % 10);
    }

    ::kill(static_cast<pid_t>(decoder.process.processId()), SIGINT);
    QVERIFY(decoder.finish());
    QCOMPARE(decoder.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(decoder.process.exitCode(), 0);
    QVERIFY2(decoder.err.contains(QStringLiteral("stopped after 20 frames")), qPrintable(decoder.err));

    std::unique_ptr<Telemetry> logged(readLog(onlyLog(dir.path())));
    QCOMPARE(logged->store.recordCount(), 20);
    // Both connections went into one log, whose 20th receive time begins the last printed line.
    QVERIFY(lines.last().startsWith(logged->store.receivedAt(20)));
}

void TestLiveTools::headlessModeRejectsBadArguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    QTest::newRow("no port") << QStringList { "--live", "127.0.0.1:0" } << "HOST:PORT";
    QTest::newRow("no host") << QStringList { "--live", ":8001" } << "HOST:PORT";
    QTest::newRow("IPv6 without brackets has no port") << QStringList { "--live", "::1" } << "[::1]:8001";
    QTest::newRow("bad idle timeout") << QStringList { "--live", "[::1]:8001", "--idle-timeout", "-1" }
                                      << "--idle-timeout";
    QTest::newRow("missing log folder") << QStringList { "--live", "127.0.0.1:8001", "--log-dir", "/nonexistent/logs" }
                                        << "does not exist";
    QTest::newRow("log folder is a file") << QStringList { "--live", "127.0.0.1:8001", "--log-dir", "/etc/passwd" }
                                          << "log folder /etc/passwd is not a folder";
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

void TestLiveTools::headlessCaptureOutlivesStandardOutput()
{
    // korvex7-decode --live ... | head -n 5: the reader goes away, the station keeps capturing. The
    // decoder's standard output is a FIFO the test reads and then closes.
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("stdout"));
    // The FIFO becomes the decoder's standard output, so the test controls when its reader
    // disappears.
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Opened for reading with O_NONBLOCK first, so this open does not wait for a writer and the
    // decoder's open for writing finds a reader.
    const int reader = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    QVERIFY(reader >= 0);
    const QString logs = dir.filePath(QStringLiteral("logs"));
    QVERIFY(QDir().mkpath(logs));

    const quint16 port = freePort();
    const auto simArguments = [port](int count) {
        return QStringList { QStringLiteral("--port"), QString::number(port), QStringLiteral("--rate"),
            QStringLiteral("200"), QStringLiteral("--count"), QString::number(count),
            QStringLiteral("--exit-when-done") };
    };
    QProcess decoder;
    QString err;
    connect(&decoder, &QProcess::readyReadStandardError, this,
        [&] { err += QString::fromUtf8(decoder.readAllStandardError()); });
    decoder.setStandardOutputFile(fifo);
    decoder.start(QStringLiteral(KORVEX7_DECODE),
        { QStringLiteral("--live"), QStringLiteral("127.0.0.1:%1").arg(port), QStringLiteral("--log-dir"), logs,
            QStringLiteral("--verbose") });
    QVERIFY(decoder.waitForStarted(5000));

    QByteArray printed;
    {
        Child sim(QStringLiteral(KORVEX7_SIM), simArguments(5));
        QVERIFY(sim.simPort() == port);
        // Each poll reads whatever is waiting without blocking; an empty FIFO gives no bytes and
        // the loop just tries again.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                char buffer[4096];
                const ssize_t n = ::read(reader, buffer, sizeof buffer);
                if (n > 0)
                    printed.append(buffer, n);
                return printed.count('\n') >= 5;
            }(),
            10000);
        QVERIFY(sim.finish());
    }
    ::close(reader);
    {
        // Ten more frames arrive after printing became impossible.
        Child sim(QStringLiteral(KORVEX7_SIM), simArguments(10));
        QVERIFY(sim.simPort() == port);
        QVERIFY(sim.finish());
    }
    QTRY_VERIFY2_WITH_TIMEOUT(err.contains(QStringLiteral("printing stopped")), qPrintable(err), 10000);
    // The log must reach 5 + 10 = 15 records, so capture went on after printing stopped.
    QTRY_COMPARE_WITH_TIMEOUT(std::unique_ptr<Telemetry>(readLog(onlyLog(logs)))->store.recordCount(), 15, 10000);
    QCOMPARE(decoder.state(), QProcess::Running);

    ::kill(static_cast<pid_t>(decoder.processId()), SIGINT);
    QVERIFY(decoder.waitForFinished(10000));
    err += QString::fromUtf8(decoder.readAllStandardError());
    QCOMPARE(decoder.exitStatus(), QProcess::NormalExit);
    QCOMPARE(decoder.exitCode(), 0);
    // Printing stopping is reported once, not once per frame.
    QCOMPARE(err.count(QStringLiteral("printing stopped")), 1);
    QVERIFY2(err.contains(QStringLiteral("stopped after 15 frames")), qPrintable(err));
}

void TestLiveTools::headlessIdleWatchdogOverIpv6()
{
    // A server reached as [::1]:port that accepts and then falls silent, as a vanished peer would.
    QTcpServer server;
    // The test is skipped where there is no IPv6 loopback, rather than failing.
    if (!server.listen(QHostAddress::LocalHostIPv6, 0))
        QSKIP("no IPv6 loopback here");
    QTemporaryDir dir;
    const QString address = QStringLiteral("[::1]:%1").arg(server.serverPort());
    Child decoder(QStringLiteral(KORVEX7_DECODE),
        { QStringLiteral("--live"), address, QStringLiteral("--log-dir"), dir.path(), QStringLiteral("--idle-timeout"),
            QStringLiteral("0.01"), QStringLiteral("--verbose") });
    QTRY_VERIFY_WITH_TIMEOUT(server.hasPendingConnections(), 5000);
    QTcpSocket *first = server.nextPendingConnection();
    // One frame proves the connection works before the server falls silent.
    first->write(kissFrame(0, PassGenerator().nextFrame()));
    QTRY_COMPARE_WITH_TIMEOUT(decoder.out.count(QLatin1Char('\n')), 1, 5000);
    QVERIFY2(decoder.err.contains(QStringLiteral("connected to ") + address), qPrintable(decoder.err));

    // After the idle time the decoder gives up on the silent server and schedules a new attempt.
    QTRY_VERIFY2_WITH_TIMEOUT(
        decoder.err.contains(address + QStringLiteral(": no data from the server for 0.6 s; trying again in 1 s")),
        qPrintable(decoder.err), 5000);
    // The decoder closes the first socket itself and connects again, while still running.
    QTRY_VERIFY_WITH_TIMEOUT(first->state() == QAbstractSocket::UnconnectedState, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(server.hasPendingConnections(), 5000);
    QVERIFY(decoder.process.state() == QProcess::Running);
}

void TestLiveTools::headlessJournalIsQuietAndCountsEveryFrame()
{
    // What a station's journal gets without --verbose: no line per frame, a server that stays away
    // said once, and counts that hold every frame, each oversized one too.
    // Run with the service's umask, its logs are for the group to read (0640).
    QTemporaryDir dir;
    const quint16 port = freePort();
    // The shell sets the umask and then exec replaces itself with the decoder, so the process id
    // is the decoder's and signals reach it; "$0" is the decoder path given after the script.
    Child decoder(QStringLiteral("/bin/sh"),
        { QStringLiteral("-c"), QStringLiteral("umask 027 && exec \"$0\" \"$@\""), QStringLiteral(KORVEX7_DECODE),
            QStringLiteral("--live"), QStringLiteral("127.0.0.1:%1").arg(port), QStringLiteral("--log-dir"),
            dir.path() });
    // Refused at once, after 1 s and after 3 s: one line.
    QTRY_VERIFY_WITH_TIMEOUT(decoder.err.contains(QStringLiteral("trying again in 1 s")), 5000);
    QTest::qWait(3500);
    QCOMPARE(decoder.err.count(QStringLiteral("trying again")), 1);

    QTcpServer server;
    // Listening now on the decoder's port; its next retry connects.
    QVERIFY(server.listen(QHostAddress::LocalHost, port));
    QTRY_VERIFY_WITH_TIMEOUT(server.hasPendingConnections(), 10000);
    QTcpSocket *peer = server.nextPendingConnection();
    PassGenerator pass;
    QByteArray stream;
    // 5 good frames, 40 of 5000 bytes, 2 of 70000 bytes and 2 good frames: 49 received, 7 logged,
    // 42 oversized.
    for (int i = 0; i < 5; ++i)
        stream += kissFrame(0, pass.nextFrame());
    for (int i = 0; i < 40; ++i)
        stream += kissFrame(0, QByteArray(5000, 'x'));
    for (int i = 0; i < 2; ++i) // beyond what the client collects of a frame at all
        stream += kissFrame(0, QByteArray(70000, 'x'));
    for (int i = 0; i < 2; ++i)
        stream += kissFrame(0, pass.nextFrame());
    peer->write(stream);
    // The drop is reported as it happens, before the summary.
    QTRY_VERIFY_WITH_TIMEOUT(decoder.err.contains(QStringLiteral("1 oversized frame dropped")), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            std::unique_ptr<Telemetry> logged(readLog(onlyLog(dir.path())));
            // Only the 7 regular frames are logged, the 5 before the oversized run and the 2
            // after.
            return logged->store.recordCount() == 7;
        }(),
        5000);

    // Masks every permission bit so the comparison sees exactly 0640 under the 027 umask.
    const QFileDevice::Permissions everyone = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
        | QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
        | QFileDevice::WriteOther | QFileDevice::ExeOther;
    QCOMPARE(QFileInfo(onlyLog(dir.path())).permissions() & everyone,
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup);

    ::kill(static_cast<pid_t>(decoder.process.processId()), SIGTERM);
    QVERIFY(decoder.finish());
    QCOMPARE(decoder.process.exitCode(), 0);
    // Without --verbose nothing goes to standard output.
    QCOMPARE(decoder.out, QString());
    QVERIFY2(decoder.err.contains(
                 QStringLiteral("frames received 49, logged 7, shared 0, written to InfluxDB 0, waiting 0, refused 0, "
                                "oversized dropped 42\n")),
        qPrintable(decoder.err));
    // The whole journal stays within a few lines, none of them per frame.
    QVERIFY2(decoder.err.count(u'\n') <= 7, qPrintable(decoder.err));
}

QTEST_GUILESS_MAIN(TestLiveTools)
#include "tst_livetools.moc"
