// korvex7-decode's limits and alarms run as a process: the alarm CSV, --fail-on, the JSON Lines alarms,
// bad limits entries, and the live alarm lines with the alarm command.

#include "core/frameencoder.h"
#include "tools/framemaker.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

using FrameMaker::kissRecord;
using FrameMaker::writeFile;

namespace {

struct Run {
    int exitCode = -1;
    QByteArray out;
    QString err;
};

// Battery Voltage (channel 4): raw 1371 is 20.48466 V (red below 20.5), 2000 is 22.86634 V (ok),
// 3500 is 28.54601 V (yellow above 28). Battery_Warning (60): 2 is CRIT.
QByteArray frameWith(std::initializer_list<std::pair<int, std::uint32_t>> raws)
{
    QByteArray frame = FrameLayout::encodeFrame({});
    for (const auto &[channel, raw] : raws)
        FrameLayout::setChannelRaw(frame, channel, raw);
    return frame;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

constexpr char LimitsText[] = "[Battery Voltage]\nRED_LOW = 20.5\nYELLOW_HIGH = 28\nPERSISTENCE = 2\n"
                              "[Battery_Warning]\nRED_WHEN = 2, 3\n";

} // namespace

class TestAlarmsTool : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void alarmsCsvAndJsonLines();
    void largeInputJudgedWhole();
    void failOn_data();
    void failOn();
    void badLimitsEntries();
    void usage_data();
    void usage();
    void liveAlarmLinesAndCommand();

private:
    Run run(const QStringList &arguments);
    QString path(const QString &name) const { return m_dir.filePath(name); }

    QTemporaryDir m_dir;
};

void TestAlarmsTool::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Voltage: red, red (changes at 2 with persistence 2), ok, yellow, yellow (changes at 5); the
    // warning CRIT in record 3 (persistence 1: red at 3, ok at 4). Record 3 has no timestamp frame of
    // its own and keeps the one before.
    QByteArray pass = kissRecord(frameWith({ { 4, 1371 } }), QStringLiteral("2026-12-12 10:20:04.250 UTC"));
    pass += kissRecord(frameWith({ { 4, 1371 } }), QStringLiteral("2026-12-12 10:20:14.000 UTC"));
    pass += kissFrame(0x00, frameWith({ { 4, 2000 }, { 60, 2 } }));
    pass += kissRecord(frameWith({ { 4, 3500 } }), QStringLiteral("2026-12-12 10:20:34.000 UTC"));
    pass += kissRecord(frameWith({ { 4, 3500 } }), QStringLiteral("2026-12-12 10:20:44.500 UTC"));
    QVERIFY(writeFile(path("pass.kss"), pass));
    QVERIFY(writeFile(path("limits.ini"), LimitsText));
    QVERIFY(writeFile(path("yellow.ini"), "[Battery Voltage]\nYELLOW_HIGH = 28\n"));
}

Run TestAlarmsTool::run(const QStringList &arguments)
{
    QProcess process;
    process.setWorkingDirectory(m_dir.path());
    process.start(QStringLiteral(KORVEX7_DECODE), arguments);
    Run result;
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return result;
    result.exitCode = process.exitCode();
    result.out = process.readAllStandardOutput();
    result.err = QString::fromLocal8Bit(process.readAllStandardError());
    return result;
}

void TestAlarmsTool::alarmsCsvAndJsonLines()
{
    const Run r = run({ "--limits", "limits.ini", "--alarms", "alarms.csv", "--jsonl", "all.jsonl", "pass.kss" });
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.err, QString());
    // The warning changes at record 3 before the voltage's ok, which waits for its persistence; the
    // voltage's run of ok is broken by yellow, so it goes from red to yellow directly.
    QCOMPARE(readAll(path("alarms.csv")),
        QByteArray("record;received;channel;value;level\r\n"
                   "2;2026-12-12 10:20:14.000;Battery Voltage;20.48466;red\r\n"
                   "3;2026-12-12 10:20:14.000;Battery_Warning;2;red\r\n"
                   "4;2026-12-12 10:20:34.000;Battery_Warning;0;ok\r\n"
                   "5;2026-12-12 10:20:44.500;Battery Voltage;28.54601;yellow\r\n"));

    const QList<QByteArray> lines = readAll(path("all.jsonl")).split('\n');
    QCOMPARE(lines.size(), 6); // five records and the empty piece after the last LF
    const QByteArray expected[] = { R"("alarms":{}})", R"("alarms":{"Battery Voltage":"red"}})",
        R"("alarms":{"Battery Voltage":"red","Battery_Warning":"red"}})", R"("alarms":{"Battery Voltage":"red"}})",
        R"("alarms":{"Battery Voltage":"yellow"}})" };
    for (int i = 0; i < 5; ++i)
        QVERIFY2(lines[i].endsWith(expected[i]), lines[i].constData());

    // "-" is standard output; without limits the JSON Lines carry no alarms.
    const Run toStdout = run({ "--limits", "limits.ini", "--alarms", "-", "pass.kss" });
    QCOMPARE(toStdout.exitCode, 0);
    QCOMPARE(toStdout.out, readAll(path("alarms.csv")));
    QCOMPARE(run({ "--jsonl", "plain.jsonl", "pass.kss" }).exitCode, 0);
    QVERIFY(!readAll(path("plain.jsonl")).contains("alarms"));
}

void TestAlarmsTool::largeInputJudgedWhole()
{
    // More records than the window judges in one turn of its event loop: the tool, which has none,
    // judges them all at once and says nothing of timers. The voltage is red for the last record only.
    const QByteArray ok = kissFrame(0x00, frameWith({ { 4, 2000 } }));
    QByteArray big;
    for (int i = 0; i < 60'000; ++i)
        big += ok;
    big += kissFrame(0x00, frameWith({ { 4, 1371 } })) + kissFrame(0x00, frameWith({ { 4, 1371 } }));
    QVERIFY(writeFile(path("big.kss"), big));
    const Run r = run({ "--limits", "limits.ini", "--alarms", "-", "--fail-on", "red", "big.kss" });
    QCOMPARE(r.exitCode, 3);
    QCOMPARE(r.err, QString());
    QCOMPARE(r.out, QByteArray("record;received;channel;value;level\r\n60002;;Battery Voltage;20.48466;red\r\n"));
}

void TestAlarmsTool::failOn_data()
{
    QTest::addColumn<QString>("limits");
    QTest::addColumn<QString>("level");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("red reached") << "limits.ini"
                                 << "red" << 3;
    QTest::newRow("yellow below red") << "limits.ini"
                                      << "yellow" << 3;
    QTest::newRow("only yellow, red asked") << "yellow.ini"
                                            << "red" << 0;
    QTest::newRow("only yellow") << "yellow.ini"
                                 << "yellow" << 3;
}

void TestAlarmsTool::failOn()
{
    QFETCH(QString, limits);
    QFETCH(QString, level);
    QFETCH(int, exitCode);
    const Run r = run({ "--limits", limits, "--fail-on", level, "--csv", "out.csv", "pass.kss" });
    QCOMPARE(r.exitCode, exitCode);
    // The outputs are written either way.
    QVERIFY(readAll(path("out.csv")).count('\n') == 6);
    QFile::remove(path("out.csv"));
}

void TestAlarmsTool::badLimitsEntries()
{
    QVERIFY(writeFile(path("bad.ini"),
        "[No Such Channel]\nRED_LOW = 1\n[Battery Voltage]\nRED_LOW = twenty\nYELLOW_HIGH = 28\nCOLOUR = 3\n"));
    const Run r = run({ "--limits", "bad.ini", "--alarms", "bad.csv", "pass.kss" });
    QCOMPARE(r.exitCode, 0);
    for (const char *line : { "bad.ini, line 1", "bad.ini, line 4", "bad.ini, line 6" })
        QVERIFY2(r.err.contains(QLatin1StringView(line)), qPrintable(r.err));
    // The good entry is used.
    QCOMPARE(readAll(path("bad.csv")),
        QByteArray("record;received;channel;value;level\r\n"
                   "4;2026-12-12 10:20:34.000;Battery Voltage;28.54601;yellow\r\n"));

    // However many bad lines, they are counted past the first 100 and the good entry is still used.
    QByteArray noisy("[Battery Voltage]\nYELLOW_HIGH = 28\n");
    for (int i = 0; i < 250; ++i)
        noisy += "COLOUR = " + QByteArray::number(i) + "\n";
    QVERIFY(writeFile(path("noisy.ini"), noisy));
    const Run many = run({ "--limits", "noisy.ini", "--alarms", "noisy.csv", "pass.kss" });
    QCOMPARE(many.exitCode, 0);
    QVERIFY2(many.err.contains(u"noisy.ini, line 102: "), qPrintable(many.err));
    QVERIFY(!many.err.contains(u"line 103"));
    QVERIFY(many.err.contains(u"noisy.ini: and 150 more problems"));
    QCOMPARE(readAll(path("noisy.csv")), readAll(path("bad.csv")));

    // A limits file that cannot be read stops the run before anything is written.
    const Run missing = run({ "--limits", "none.ini", "--alarms", "none.csv", "--csv", "none-out.csv", "pass.kss" });
    QCOMPARE(missing.exitCode, 1);
    QVERIFY(missing.err.contains(u"none.ini"));
    QVERIFY(!QFile::exists(path("none.csv")) && !QFile::exists(path("none-out.csv")));
    // Nor is the limits file ever written over.
    const Run over = run({ "--limits", "limits.ini", "--alarms", "limits.ini", "pass.kss" });
    QCOMPARE(over.exitCode, 1);
    QCOMPARE(readAll(path("limits.ini")), QByteArray(LimitsText));
}

void TestAlarmsTool::usage_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    QTest::newRow("alarms without limits")
        << QStringList { "--alarms", "a.csv", "pass.kss" } << "--alarms needs --limits";
    QTest::newRow("fail-on without limits")
        << QStringList { "--fail-on", "red", "pass.kss" } << "--fail-on needs --limits";
    QTest::newRow("fail-on level") << QStringList { "--limits", "limits.ini", "--fail-on", "orange", "pass.kss" }
                                   << "--fail-on needs yellow or red";
    QTest::newRow("command outside live")
        << QStringList { "--limits", "limits.ini", "--alarm-command", "x", "pass.kss" } << "belongs to --live";
    QTest::newRow("command without limits")
        << QStringList { "--live", "127.0.0.1:1", "--alarm-command", "x" } << "--alarm-command needs --limits";
}

void TestAlarmsTool::usage()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    const Run r = run(arguments);
    QCOMPARE(r.exitCode, 2);
    QVERIFY2(r.err.contains(message), qPrintable(r.err));
}

void TestAlarmsTool::liveAlarmLinesAndCommand()
{
    // The alarm command: a script that appends its arguments to a file, one run a line (the runs go
    // side by side, so their lines may come in either order), and says so.
    const QString script = path("alarm.sh");
    const QString record = path("alarm-args.txt");
    QVERIFY(writeFile(script,
        QStringLiteral("#!/bin/sh\necho \"told of $1\"\nprintf '%s|%s|%s|%s\\n' \"$@\" >> '%1'\n")
            .arg(record)
            .toUtf8()));
    QVERIFY(QFile::setPermissions(script, QFile::permissions(script) | QFileDevice::ExeOwner));

    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    QProcess decoder;
    decoder.setWorkingDirectory(m_dir.path());
    decoder.start(QStringLiteral(KORVEX7_DECODE),
        { "--live", QStringLiteral("127.0.0.1:%1").arg(server.serverPort()), "--log-dir", m_dir.path(), "--limits",
            "limits.ini", "--alarm-command", script });
    QVERIFY(server.waitForNewConnection(20000));
    QTcpSocket *peer = server.nextPendingConnection();
    // Two red frames (persistence 2), then the warning HIGH; live frames take the clock's time.
    peer->write(kissRecord(frameWith({ { 4, 1371 } })));
    peer->write(kissRecord(frameWith({ { 4, 1371 } })));
    peer->write(kissRecord(frameWith({ { 4, 1371 }, { 60, 3 } })));
    peer->flush();
    QTRY_COMPARE_WITH_TIMEOUT(readAll(record).count('\n'), 2, 20000);
    decoder.terminate();
    QVERIFY(decoder.waitForFinished(20000));
    const QString err = QString::fromLocal8Bit(decoder.readAllStandardError());
    // What the command prints is on standard error, marked as its own, never among the records.
    QVERIFY(!decoder.readAllStandardOutput().contains("told of"));
    QVERIFY2(err.contains(u"korvex7-decode: alarm command: output: told of Battery Voltage\n"), qPrintable(err));
    const QRegularExpression lines(
        QStringLiteral("alarm: \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} UTC  "
                       "Battery Voltage = 20.48466  red\n.*alarm: .* Battery_Warning = 3  red\n"));
    QVERIFY2(lines.match(err).hasMatch(), qPrintable(err));
    QCOMPARE(err.count(u"alarm:"), 2);
    QStringList runs = QString::fromUtf8(readAll(record)).split(u'\n', Qt::SkipEmptyParts);
    runs.sort();
    QCOMPARE(runs.size(), 2);
    const QRegularExpression time(QStringLiteral("\\|\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}$"));
    QVERIFY2(
        runs[0].startsWith(u"Battery Voltage|20.48466|red|") && time.match(runs[0]).hasMatch(), qPrintable(runs[0]));
    QVERIFY2(runs[1].startsWith(u"Battery_Warning|3|red|") && time.match(runs[1]).hasMatch(), qPrintable(runs[1]));
}

QTEST_GUILESS_MAIN(TestAlarmsTool)
#include "tst_alarmstool.moc"
