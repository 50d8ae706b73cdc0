// The batch behind the open commands: file order, currentFilePath and status line per file, events
// between files, which reader runs, and where a batch stops.

#include "app/openbatch.h"
#include "tools/framemaker.h"

#include <QTemporaryDir>
#include <QTest>

#include <functional>

namespace {

// Stands in for the window: it records every callback as text in order and can simulate closing.
class BatchView final : public OpenBatchReport
{
public:
    QStringList calls; // "status:<path>", "events", "done:kiss", "done:satnogs"
    // Runs during fileStarting, where the window would let pending events run, so a test can act
    // between two files.
    std::function<void()> onEvents;
    int eventsBeforeClosing = -1; // continueBatch() turns false after this many events

    void fileStarting(const QString &path) override
    {
        // The window shows the path in its status line and lets pending events run.
        calls << QStringLiteral("status:") + path << QStringLiteral("events");
        if (onEvents)
            onEvents();
        // Counts down only while positive, so the default -1 never reaches 0 and the batch is
        // never stopped.
        if (eventsBeforeClosing > 0)
            --eventsBeforeClosing;
    }
    // Once the counter reaches 0, during a file's events, the batch is told to stop.
    bool continueBatch() const override { return eventsBeforeClosing != 0; }
    void fileDone(RecordingKind kind) override
    {
        calls << (kind == RecordingKind::Kiss ? QStringLiteral("done:kiss") : QStringLiteral("done:satnogs"));
    }
};

// Lists the sequence number of each record in store order; store records are numbered from 1.
QList<int> sequences(const RecordStore &store)
{
    QList<int> out;
    for (int i = 1; i <= store.recordCount(); ++i)
        out << static_cast<int>(store.sequence(i));
    return out;
}

} // namespace

class TestOpenBatch : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void sortedFileList_data();
    void sortedFileList();
    void recordingKind_data();
    void recordingKind();

    void loadsInSortedOrderWithStatusAndEvents();
    void missingKissFileEndsTheBatch();
    void unreadableSatnogsFileDoesNotEndTheBatch();
    void readerByExtensionUnlessForced();
    void filesThatGiveNothingAreNamed();
    void liveFrameBetweenFilesLandsBetweenTheirRecords();
    void closingWindowStopsBeforeTheNextFile();

private:
    // qFatal ends the whole test run, because no test here can go on without its files.
    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = m_dir->filePath(name);
        if (!FrameMaker::writeFile(path, bytes))
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestOpenBatch::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestOpenBatch::sortedFileList_data()
{
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<QStringList>("expected");
    // Names are sorted without regard to case, so "A.kss" comes before "b.kss".
    QTest::newRow("case ignored") << QStringList { "/d/b.kss", "/d/A.kss", "/d/c.kss" }
                                  << QStringList { "/d/A.kss", "/d/b.kss", "/d/c.kss" };
    // Date-prefixed capture logs sort by date, since the prefix compares as text.
    QTest::newRow("capture logs by date") << QStringList { "/l/2020-09-10_korvex7.kss", "/l/2020-09-09_korvex7.kss" }
                                          << QStringList { "/l/2020-09-09_korvex7.kss", "/l/2020-09-10_korvex7.kss" };
    QTest::newRow("single") << QStringList { "/d/x y.kss" } << QStringList { "/d/x y.kss" };
    QTest::newRow("empty") << QStringList {} << QStringList {};
}

void TestOpenBatch::sortedFileList()
{
    QFETCH(QStringList, paths);
    QFETCH(QStringList, expected);
    // The :: selects the library function over the test slot of the same name.
    QCOMPARE(::sortedFileList(paths), expected);
}

void TestOpenBatch::recordingKind_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("satnogs");
    QTest::newRow("kss") << "/d/pass.kss" << false;
    QTest::newRow("csv") << "/d/pass.csv" << true;
    QTest::newRow("CSV capitals") << "/d/PASS.CSV" << true;
    // Only the extension of the file name counts, not a folder name or an earlier suffix.
    QTest::newRow("csv in folder only") << "/d.csv/pass" << false;
    QTest::newRow("json") << "/d/telemetry.json" << true;
    // Both .csv and .json choose the SatNOGS reader in any case; everything else is read as KISS.
    QTest::newRow("JSON capitals") << "/d/TELEMETRY.Json" << true;
    QTest::newRow("json in the name only") << "/d/pass.json.kss" << false;
    QTest::newRow("no extension") << "/d/pass" << false;
}

void TestOpenBatch::recordingKind()
{
    QFETCH(QString, path);
    QFETCH(bool, satnogs);
    QCOMPARE(recordingKindForPath(path) == RecordingKind::Satnogs, satnogs);
}

void TestOpenBatch::loadsInSortedOrderWithStatusAndEvents()
{
    // kissRecording(n, s) gives n records numbered from s: (2, 20) gives 20 and 21.
    const QString b = write("b.kss", FrameMaker::kissRecording(2, 20));
    const QString a = write("A.kss", FrameMaker::kissRecording(1, 10));
    const QString c = write("c.kss", FrameMaker::kissRecording(3, 30));

    Telemetry telemetry;
    QString currentFilePath;
    BatchView view;
    // The files are passed out of order; the batch sorts them before loading.
    const OpenBatchResult result = runOpenBatch({ b, a, c }, RecordingKind::Kiss, telemetry, currentFilePath, view);

    QVERIFY(result.problems.isEmpty());
    QCOMPARE(sequences(telemetry.store), (QList<int> { 10, 20, 21, 30, 31, 32 }));
    // After the batch, currentFilePath holds the last file taken up.
    QCOMPARE(currentFilePath, c);
    // Per file: status line, pending events, then the reader (which ends by reporting the file done).
    const QStringList expected { "status:" + a, "events", "done:kiss", "status:" + b, "events", "done:kiss",
        "status:" + c, "events", "done:kiss" };
    QCOMPARE(view.calls, expected);
}

void TestOpenBatch::missingKissFileEndsTheBatch()
{
    const QString a = write("a.kss", FrameMaker::kissRecording(2, 1));
    const QString missing = m_dir->filePath("b.kss");
    const QString c = write("c.kss", FrameMaker::kissRecording(2, 50));

    Telemetry telemetry;
    QString currentFilePath;
    BatchView view;
    // Sorted, the order is a, the missing b, then c.
    const OpenBatchResult result
        = runOpenBatch({ c, missing, a }, RecordingKind::Kiss, telemetry, currentFilePath, view);

    // The batch ends there, saying why.
    QCOMPARE(
        result.problems, QStringList { missing + QStringLiteral(" could not be opened: No such file or directory") });
    QCOMPARE(sequences(telemetry.store), (QList<int> { 1, 2 }));
    QCOMPARE(currentFilePath, missing); // it was taken up before the reader found it missing
    // The file after the missing one is never even started.
    QVERIFY(!view.calls.contains("status:" + c));
}

void TestOpenBatch::unreadableSatnogsFileDoesNotEndTheBatch()
{
    const QString a = write("a.csv", FrameMaker::satnogsLine(FrameMaker::frame(7, 9, 1)));
    const QString missing = m_dir->filePath("b.csv");
    const QString c = write("c.csv", FrameMaker::satnogsLine(FrameMaker::frame(8, 9, 2)));

    Telemetry telemetry;
    QString currentFilePath;
    BatchView view;
    const OpenBatchResult result
        = runOpenBatch({ missing, c, a }, RecordingKind::Satnogs, telemetry, currentFilePath, view);

    QCOMPARE(result.problems.size(), 1);
    // The SatNOGS reader names the missing file but goes on with the next one.
    QVERIFY2(result.problems[0].startsWith(missing + ": "), qPrintable(result.problems[0]));
    // Both readable files are loaded, in sorted order, so records 7 and 8 come out in that order.
    QCOMPARE(sequences(telemetry.store), (QList<int> { 7, 8 }));
    QCOMPARE(currentFilePath, c);
    // The missing file still leaves its two summary lines on the Dump tab.
    QCOMPARE(telemetry.dump.line(3), QStringLiteral("records from SatNOGS: 0"));
}

void TestOpenBatch::filesThatGiveNothingAreNamed()
{
    const QByteArray f = FrameMaker::frame(5, 9, 1);
    const QString good = write("a.csv", FrameMaker::satnogsLine(f));
    const QString header = write("b.csv", "timestamp|frame\n");
    const QString empty = write("c.csv", "");
    const QString json = write("d.json", "[{\"frame\": 12}");
    const QString kss = write("e.kss", "not a recording");
    const QString missing = m_dir->filePath("f.csv");

    Telemetry telemetry;
    QString currentFilePath;
    BatchView view;
    const OpenBatchResult result
        = runOpenBatch({ kss, json, empty, header, good, missing }, std::nullopt, telemetry, currentFilePath, view);
    // Every file gets its status line, the missing one included.
    QCOMPARE(view.calls.filter("status:").size(), 6);
    QCOMPARE(telemetry.store.recordCount(), 1);
    // Four problems for six files: the good one and the empty .csv give none, so an empty SatNOGS
    // file is not named.
    QCOMPARE(result.problems.size(), 4);
    QCOMPARE(result.problems[0], header + ": no telemetry frames found");
    // An unclosed JSON array gets its own reason, not the general one.
    QCOMPARE(result.problems[1], json + ": the JSON array is not closed");
    QCOMPARE(result.problems[2], kss + ": no telemetry frames found");
    QVERIFY2(result.problems[3].startsWith(missing + ": "), qPrintable(result.problems[3]));
}

void TestOpenBatch::readerByExtensionUnlessForced()
{
    const QByteArray f = FrameMaker::frame(5, 9, 1);
    // The same frame in both formats, so either reader gives one record if it matches the file.
    const QString kss = write("one.kss", FrameMaker::kissRecord(f));
    const QString csv = write("two.csv", FrameMaker::satnogsLine(f));

    {
        Telemetry telemetry;
        QString current;
        BatchView view;
        runOpenBatch({ csv, kss }, std::nullopt, telemetry, current, view);
        QCOMPARE(telemetry.store.recordCount(), 2);
        // Sorted by name, one.kss comes before two.csv, so the KISS reader reports first.
        QCOMPARE(view.calls.filter("done:"), (QStringList { "done:kiss", "done:satnogs" }));
    }
    {
        // Through "Open KISS File" a .csv chosen under "All Files" is read as a KISS recording: no frames.
        Telemetry telemetry;
        QString current;
        BatchView view;
        runOpenBatch({ csv, kss }, RecordingKind::Kiss, telemetry, current, view);
        QCOMPARE(telemetry.store.recordCount(), 1);
        // Forced to KISS, the .csv gives nothing, yet it is still reported as done, so fileDone
        // comes for every file read.
        QCOMPARE(view.calls.filter("done:"), (QStringList { "done:kiss", "done:kiss" }));
    }
}

void TestOpenBatch::liveFrameBetweenFilesLandsBetweenTheirRecords()
{
    const QString a = write("a.kss", FrameMaker::kissRecording(1, 1));
    const QString b = write("b.kss", FrameMaker::kissRecording(1, 2));

    Telemetry telemetry;
    QString current;
    BatchView view;
    int events = 0;
    view.onEvents = [&] {
        // The second events call comes at the start of b, after a has been read in full.
        if (++events == 2)
            decodeFrame(telemetry, FrameMaker::frame(99, 9, 1), QStringLiteral("live"));
    };
    runOpenBatch({ b, a }, RecordingKind::Kiss, telemetry, current, view);
    QCOMPARE(sequences(telemetry.store), (QList<int> { 1, 99, 2 }));
}

void TestOpenBatch::closingWindowStopsBeforeTheNextFile()
{
    const QString a = write("a.kss", FrameMaker::kissRecording(1, 1));
    const QString b = write("b.kss", FrameMaker::kissRecording(1, 2));

    Telemetry telemetry;
    QString current;
    BatchView view;
    view.eventsBeforeClosing = 2; // the window is closed while the second file's events run
    // The counter reaches 0 in b's fileStarting, so continueBatch turns false before b is read.
    const OpenBatchResult result = runOpenBatch({ a, b }, RecordingKind::Kiss, telemetry, current, view);
    // A batch stopped by closing is no problem.
    QVERIFY(result.problems.isEmpty());
    QCOMPARE(view.calls.filter("done:"), QStringList { "done:kiss" });
    QCOMPARE(sequences(telemetry.store), (QList<int> { 1 }));
}

// No QCoreApplication is made; every BatchView callback is a plain call made during runOpenBatch.
QTEST_APPLESS_MAIN(TestOpenBatch)
#include "tst_openbatch.moc"
