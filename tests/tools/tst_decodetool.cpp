// korvex7-decode run as a process on small recordings: outputs, exit status, inputs left alone.

#include "core/channelcatalogue.h"
#include "output/csvexport.h"
#include "output/timeexports.h"
#include "output/tlmreport.h"
#include "sources/kissframing.h"
#include "sources/kissreader.h"
#include "sources/satnogsreader.h"

#include <QBuffer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Outcome of one run of the tool. exitCode stays -1 when the process did not finish within the
// timeout or did not exit normally, so any comparison against a real exit status fails. out holds
// raw standard output bytes; err holds standard error decoded with the local 8-bit codec.
struct Run {
    int exitCode = -1;
    QByteArray out;
    QString err;
};

using Environment = QMap<QString, QString>;

// A telemetry frame whose bytes run through every value, C0 and DB included.
QByteArray telemetryFrame(int seed)
{
    // Each byte is (i*37 + seed*11) mod 256, so consecutive positions step by 37 and each seed
    // shifts the whole frame. For example, seed 0 starts 0x00, 0x25, 0x4A and seed 1 starts at
    // 0x0B.
    QByteArray frame(125, Qt::Uninitialized);
    for (int i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<char>((i * 37 + seed * 11) & 0xFF);
    return frame;
}

QByteArray bigEndian64(quint64 value)
{
    // Fills from the last byte backwards, taking the low 8 bits each time, so the most significant
    // byte lands at index 0. For example, 0x0102 gives six zero bytes, then 01 02.
    QByteArray bytes(8, Qt::Uninitialized);
    for (int i = 7; i >= 0; --i, value >>= 8)
        bytes[i] = static_cast<char>(value & 0xFF);
    return bytes;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // True only when the file opened and every byte was written. A short write counts as failure,
    // so the QVERIFY in initTestCase stops there rather than letting later slots read a truncated
    // recording.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    // A file that cannot be read yields marker text instead of an empty array, so a comparison
    // against an expected empty output, as for none.lp, still fails when the file is absent.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

} // namespace

// Each slot runs the built tool in the temporary folder and checks its output against what the
// linked readers and writers produce in-process for the same files. The command-line exports must
// match the in-process ones byte for byte.
class TestDecodeTool : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void summaryWithoutOutputs();
    void csvIsTheExportOfTheLoad_data();
    void csvIsTheExportOfTheLoad();
    void tlmAndDump();
    void satnogsInputs();
    void timeExports();
    void channelList();
    void readerByName();
    void usage_data();
    void usage();
    void missingKissInputEndsRun();
    void missingSatnogsInputCountsAsEmpty();
    void neverWritesOverAnInput();
    void unwritableOutput();
    void progressOnlyOnATerminal();
    void namesThatAreNotUtf8();

private:
    // The default map sets LC_ALL=C. A caller's map replaces that default entirely, so passing an
    // empty map leaves no locale variable set at all.
    Run run(const QStringList &arguments, const Environment &environment = { { "LC_ALL", "C" } });
    // Resolves names inside the temporary folder, which is also the tool's working directory. A
    // relative name given to the tool and the path built here therefore refer to the same file.
    QString path(const QString &name) const { return m_dir.filePath(name); }
    // What the window would hold after opening these files in this order.
    void load(Telemetry &telemetry, const QStringList &names, bool satnogs = false);

    // Lives for the whole test run. Files from initTestCase and from earlier slots, such as ok.tlm
    // and pass1.kss, stay in place for later slots to use.
    QTemporaryDir m_dir;
};

void TestDecodeTool::initTestCase()
{
    // Every other slot reads files written here, so an unusable folder must stop the suite at
    // once.
    QVERIFY(m_dir.isValid());
    // pass1: a text timestamp with three frames, then a numeric one with a fourth frame.
    QByteArray pass1 = kissFrame(0x09, "2024-05-01 10:00:00.123 UTC");
    // Here 0x09 marks the timestamp frames and 0x00 the telemetry frames. pass1 gets four
    // telemetry frames, which the summary reports as 4 records.
    for (int seed = 0; seed < 3; ++seed)
        pass1 += kissFrame(0x00, telemetryFrame(seed));
    // The numeric timestamp is eight big-endian bytes produced by bigEndian64. timeExports relies
    // on it to give the fourth record a later time than the first three.
    pass1 += kissFrame(0x09, bigEndian64(1714557600345));
    pass1 += kissFrame(0x00, telemetryFrame(3));
    QVERIFY(writeFile(path("pass1.kss"), pass1));
    // pass2 holds two telemetry frames and no timestamp frame. Its records get a time only from a
    // timestamp read earlier in the same load, and run alone they have none.
    QVERIFY(writeFile(path("pass2.kss"), kissFrame(0x00, telemetryFrame(4)) + kissFrame(0x00, telemetryFrame(5))));

    // Each line is "2024-05-01 10:0N:00," with N the seed from 6 to 8, followed by the frame in
    // hex. This gives three records one minute apart.
    QByteArray satnogs;
    for (int seed = 6; seed < 9; ++seed)
        satnogs
            += QByteArray("2024-05-01 10:0") + QByteArray::number(seed) + ":00," + telemetryFrame(seed).toHex() + '\n';
    QVERIFY(writeFile(path("sat.csv"), satnogs));
}

Run TestDecodeTool::run(const QStringList &arguments, const Environment &environment)
{
    QProcess process;
    // Starts from the system environment but removes all three locale variables. Only the caller's
    // map then decides the locale, and the machine's own LANG cannot leak into the locale rows of
    // csvIsTheExportOfTheLoad.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : { "LC_ALL", "LC_NUMERIC", "LANG" })
        env.remove(QString::fromLatin1(name));
    for (auto it = environment.begin(); it != environment.end(); ++it)
        env.insert(it.key(), it.value());
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(m_dir.path());
    // KORVEX7_DECODE must be defined at build time as the tool's path.
    process.start(QStringLiteral(KORVEX7_DECODE), arguments);
    Run result;
    // Waits up to 60 s. On timeout or crash, the default Run with exitCode -1 is returned and no
    // output is read.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return result;
    result.exitCode = process.exitCode();
    result.out = process.readAllStandardOutput();
    result.err = QString::fromLocal8Bit(process.readAllStandardError());
    return result;
}

void TestDecodeTool::load(Telemetry &telemetry, const QStringList &names, bool satnogs)
{
    // The LoadReport is discarded. Every file is read into the same telemetry in the given order,
    // so records accumulate. The satnogs flag picks one reader for all names.
    LoadReport view;
    for (const QString &name : names) {
        if (satnogs)
            readSatnogsCsv(path(name), telemetry, view);
        else
            readKissFile(path(name), telemetry, view);
    }
}

void TestDecodeTool::summaryWithoutOutputs()
{
    // The same file given twice is read twice: 4 + 2 + 4 = 10, so inputs are not de-duplicated. A
    // clean run writes nothing to standard error.
    const Run result = run({ "pass1.kss", "pass2.kss", "pass1.kss" });
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.out,
        QByteArray("pass1.kss: 4 records\npass2.kss: 2 records\npass1.kss: 4 records\n"
                   "total: 10 records\n"));
    QCOMPARE(result.err, QString());
}

void TestDecodeTool::csvIsTheExportOfTheLoad_data()
{
    // Each row pairs locale variables with the locale the CSV export is expected to use.
    QTest::addColumn<Environment>("environment");
    QTest::addColumn<QLocale>("locale");
    const QLocale german(QLocale::German, QLocale::Germany);
    // LC_ALL=C wins over a German LANG.
    QTest::newRow("LC_ALL=C") << Environment { { "LC_ALL", "C" }, { "LANG", "de_DE.UTF-8" } } << QLocale::c();
    // LC_ALL wins over LC_NUMERIC: German even though LC_NUMERIC is C.
    QTest::newRow("LC_ALL=de_DE.UTF-8") << Environment { { "LC_ALL", "de_DE.UTF-8" }, { "LC_NUMERIC", "C" } } << german;
    // Without LC_ALL, LC_NUMERIC wins over LANG.
    QTest::newRow("LC_NUMERIC before LANG")
        << Environment { { "LC_NUMERIC", "de_DE.UTF-8" }, { "LANG", "C" } } << german;
    // A LANG with an @euro modifier still selects German.
    QTest::newRow("LANG alone") << Environment { { "LANG", "de_DE@euro" } } << german;
    QTest::newRow("nothing set") << Environment {} << QLocale::c();
}

void TestDecodeTool::csvIsTheExportOfTheLoad()
{
    QFETCH(Environment, environment);
    QFETCH(QLocale, locale);
    Telemetry telemetry;
    // Files are loaded in the same order as given on the command line below, so the record order
    // matches: 2 + 4 = 6 records.
    load(telemetry, { "pass2.kss", "pass1.kss" });
    QCOMPARE(telemetry.store.recordCount(), 6);
    QBuffer expected;
    expected.open(QIODevice::WriteOnly);
    // catalogueCaptions supplies the header; the locale decides the decimal separator.
    QVERIFY(writeCsv(expected, telemetry.store, catalogueCaptions(), locale));

    // To a file and to standard output, the bytes "Write CSV File" writes for the same load.
    const Run toFile = run({ "--csv", "out.csv", "pass2.kss", "pass1.kss" }, environment);
    QCOMPARE(toFile.exitCode, 0);
    QCOMPARE(toFile.out, QByteArray());
    const QByteArray written = readFile(path("out.csv"));
    QCOMPARE(written, expected.data());
    // "-" as the output name sends the CSV to standard output instead of a file.
    const Run toStdout = run({ "--csv", "-", "pass2.kss", "pass1.kss" }, environment);
    QCOMPARE(toStdout.exitCode, 0);
    QCOMPARE(toStdout.out, expected.data());

    // Lines end in CR LF, so splitting on '\n' leaves each piece with its CR, plus one empty piece
    // after the last line.
    const QList<QByteArray> lines = written.split('\n');
    QCOMPARE(lines.size(), 8); // header, 6 records, nothing after the last CR LF
    // Covers the header and all six records: 79 semicolons means 80 fields on every line.
    for (qsizetype i = 0; i < 7; ++i)
        QCOMPARE(lines[i].count(';'), 79);
    // The second field of the first record must use the locale's decimal separator, "," for German
    // and "." for C.
    const char separator = locale.decimalPoint() == u"," ? ',' : '.';
    QVERIFY(lines[1].split(';').at(1).contains(separator));
}

void TestDecodeTool::tlmAndDump()
{
    Telemetry telemetry;
    load(telemetry, { "pass1.kss" });
    const QLocale german(QLocale::German, QLocale::Germany);
    // Record numbers start at 1 (--record 0 is rejected in usage_data), so 4 is the last record of
    // pass1. German matches the LANG given to the run below.
    const QByteArray expectedTlm = tlmReportText(tlmTextsForRecord(telemetry.store, 4, german)).toLatin1();

    const Run result
        = run({ "--tlm", "out.tlm", "--record", "4", "--dump", "-", "pass1.kss" }, { { "LANG", "de_DE.UTF-8" } });
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(readFile(path("out.tlm")), expectedTlm);
    // This count of 42 lines also shows up in unwritableOutput, where ok.tlm must carry the same
    // report length.
    QCOMPARE(expectedTlm.count("\r\n"), 42);
    // A comma only appears if the German decimal separator reached the report.
    QVERIFY(expectedTlm.contains(','));
    // The dump on standard output is the same text the in-process load produced, with 4 CR LF line
    // ends for this recording.
    QCOMPARE(result.out, telemetry.dump.text().toLatin1());
    QCOMPARE(result.out.count("\r\n"), 4);

    // Without --record the report shows the first record.
    QCOMPARE(run({ "--tlm", "first.tlm", "pass1.kss" }).exitCode, 0);
    // This run uses the default LC_ALL=C, so the expected report for record 1 uses the C locale.
    QCOMPARE(
        readFile(path("first.tlm")), tlmReportText(tlmTextsForRecord(telemetry.store, 1, QLocale::c())).toLatin1());
}

void TestDecodeTool::satnogsInputs()
{
    Telemetry telemetry;
    load(telemetry, { "sat.csv" }, true);
    QBuffer expected;
    expected.open(QIODevice::WriteOnly);
    QVERIFY(writeCsv(expected, telemetry.store, catalogueCaptions(), QLocale::c()));
    // The in-process dump starts with a count line for the three export lines.
    QVERIFY(telemetry.dump.text().startsWith(QStringLiteral("records from SatNOGS: 3\r\n")));

    // --satnogs forces the export reader. The CSV goes to standard output and the dump to a file
    // in the same run.
    const Run csv = run({ "--satnogs", "--csv", "-", "--dump", "dump.txt", "sat.csv" });
    QCOMPARE(csv.exitCode, 0);
    QCOMPARE(csv.out, expected.data());
    QCOMPARE(readFile(path("dump.txt")), telemetry.dump.text().toLatin1());

    // Forced to be a KISS recording, the same file holds no frame, and the tool says so.
    const Run asKiss = run({ "--kiss", "sat.csv" });
    // Finding no frame is only a warning on standard error. The exit status stays 0 and the
    // summary is still printed with 0 records.
    QCOMPARE(asKiss.exitCode, 0);
    QCOMPARE(asKiss.out, QByteArray("sat.csv: 0 records\ntotal: 0 records\n"));
    QCOMPARE(asKiss.err, QStringLiteral("korvex7-decode: sat.csv: no telemetry frames found\n"));
}

void TestDecodeTool::readerByName()
{
    // Today's export form, the API's JSON and a KISS recording, each picked by its name.
    QByteArray today = "timestamp|frame||station\n";
    // A header line, then records for seeds 10 and 11 at seconds 00 and 01. Fields are separated
    // by '|', and the third field is empty.
    for (int seed = 10; seed < 12; ++seed)
        today += "2024-03-10 09:53:0" + QByteArray::number(seed - 10) + "|" + telemetryFrame(seed).toHex()
            + "||Station_22\n";
    // The file has four lines: header, two frame lines, and a last line with a one-byte frame and
    // no trailing newline. The tool reports 2 of these 4 as carrying no frame.
    QVERIFY(writeFile(path("today.CSV"), today + "2024-03-10 09:53:09|00||Station_22"));
    // A JSON array holding one object, with the frame as a hex string and an ISO timestamp ending
    // in Z.
    QVERIFY(writeFile(path("api.json"),
        "[{\"frame\": \"" + telemetryFrame(12).toHex() + "\", \"timestamp\": \"2021-01-05T22:28:09Z\"}]"));
    // The array has no closing bracket and the frame is a number, not a string.
    QVERIFY(writeFile(path("broken.json"), "[{\"frame\": 1}"));

    // No --satnogs or --kiss is given, so each file's reader is chosen from its name; the
    // upper-case .CSV still counts.
    const Run mixed = run({ "today.CSV", "api.json", "pass2.kss" });
    QCOMPARE(mixed.exitCode, 0);
    QCOMPARE(
        mixed.out, QByteArray("today.CSV: 2 records\napi.json: 1 records\npass2.kss: 2 records\ntotal: 5 records\n"));
    // Frameless lines are reported, but the exit status stays 0.
    QCOMPARE(mixed.err, QStringLiteral("korvex7-decode: today.CSV: 2 of 4 lines carried no frame\n"));

    Telemetry telemetry;
    LoadReport view;
    readSatnogsCsv(path("api.json"), telemetry, view);
    // The same reader accepts the JSON file. The ISO time "2021-01-05T22:28:09Z" comes back as
    // "2021-01-05 22:28:09" for record 1.
    QCOMPARE(telemetry.store.receivedAt(1), QStringLiteral("2021-01-05 22:28:09"));

    const Run broken = run({ "broken.json", "pass2.kss" });
    // The unclosed array makes the exit status 1, but the run goes on to pass2.kss and the total
    // counts only its 2 records.
    QCOMPARE(broken.exitCode, 1);
    QCOMPARE(broken.out, QByteArray("broken.json: 0 records\npass2.kss: 2 records\ntotal: 2 records\n"));
    QVERIFY2(broken.err.contains(QStringLiteral("broken.json: the JSON array is not closed; nothing loaded from it")),
        qPrintable(broken.err));

    // --satnogs reads a recording as an export: no frame in it, said on standard error, exit 0.
    const Run forced = run({ "--satnogs", "pass2.kss" });
    QCOMPARE(forced.exitCode, 0);
    QVERIFY2(forced.err.endsWith(QStringLiteral("korvex7-decode: pass2.kss: no telemetry frames found\n")),
        qPrintable(forced.err));

    // An empty file is read and empty: nothing to say.
    QVERIFY(writeFile(path("empty.csv"), {}));
    const Run empty = run({ "empty.csv" });
    QCOMPARE(empty.exitCode, 0);
    QCOMPARE(empty.err, QString());
}

void TestDecodeTool::timeExports()
{
    Telemetry telemetry;
    load(telemetry, { "pass1.kss", "pass2.kss" });
    // Times: three records at 10:00:00.123, then three at 10:00:00.345 (pass2 has no timestamp frame
    // and carries the last one of pass1).
    const auto expected = [&](const std::function<bool(QIODevice &)> &write) {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        return write(buffer) ? buffer.data() : QByteArray("write failed");
    };
    // With the default gap the six records fall into fewer passes than with 60; split has one more
    // line than passes.
    const QByteArray passes = expected([&](QIODevice &d) { return writePassList(d, findPasses(telemetry.store)); });
    const QByteArray split = expected([&](QIODevice &d) { return writePassList(d, findPasses(telemetry.store, 60)); });
    QCOMPARE(passes.count('\n'), 2);
    QCOMPARE(split.count('\n'), 3);

    // Three outputs in one run under German LANG, with the Influx lines on standard output.
    const Run result = run({ "--passes", "p.csv", "--jsonl", "r.jsonl", "--influx", "-", "pass1.kss", "pass2.kss" },
        { { "LANG", "de_DE.UTF-8" } });
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.err, QString());
    QCOMPARE(readFile(path("p.csv")), passes);
    QCOMPARE(readFile(path("r.jsonl")), expected([&](QIODevice &d) { return writeJsonLines(d, telemetry.store); }));
    QCOMPARE(result.out, expected([&](QIODevice &d) { return writeInfluxLines(d, telemetry.store).ok(); }));
    // One Influx line per timed record: all six have a time here.
    QCOMPARE(result.out.count('\n'), 6);

    QCOMPARE(run({ "--passes", "split.csv", "--pass-gap", "0.001", "pass1.kss", "pass2.kss" }).exitCode, 0);
    QCOMPARE(readFile(path("split.csv")), split);

    // Without any timestamp frame no record has a time: no line, and the count on standard error.
    const Run untimed = run({ "--influx", "none.lp", "pass2.kss" });
    QCOMPARE(untimed.exitCode, 0);
    QCOMPARE(readFile(path("none.lp")), QByteArray());
    QVERIFY2(untimed.err.contains(QStringLiteral("2 records without a reception time")), qPrintable(untimed.err));

    // A time past 2262 is a time all the same: the reason given is the line protocol's range.
    QVERIFY(writeFile(path("late.kss"),
        kissFrame(0x00, telemetryFrame(1)) + kissFrame(0x09, bigEndian64(10413792000000)) // 2300-01-01
            + kissFrame(0x00, telemetryFrame(2))));
    const Run late = run({ "--influx", "late.lp", "late.kss" });
    QCOMPARE(late.exitCode, 0);
    QCOMPARE(late.err,
        QStringLiteral("korvex7-decode: late.lp: 1 records without a reception time and 1 records outside the time "
                       "range the line protocol can hold (1677–2262) were left out\n"));
}

void TestDecodeTool::channelList()
{
    const Run result = run({ "--channels" });
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.err, QString());
    QJsonParseError error;
    // The whole of standard output must parse as a single JSON array.
    const QJsonDocument document = QJsonDocument::fromJson(result.out, &error);
    QVERIFY2(error.error == QJsonParseError::NoError && document.isArray(), qPrintable(error.errorString()));
    const QJsonArray channels = document.array();
    // One object per channel, in index order.
    QCOMPARE(channels.size(), ChannelCount);
    const QStringList kinds { "analog", "warning", "flag" };
    for (int i = 0; i < ChannelCount; ++i) {
        const QJsonObject channel = channels[i].toObject();
        // QJsonObject::keys() returns sorted keys, so this also rules out any extra or missing
        // key.
        QCOMPARE(channel.keys(), QStringList({ "caption", "group", "index", "kind", "unit" }));
        QCOMPARE(channel[u"index"].toInt(-1), i);
        QCOMPARE(channel[u"caption"].toString(), ChannelCatalogue::caption(i));
        QVERIFY(channel[u"unit"].isString());
        QCOMPARE(channel[u"unit"].toString(), ChannelCatalogue::unit(i));
        // The kind enum is cast to int and used as an index, so the order analog, warning, flag
        // must match the enum's order.
        QCOMPARE(channel[u"kind"].toString(), kinds[static_cast<int>(ChannelCatalogue::kind(i))]);
        QCOMPARE(channel[u"group"].toInt(-1), ChannelCatalogue::channel(i).group);
    }
    // Spot checks against the table itself: a temperature in C, a flag without a unit, the warning level.
    QCOMPARE(channels[0][u"unit"].toString(), QStringLiteral("C"));
    QCOMPARE(channels[77][u"unit"].toString(), QString());
    QCOMPARE(channels[60][u"kind"].toString(), QStringLiteral("warning"));
}

void TestDecodeTool::usage_data()
{
    // Exit 2 is for command-line errors caught before any input is read. Exit 1 is for failures
    // during the run, as in the last two rows. An empty message means help output is expected on
    // standard output.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");

    QTest::newRow("help") << QStringList { "--help" } << 0 << "";
    QTest::newRow("no input") << QStringList {} << 2 << "no input given";
    QTest::newRow("only outputs") << QStringList { "--csv", "x.csv" } << 2 << "no input given";
    QTest::newRow("unknown option") << QStringList { "--xml", "pass1.kss" } << 2 << "unknown option --xml";
    QTest::newRow("value missing") << QStringList { "pass1.kss", "--csv" } << 2 << "--csv needs a value";
    QTest::newRow("output twice") << QStringList { "--csv", "a.csv", "--csv", "b.csv", "pass1.kss" } << 2
                                  << "--csv given twice";
    QTest::newRow("record zero") << QStringList { "--tlm", "a.tlm", "--record", "0", "pass1.kss" } << 2
                                 << "--record needs a record number";
    QTest::newRow("record not a number") << QStringList { "--tlm", "a.tlm", "--record", "x", "pass1.kss" } << 2
                                         << "--record needs a record number";
    QTest::newRow("record without tlm") << QStringList { "--record", "2", "pass1.kss" } << 2
                                        << "--record belongs to --tlm";
    // A lone "-" as input is rejected; standard input is not read.
    QTest::newRow("standard input") << QStringList { "-" } << 2 << "standard input";
    QTest::newRow("pass gap without passes")
        << QStringList { "--pass-gap", "5", "pass1.kss" } << 2 << "--pass-gap belongs to --passes";
    // "5,5" is refused because the default LC_ALL=C applies and there ',' is no decimal separator.
    QTest::newRow("pass gap not a number") << QStringList { "--passes", "a.tlm", "--pass-gap", "5,5", "pass1.kss" } << 2
                                           << "--pass-gap needs a number of minutes";
    QTest::newRow("negative pass gap") << QStringList { "--passes", "a.tlm", "--pass-gap", "-1", "pass1.kss" } << 2
                                       << "--pass-gap needs a number of minutes";
    QTest::newRow("satnogs and kiss") << QStringList { "--satnogs", "--kiss", "pass1.kss" } << 2
                                      << "exclude each other";
    QTest::newRow("live with kiss") << QStringList { "--live", "localhost:8001", "--kiss" } << 2 << "--live takes";
    QTest::newRow("live with input") << QStringList { "--live", "localhost:8001", "pass1.kss" } << 2 << "--live takes";
    QTest::newRow("live without port") << QStringList { "--live", "localhost" } << 2 << "HOST:PORT";
    QTest::newRow("live port too big") << QStringList { "--live", "localhost:70000" } << 2 << "HOST:PORT";
    QTest::newRow("log-dir without live")
        << QStringList { "--log-dir", ".", "pass1.kss" } << 2 << "--log-dir belongs to --live";
    // "same.out" and "./same.out" resolve to one file and are caught.
    QTest::newRow("two outputs, one file")
        << QStringList { "--csv", "same.out", "--dump", "./same.out", "pass1.kss" } << 2 << "named for two outputs";
    // The arguments are valid, but pass1 holds only 4 records, so the failure comes at run time
    // with status 1.
    QTest::newRow("no such record") << QStringList { "--tlm", "a.tlm", "--record", "5", "pass1.kss" } << 1
                                    << "no record 5 for the TLM report (4 records read)";
    // After "--", a name starting with dashes is taken as an input, so it fails to open instead of
    // being rejected as an option.
    QTest::newRow("input after --") << QStringList { "--", "--odd-name.kss" } << 1
                                    << "--odd-name.kss could not be opened";
}

void TestDecodeTool::usage()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    const Run result = run(arguments);
    // QTEST compares against the row's exitCode column.
    QTEST(result.exitCode, "exitCode");
    if (message.isEmpty()) {
        QVERIFY(result.out.startsWith("Usage: korvex7-decode"));
        QCOMPARE(result.err, QString());
    } else {
        QVERIFY2(result.err.contains(message), qPrintable(result.err));
        // Any error leaves standard output empty, with not even a summary.
        QCOMPARE(result.out, QByteArray());
    }
    // No row may leave a.tlm behind, including "no such record", which names it as the TLM output.
    QVERIFY(!QFile::exists(path("a.tlm")));
}

void TestDecodeTool::missingKissInputEndsRun()
{
    // Clears any leftover from an earlier test run, so the existence check below means something.
    QFile::remove(path("stopped.csv"));
    // A KISS input that cannot be opened ends the run. pass2.kss is never reached, and stopped.csv
    // must not be created.
    const Run result = run({ "--csv", "stopped.csv", "pass1.kss", "missing.kss", "pass2.kss" });
    QCOMPARE(result.exitCode, 1);
    QVERIFY2(result.err.contains(QStringLiteral("missing.kss could not be opened")), qPrintable(result.err));
    QVERIFY(!result.err.contains(QStringLiteral("pass2.kss")));
    QVERIFY(!QFile::exists(path("stopped.csv")));

    const Run summary = run({ "missing.kss", "pass1.kss" });
    QCOMPARE(summary.exitCode, 1);
    // Even pass1.kss, which exists, gets no summary line once the missing file has ended the run.
    QCOMPARE(summary.out, QByteArray());
}

void TestDecodeTool::missingSatnogsInputCountsAsEmpty()
{
    // A missing export file gives exit 1, but unlike a missing KISS input the run goes on.
    // partial.csv is still written from sat.csv.
    const Run result = run({ "--satnogs", "--csv", "partial.csv", "missing.csv", "sat.csv" });
    QCOMPARE(result.exitCode, 1);
    QVERIFY2(result.err.contains(QStringLiteral("missing.csv could not be read")), qPrintable(result.err));
    QCOMPARE(readFile(path("partial.csv")).count("\r\n"), 4);

    const Run summary = run({ "--satnogs", "sat.csv", "missing.csv" });
    QCOMPARE(summary.exitCode, 1);
    // The missing file is listed as 0 records, in input order.
    QCOMPARE(summary.out, QByteArray("sat.csv: 3 records\nmissing.csv: 0 records\ntotal: 3 records\n"));
}

void TestDecodeTool::neverWritesOverAnInput()
{
    const QByteArray before = readFile(path("sat.csv"));
    // QFile::link makes link.csv a symbolic link to sat.csv.
    QVERIFY(QFile::link(path("sat.csv"), path("link.csv")));
    // Each attempt reaches an input as an output in a different way: the same name, the link, an
    // absolute path, or the same KISS name.
    const QList<QStringList> attempts = {
        { "--satnogs", "--csv", "sat.csv", "sat.csv" },
        { "--satnogs", "--dump", "link.csv", "sat.csv" },
        { "--satnogs", "--tlm", path("sat.csv"), "link.csv" },
        { "--csv", "pass1.kss", "pass2.kss", "pass1.kss" },
    };
    for (const QStringList &arguments : attempts) {
        const Run result = run(arguments);
        // Each attempt must fail with exit 1 and explain why.
        QCOMPARE(result.exitCode, 1);
        QVERIFY2(result.err.contains(QStringLiteral("is one of the inputs")), qPrintable(result.err));
    }
    // sat.csv keeps its bytes and still reads as three records.
    QCOMPARE(readFile(path("sat.csv")), before);
    QCOMPARE(run({ "--satnogs", "sat.csv" }).out, QByteArray("sat.csv: 3 records\ntotal: 3 records\n"));
}

void TestDecodeTool::unwritableOutput()
{
    // The CSV output cannot be created because its folder is missing, so the error message must
    // name that path.
    const Run missingFolder = run({ "--csv", "no/such/folder/out.csv", "--tlm", "ok.tlm", "pass1.kss" });
    QCOMPARE(missingFolder.exitCode, 1);
    QVERIFY2(missingFolder.err.contains(QStringLiteral("no/such/folder/out.csv")), qPrintable(missingFolder.err));
    // The other output is still written.
    QCOMPARE(readFile(path("ok.tlm")).count("\r\n"), 42);

    // /dev/full is a device where every write fails, so the check only runs where it exists.
    if (QFile::exists(QStringLiteral("/dev/full"))) {
        const Run full = run({ "--dump", "/dev/full", "pass1.kss" });
        QCOMPARE(full.exitCode, 1);
        QVERIFY2(full.err.contains(QStringLiteral("/dev/full could not be written")), qPrintable(full.err));
        // The tool must not have replaced the device with a regular file.
        QVERIFY(QFileInfo(QStringLiteral("/dev/full")).exists() && !QFileInfo(QStringLiteral("/dev/full")).isFile());
    }
}

void TestDecodeTool::namesThatAreNotUtf8()
{
    // Latin-1 names, as older disks have them: read and written under exactly their bytes, and
    // named in messages with the odd bytes shown.
    const QByteArray folder = QFile::encodeName(m_dir.path()) + '/';
    QVERIFY(QFile::copy(path("pass1.kss"), path("latin.kss")));
    // Renamed through POSIX with the raw byte 0xE9, so the name is not re-encoded on the way.
    QCOMPARE(::rename((folder + "latin.kss").constData(), (folder + "latin\xE9.kss").constData()), 0);
    QProcess process;
    process.setWorkingDirectory(m_dir.path());
    // The shell receives the tool's path as $0. printf turns the octal escapes \377 and \351 into
    // the bytes FF and E9. The first run writes o\xFF.csv from latin\xE9.kss; only if it succeeds
    // does exec start the second run on n\xE9.kss, whose exit status becomes the shell's.
    process.start(QStringLiteral("/bin/sh"),
        { QStringLiteral("-c"),
            QStringLiteral("\"$0\" --csv \"$(printf 'o\\377.csv')\" \"$(printf 'latin\\351.kss')\" && "
                           "exec \"$0\" \"$(printf 'n\\351.kss')\""),
            QStringLiteral(KORVEX7_DECODE) });
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitCode(), 1); // the second run: its input is not there
    const QString err = QString::fromLocal8Bit(process.readAllStandardError());
    // The message shows the undecodable byte as the escape \xE9, and the text after the colon
    // comes from the system error.
    QVERIFY2(
        err.contains(QStringLiteral("n\\xE9.kss could not be opened: No such file or directory")), qPrintable(err));
    struct stat info {
    };
    // stat with the raw bytes proves the output exists under exactly that name.
    QCOMPARE(::stat((folder + "o\xFF.csv").constData(), &info), 0);
    QFile written;
    // Opened by descriptor so the raw byte name reaches open() unchanged.
    const int fd = ::open((folder + "o\xFF.csv").constData(), O_RDONLY);
    QVERIFY(fd >= 0 && written.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle));
    // A reference CSV is written from the same input under a plain name; the two must have the
    // same number of lines.
    QCOMPARE(run({ "--csv", "plain.csv", "pass1.kss" }).exitCode, 0);
    QCOMPARE(written.readAll().count("\r\n"), readFile(path("plain.csv")).count("\r\n"));
    ::unlink((folder + "o\xFF.csv").constData());
    ::unlink((folder + "latin\xE9.kss").constData());
}

void TestDecodeTool::progressOnlyOnATerminal()
{
    // script(1) runs the tool under a pseudo terminal, which is what makes it show progress.
    const QString script = QStandardPaths::findExecutable(QStringLiteral("script"));
    if (script.isEmpty())
        QSKIP("no script(1) to give the tool a terminal");
    // About 6 MB: 25000 times a timestamp frame and a data frame.
    const QByteArray pair = kissFrame(0x09, "2024-05-01 10:00:00.123 UTC") + kissFrame(0x00, telemetryFrame(1));
    // 6 << 20 is 6291456 bytes. The integer division keeps only whole pairs, so the file is just
    // under that size.
    QVERIFY(writeFile(path("big.kss"), pair.repeated((6 << 20) / pair.size())));

    // With its output on pipes rather than a terminal, the tool writes no progress: standard error
    // stays empty.
    const Run plain = run({ "big.kss" });
    QCOMPARE(plain.exitCode, 0);
    QCOMPARE(plain.err, QString());

    QProcess process;
    process.setWorkingDirectory(m_dir.path());
    // -q quiets script, -e passes on the tool's exit status, -c gives the command, and the
    // typescript file goes to /dev/null. The terminal's output arrives on script's standard
    // output.
    process.start(script, { "-qec", QStringLiteral("'%1' big.kss").arg(QStringLiteral(KORVEX7_DECODE)), "/dev/null" });
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitCode(), 0);
    const QByteArray terminal = process.readAllStandardOutput();
    // The progress line starts with a carriage return so it overwrites itself, and it must reach
    // 100%.
    QVERIFY2(terminal.contains("\rbig.kss: 100%"), terminal.constData());
    QVERIFY(terminal.contains("total: "));
}

// Runs the tests under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestDecodeTool)
#include "tst_decodetool.moc"
