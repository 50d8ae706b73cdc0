// The session's alarm log without a window: where the limits file is found, bad entries, judging a
// large store in slices from the event loop, pass numbers, acknowledgements, and live frames from a
// KISS server on 127.0.0.1 that start the alarm command.

#include "app/alarmcommand.h"
#include "app/session.h"
#include "core/frameencoder.h"
#include "sources/kissframing.h"
#include "sources/liveclient.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Battery Voltage (channel 4): raw 1371 is red (below 20.5), 2000 ok, 3500 yellow (above 28).
QByteArray voltageFrame(std::uint32_t raw)
{
    // Frames made here start from the frame encodeFrame builds from an empty value set, so they
    // differ in the raw value set on channel 4.
    QByteArray frame = FrameLayout::encodeFrame({});
    FrameLayout::setChannelRaw(frame, 4, raw);
    return frame;
}

// The limits file most tests write: one section named by the channel caption, with only a red
// lower bound and a yellow upper bound, so any value between them is ok.
constexpr char VoltageLimits[] = "[Battery Voltage]\nRED_LOW = 20.5\nYELLOW_HIGH = 28\n";

} // namespace

// Each private slot is one Qt Test case, and init() runs before every one of them, so no test sees
// another's files or environment.
class TestAlarmLog : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void limitsFileFoundLikeConfIni_data();
    void limitsFileFoundLikeConfIni();
    void badEntriesAreReported();
    void largeStoreJudgedInSlices();
    void passesAndAcknowledgements();
    void liveFramesStartTheAlarmCommand();
    void alarmCommandThatCannotStart();
    void alarmCommandEnvironment();
    void alarmCommandAtMostFourAtOnce();
    void alarmCommandTimeLimit();
    void alarmCommandOutputBounded();

private:
    // Writes body behind a /bin/sh line, gives the owner the right to run it, and returns its full
    // path for AlarmCommand::setProgram.
    QString script(const QString &name, const QString &body);
    // Creates the parent folders first, so a name such as "program/conf.ini" needs no mkpath call
    // by the caller.
    void write(const QString &name, const QByteArray &bytes);
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestAlarmLog::init()
{
    // Replacing the pointer destroys the previous QTemporaryDir, which removes its folder, so each
    // test case starts from an empty folder.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // Moves the per-user configuration folder into the temporary folder, so the user's limits.ini
    // the session looks for lies under config/ there, as the data rows expect, and the real home
    // is never read.
    qputenv("XDG_CONFIG_HOME", m_dir->filePath(QStringLiteral("config")).toLocal8Bit());
}

void TestAlarmLog::write(const QString &name, const QByteArray &bytes)
{
    const QString path = m_dir->filePath(name);
    // A failed QVERIFY inside a helper only returns from the helper; the test is already marked
    // failed, but the caller keeps running.
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

void TestAlarmLog::limitsFileFoundLikeConfIni_data()
{
    QTest::addColumn<QStringList>("files"); // written with the voltage limits
    QTest::addColumn<QByteArray>("conf"); // "@": the temporary folder
    QTest::addColumn<QString>("used"); // relative to the temporary folder
    QTest::addColumn<bool>("limited");
    // With no file anywhere, the user's path is still reported as the one in use, but no limits
    // are loaded.
    QTest::newRow("none") << QStringList() << QByteArray() << "config/korvex7/limits.ini" << false;
    QTest::newRow("user's") << QStringList { "config/korvex7/limits.ini" } << QByteArray()
                            << "config/korvex7/limits.ini" << true;
    // A limits.ini beside the program is taken before the user's, even when both exist.
    QTest::newRow("beside the program first") << QStringList { "program/limits.ini", "config/korvex7/limits.ini" }
                                              << QByteArray() << "program/limits.ini" << true;
    // LIMITS_PATH in conf.ini overrides both places; the path is used exactly as written, upper
    // case kept, and a CRLF line end is accepted.
    QTest::newRow("LIMITS_PATH wins, case kept")
        << QStringList { "program/limits.ini", "Other/Limits.INI" }
        << QByteArray("LIMITS_PATH = @/Other/Limits.INI\r\n") << "Other/Limits.INI" << true;
}

void TestAlarmLog::limitsFileFoundLikeConfIni()
{
    QFETCH(QStringList, files);
    QFETCH(QByteArray, conf);
    QFETCH(QString, used);
    QFETCH(bool, limited);
    // The program folder always exists, even for rows that put no file in it, because readSettings
    // is pointed at it.
    QVERIFY(QDir().mkpath(m_dir->filePath("program")));
    for (const QString &file : files)
        write(file, VoltageLimits);
    if (!conf.isEmpty())
        write("program/conf.ini", conf.replace('@', m_dir->path().toUtf8()));
    Session session;
    session.readSettings(m_dir->filePath("program"));
    // Compared as exact strings, so a lookup that changed the case of "Other/Limits.INI" would
    // fail here.
    QCOMPARE(session.limitsPath(), m_dir->filePath(used));
    QCOMPARE(session.alarms().hasLimits(), limited);
    // A limits file that simply is not found by the search is not reported; only an explicit
    // LIMITS_PATH that names nothing is, as the next test shows.
    QVERIFY(session.limitsMessages().isEmpty());
}

void TestAlarmLog::badEntriesAreReported()
{
    // No blanks around '=' here, unlike the data rows, so both spellings of a conf.ini line are
    // exercised.
    write("program/conf.ini", "LIMITS_PATH=" + m_dir->filePath("missing.ini").toUtf8() + "\n");
    Session session;
    session.readSettings(m_dir->filePath("program"));
    // A LIMITS_PATH that names nothing is said, not passed over.
    QCOMPARE(session.limitsMessages().size(), 1);
    // The message starts with the path that was asked for, so the user can see which file is
    // meant.
    QVERIFY(session.limitsMessages()[0].startsWith(m_dir->filePath("missing.ini")));

    write("bad.ini", "[Battery Voltage]\nRED_LOW = 20.5\nYELLOW_LOW = 19\n[Nothing]\n");
    session.loadLimits(m_dir->filePath("bad.ini"));
    // Two messages, both about bad.ini, so loadLimits drops the earlier LIMITS_PATH message
    // instead of appending to it.
    QCOMPARE(session.limitsMessages().size(), 2);
    QVERIFY2(session.limitsMessages()[0].contains(u"bad.ini, line 3"), qPrintable(session.limitsMessages()[0]));
    QVERIFY2(session.limitsMessages()[1].contains(u"bad.ini, line 4"), qPrintable(session.limitsMessages()[1]));
    QVERIFY(session.alarms().hasLimits()); // RED_LOW is used
}

void TestAlarmLog::largeStoreJudgedInSlices()
{
    Session session;
    RecordStore &store = session.telemetry().store;
    // Alternating runs of 1000 red and 1000 ok records: 2 events every 2000 records.
    const QByteArray red = voltageFrame(1371);
    const QByteArray ok = voltageFrame(2000);
    // Three whole slices plus 1000 records, so judging needs four slices and the last run of
    // records is cut by no slice boundary of its own.
    const int records = 3 * AlarmLog::SliceRecords + 1000;
    for (int i = 0; i < records; ++i)
        store.append((i / 1000) % 2 == 0 ? red : ok, QString());
    write("limits.ini", VoltageLimits);
    AlarmLog &alarms = session.alarms();
    // The spy is attached before loadLimits, so the slice judged inside that call is counted as
    // well.
    QSignalSpy added(&alarms, &AlarmLog::entriesAdded);
    session.loadLimits(m_dir->filePath("limits.ini"));

    // One slice at once, the rest from the event loop.
    QVERIFY(alarms.isBehind());
    // Right after loadLimits returns, exactly one slice has been judged; the rest waits for the
    // event loop.
    QCOMPARE(alarms.evaluator().evaluatedThrough(), AlarmLog::SliceRecords);
    // QTRY_VERIFY spins the event loop until the condition holds or its default timeout passes,
    // which lets the remaining slices run.
    QTRY_VERIFY(!alarms.isBehind());
    // One entriesAdded per slice: the synchronous one and three from the event loop.
    QCOMPARE(added.size(), 4);
    // Each run of 1000 is one level change and so one entry; the count of runs is records / 1000.
    QCOMPARE(static_cast<int>(alarms.entries().size()), records / 1000);
    // The last entry is the first record of the last run of 1000, numbered records - 999.
    QCOMPARE(alarms.entries().back().event.record, records - 999);
    // The last run is red, so the level at the final record on channel 4 is Red.
    QCOMPARE(alarms.levelAt(records, 4), Level::Red);
    // Runs alternate starting with red, so an odd number n of runs holds (n + 1) / 2 red ones,
    // which equals records / 2000 + 1 when records is an odd multiple of 1000.
    QCOMPARE(alarms.unacknowledgedRed(), records / 2000 + 1);

    // A new load empties the store: the log starts again.
    QSignalSpy restarted(&alarms, &AlarmLog::restarted);
    store.clear();
    store.append(ok, QString());
    // update() finds the store no longer continues what was judged, emits restarted once, and
    // throws the old entries and their acknowledgements away.
    alarms.update();
    QCOMPARE(restarted.size(), 1);
    // A first record that is ok makes no entry, unlike a first yellow or red one.
    QVERIFY(alarms.entries().empty());
    QCOMPARE(alarms.unacknowledgedRed(), 0);
}

void TestAlarmLog::passesAndAcknowledgements()
{
    Session session;
    RecordStore &store = session.telemetry().store;
    // Pass 1 at 10:00 (red, ok), a record without a time (red), pass 2 an hour later (ok, red).
    store.append(voltageFrame(1371), QStringLiteral("2026-12-12 10:00:00"));
    store.append(voltageFrame(2000), QStringLiteral("2026-12-12 10:00:10"));
    store.append(voltageFrame(1371), QString());
    store.append(voltageFrame(2000), QStringLiteral("2026-12-12 11:00:00"));
    store.append(voltageFrame(1371), QStringLiteral("2026-12-12 11:00:10.500"));
    write("limits.ini", VoltageLimits);
    session.loadLimits(m_dir->filePath("limits.ini"));
    AlarmLog &alarms = session.alarms();
    QVERIFY(!alarms.isBehind());
    const std::deque<AlarmEntry> &entries = alarms.entries();
    QCOMPARE(entries.size(), std::size_t(5));
    // The two timed pairs form passes 1 and 2, with an hour between them; the record without a
    // time belongs to no pass and gets 0.
    const int passes[] = { 1, 1, 0, 2, 2 };
    for (int i = 0; i < 5; ++i) {
        // Entry record numbers count from 1, the same numbering the store uses.
        QCOMPARE(entries[i].event.record, i + 1);
        QCOMPARE(entries[i].pass, passes[i]);
        // Records judged from the store, not received live, are never marked live.
        QVERIFY(!entries[i].live);
    }
    // Fractional seconds in the stored time survive to milliseconds and back into the text.
    QCOMPARE(alarmTimeText(entries[4].receivedMs), QStringLiteral("2026-12-12 11:00:10.500"));
    // A record stored without a time gives an empty time text, not a placeholder instant.
    QCOMPARE(alarmTimeText(entries[2].receivedMs), QString());
    // Raw 1371 on channel 4 shows as 20.48466, just under the RED_LOW of 20.5, which is why it is
    // red.
    QCOMPARE(alarmValueText(entries[0].event), QStringLiteral("20.48466"));

    // The red entries are those of records 1, 3 and 5.
    QCOMPARE(alarms.unacknowledgedRed(), 3);
    QSignalSpy changed(&alarms, &AlarmLog::acknowledgementsChanged);
    const int some[] = { 0, 1, 99 }; // a red, an ok, and one that is not there
    // acknowledge takes entry indexes from 0: index 0 is the red of record 1, index 1 an ok entry,
    // and 99 is skipped without error.
    alarms.acknowledge(some);
    QCOMPARE(alarms.unacknowledgedRed(), 2);
    alarms.acknowledge(some); // nothing new
    // Acknowledging entries that already are acknowledged emits no second acknowledgementsChanged.
    QCOMPARE(changed.size(), 1);
    alarms.acknowledgeAll();
    QCOMPARE(alarms.unacknowledgedRed(), 0);
    // acknowledgeAll marks every entry, the ok ones as well, not only the red ones.
    QVERIFY(std::all_of(entries.begin(), entries.end(), [](const AlarmEntry &e) { return e.acknowledged; }));
}

void TestAlarmLog::liveFramesStartTheAlarmCommand()
{
    // The alarm command: a script that appends its arguments, one a line, to a file. The caption has
    // a blank and the value may start with "-": no shell may split or read them.
    const QString script = m_dir->filePath("alarm.sh");
    const QString record = m_dir->filePath("args.txt");
    write("alarm.sh",
        QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do echo \"[$a]\" >> '%1'; done\n").arg(record).toUtf8());
    QVERIFY(QFile::setPermissions(script, QFile::permissions(script) | QFileDevice::ExeOwner));
    write("limits.ini", VoltageLimits);

    QTcpServer server;
    // LocalHost with no port picks a free port, which is then written into conf.ini as TCP_PORT.
    QVERIFY(server.listen(QHostAddress::LocalHost));
    write("program/conf.ini",
        QStringLiteral("TCP_SERVER=127.0.0.1\nTCP_PORT=%1\nLOG_PATH=%2\nLIMITS_PATH=%3\nALARM_COMMAND=%4\n")
            .arg(server.serverPort())
            .arg(m_dir->path(), m_dir->filePath("limits.ini"), script)
            .toUtf8());
    Session session;
    session.readSettings(m_dir->filePath("program"));
    // ALARM_COMMAND is kept as the program path exactly as given.
    QCOMPARE(session.alarms().command().program(), script);
    // A loaded record before the live ones starts no command.
    session.telemetry().store.append(voltageFrame(3500), QStringLiteral("2026-12-12 10:00:00"));
    session.alarms().update();
    // The loaded record becomes an entry, but only live entries start the command, so the args
    // file stays empty for now.
    QCOMPARE(session.alarms().entries().size(), std::size_t(1));

    QSignalSpy red(&session.alarms(), &AlarmLog::liveRedAlarm);
    session.setLiveReception(true);
    // setLiveReception(true) makes the session connect to the server named in conf.ini; the wait
    // gives that connection up to 20 s.
    QVERIFY(server.waitForNewConnection(20000));
    QTcpSocket *peer = server.nextPendingConnection();
    // Two KISS frames with command byte 0x00, one red and one ok, sent in a single write so the
    // client must split them itself.
    peer->write(kissFrame(0x00, voltageFrame(1371)) + kissFrame(0x00, voltageFrame(2000)));
    // Three records: the loaded one plus the two live frames.
    QTRY_COMPARE_WITH_TIMEOUT(session.telemetry().store.recordCount(), 3, 20000);
    QCOMPARE(red.size(), 1);
    // The signal carries the entry index of the red live frame: 0 is the loaded entry, 1 the red,
    // 2 the ok.
    QCOMPARE(red[0][0].toInt(), 1);
    const std::deque<AlarmEntry> &entries = session.alarms().entries();
    QCOMPARE(entries.size(), std::size_t(3));
    QVERIFY(!entries[0].live && entries[1].live && entries[2].live);
    // Entry 1 is the newest live red not yet acknowledged; once it is acknowledged, -1 says there
    // is none.
    QCOMPARE(session.alarms().newestUnacknowledgedLiveRed(), 1);
    const int first[] = { 1 };
    session.alarms().acknowledge(first);
    QCOMPARE(session.alarms().newestUnacknowledgedLiveRed(), -1);

    // Eight lines means both runs, for the red and for the ok frame, have written all four
    // arguments each; the file is read again on every try.
    QTRY_COMPARE_WITH_TIMEOUT(
        QFile(record).size() > 0 &&
            [&] {
                QFile f(record);
                return f.open(QIODevice::ReadOnly) && f.readAll().count('\n') == 8;
            }(),
        true, 20000);
    QFile file(record);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    // The two commands run side by side and their lines may interleave: compare what was written.
    QStringList got;
    for (const QByteArray &line : lines)
        if (!line.isEmpty())
            got << QString::fromUtf8(line);
    QVERIFY2(got.contains(u"[Battery Voltage]") && got.contains(u"[20.48466]") && got.contains(u"[red]")
            && got.contains(u"[22.86634]") && got.contains(u"[ok]"),
        qPrintable(got.join(u' ')));
    // The caption is passed once per run, and both live entries started a run, the ok one
    // included.
    QCOMPARE(got.count(QStringLiteral("[Battery Voltage]")), 2);
    // Stops reception before the server and session go out of scope, in declaration order.
    session.setLiveReception(false);
}

void TestAlarmLog::alarmCommandThatCannotStart()
{
    AlarmCommand command;
    QSignalSpy started(&command, &AlarmCommand::started);
    QSignalSpy failed(&command, &AlarmCommand::failed);
    const AlarmEntry entry;
    // An AlarmEntry made with no values is enough, as only program and start are tested.
    command.startFor(entry); // no program: nothing is started, nothing fails
    const QString missing = m_dir->filePath("no-such-program");
    command.setProgram(missing);
    command.startFor(entry);
    // A program that does not exist is reported through failed, with its path, once the start
    // attempt has run.
    QTRY_COMPARE(failed.size(), 1);
    QCOMPARE(started.size(), 0);
    QCOMPARE(failed[0][0].toString(), missing);
    // After a failed start no run is left counted, so the limit of runs at once is not used up.
    QCOMPARE(command.running(), 0);
}

QString TestAlarmLog::script(const QString &name, const QString &body)
{
    const QString path = m_dir->filePath(name);
    write(name, (QStringLiteral("#!/bin/sh\n") + body).toUtf8());
    QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner);
    return path;
}

// The program gets the environment without the peers' secrets and the station's options.
void TestAlarmLog::alarmCommandEnvironment()
{
    const QString seen = m_dir->filePath("env.txt");
    AlarmCommand command;
    // env writes to a side file that mv then renames, so the file appears complete and QTRY never
    // reads half of it.
    command.setProgram(script("env.sh", QStringLiteral("env > '%1.new' && mv '%1.new' '%1'\n").arg(seen)));
    const QList<std::pair<const char *, QByteArray>> given { { "SATNOGS_DB_TOKEN", "db-key-1234" },
        { "INFLUX_TOKEN", "influx-token-5678" }, { "KORVEX7_OPTIONS", "--influx-url http://u:pw@127.0.0.1/" },
        { "KORVEX7_SERVER", "127.0.0.1:8001" }, { "KORVEX7_ALARM_TEST", "kept" } };
    for (const auto &[name, value] : given)
        qputenv(name, value);
    // The variables are removed right after startFor, so the run sees them only if startFor takes
    // the environment at the time of the call.
    command.startFor(AlarmEntry {});
    for (const auto &[name, value] : given)
        qunsetenv(name);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(seen), 10000);
    QFile file(seen);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray environment = file.readAll();
    // Matched as a whole line, either after a line break or at the start of the file, so only that
    // exact variable and value count.
    QVERIFY(environment.contains("\nKORVEX7_ALARM_TEST=kept\n") || environment.startsWith("KORVEX7_ALARM_TEST=kept\n"));
    // PATH is still passed, so the script can find env and mv.
    QVERIFY(environment.contains("PATH="));
    for (const auto &[name, value] : given) {
        if (QByteArrayView(name) != "KORVEX7_ALARM_TEST")
            QVERIFY2(!environment.contains(name) && !environment.contains(value), name);
    }
}

// Four runs at most; the alarms meanwhile are counted, and said once a run has ended.
void TestAlarmLog::alarmCommandAtMostFourAtOnce()
{
    AlarmCommand command;
    // exec makes the run the sleep itself, so each run lasts about one second and the four
    // overlap.
    command.setProgram(script("slow.sh", QStringLiteral("exec sleep 1\n")));
    QSignalSpy started(&command, &AlarmCommand::started);
    QSignalSpy messages(&command, &AlarmCommand::message);
    for (int i = 0; i < 16; ++i)
        command.startFor(AlarmEntry {});
    // The count goes up inside startFor, before the started signals arrive through the event loop.
    QCOMPARE(command.running(), 4);
    QTRY_COMPARE(started.size(), AlarmCommand::MaxRunning);
    QTRY_COMPARE_WITH_TIMEOUT(command.running(), 0, 10000);
    QCOMPARE(messages.size(), 1);
    // 16 requests and 4 runs: the 12 others are counted and said in one message after the runs
    // ended, not one message each.
    QCOMPARE(messages[0][0].toString(), QStringLiteral("12 alarm commands skipped while 4 ran"));
    command.startFor(AlarmEntry {}); // room again
    // Once the four runs have ended a new request starts at once, bringing the started count to
    // five.
    QTRY_COMPARE(started.size(), 5);
}

// A run over the time limit is ended, also one that ignores SIGTERM, and said.
void TestAlarmLog::alarmCommandTimeLimit()
{
    AlarmCommand command;
    // trap '' TERM ignores the terminate signal and the loop never ends, so only a harder stop can
    // end this run.
    const QString program = script("hangs.sh", QStringLiteral("trap '' TERM\nwhile :; do sleep 1; done\n"));
    command.setProgram(program);
    // The limit is in milliseconds: 300 shows up as 0.3 s in the message.
    command.setTimeLimit(300);
    QSignalSpy messages(&command, &AlarmCommand::message);
    AlarmEntry entry;
    // The channel number gives the caption the message names.
    entry.event.channel = 4; // Battery Voltage
    QElapsedTimer clock;
    clock.start();
    command.startFor(entry);
    QTRY_COMPARE_WITH_TIMEOUT(command.running(), 0, 10000);
    // Ending well before 5 s shows that a forced stop follows the ignored SIGTERM soon after the
    // limit.
    QVERIFY(clock.elapsed() < 5000);
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages[0][0].toString(),
        program + QStringLiteral(" for Battery Voltage still ran after 0.3 s; it was ended"));
}

// The program's output comes back as a few quoted lines, the rest counted; none of it reaches our own output.
void TestAlarmLog::alarmCommandOutputBounded()
{
    AlarmCommand command;
    command.setProgram(script("chatty.sh",
        QStringLiteral("i=0\nwhile [ $i -lt 500 ]; do printf 'line %s \\033[31mred\\n' $i; i=$((i+1)); done\n"
                       "echo error >&2\n")));
    QSignalSpy messages(&command, &AlarmCommand::message);
    command.startFor(AlarmEntry {});
    QTRY_COMPARE_WITH_TIMEOUT(command.running(), 0, 10000);
    // One message per quoted line up to MaxOutputLines, then one more with the byte count of the
    // rest.
    QCOMPARE(messages.size(), AlarmCommand::MaxOutputLines + 1);
    // The escape byte is shown as the text \x1b, so the program's output cannot colour or move our
    // own output.
    QCOMPARE(messages[0][0].toString(), QStringLiteral("output: line 0 \\x1b[31mred"));
    QCOMPARE(messages[9][0].toString(), QStringLiteral("output: line 9 \\x1b[31mred"));
    // 490 lines of "line N \x1b[31mred\n" and "error\n".
    qint64 rest = 6;
    for (int i = 10; i < 500; ++i)
        rest += QByteArray::number(i).size() + 15;
    QCOMPARE(messages[10][0].toString(), QStringLiteral("%1 more bytes of output not shown").arg(rest));
}

// Needs a QCoreApplication and its event loop for the sockets, processes and timers, but no GUI.
QTEST_GUILESS_MAIN(TestAlarmLog)
#include "tst_alarmlog.moc"
