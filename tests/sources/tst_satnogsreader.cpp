// Reading SatNOGS telemetry exports: line splitting, duplicates, order, hex frames and the window calls.

#include "sources/satnogsreader.h"

#include "core/framedecoder.h"
#include "recordingreport.h"

#include <QBuffer>
#include <QList>
#include <QTemporaryDir>
#include <QTest>

namespace {

/** A 125-byte frame with its sequence byte (24) set to seq. */
QByteArray frameBytes(int seq)
{
    QByteArray frame(125, '\x42');
    frame[24] = static_cast<char>(seq);
    return frame;
}

/** One export line without its LF: time, comma, 250 hex digits. */
QByteArray exportLine(int seq, const QByteArray &stamp = "2021-03-04 05:06:07")
{
    return stamp + ',' + frameBytes(seq).toHex().toUpper();
}

QByteArray lines(const QByteArrayList &list, const QByteArray &end = "\n")
{
    QByteArray out;
    for (const QByteArray &line : list)
        out += line + end;
    return out;
}

struct Loaded {
    QList<int> sequences;
    QStringList stamps;
    QStringList dumpCounts; // the two count lines
    QList<qsizetype> frameLengths; // bytes of each decoded frame, from its dump line
    QString currentTimestamp;
};

Loaded load(const QByteArray &text, RecordingReport &view, Telemetry &telemetry)
{
    QByteArray copy = text;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    readSatnogsDevice(buffer, telemetry, view);
    Loaded out;
    for (int i = 1; i <= telemetry.store.recordCount(); ++i) {
        out.sequences << static_cast<int>(telemetry.store.sequence(i));
        out.stamps << telemetry.store.receivedAt(i);
    }
    for (qsizetype i = 0; i < telemetry.dump.lineCount(); ++i) {
        if (i < 2)
            out.dumpCounts << telemetry.dump.line(i);
        else
            out.frameLengths << telemetry.dump.lineLength(i) / 3;
    }
    out.currentTimestamp = telemetry.store.currentTimestamp();
    return out;
}

QStringList counts(int n, int m)
{
    return {QStringLiteral("records from SatNOGS: %1").arg(n), QStringLiteral("after removing duplicates: %1").arg(m)};
}

} // namespace

class TestSatnogsReader : public QObject
{
    Q_OBJECT

private slots:
    void adjacentDuplicatesAreRemoved_data()
    {
        QTest::addColumn<QByteArrayList>("lines");
        QTest::addColumn<int>("kept");
        QTest::newRow("empty") << QByteArrayList{} << 0;
        QTest::newRow("one line") << QByteArrayList{"a"} << 1;
        QTest::newRow("A A B A") << QByteArrayList{"A", "A", "B", "A"} << 3;
        QTest::newRow("runs shrink to one") << QByteArrayList{"x", "x", "x", "y", "y", "x", "x"} << 3;
        QTest::newRow("case matters") << QByteArrayList{"ab", "AB", "ab"} << 3;
        QTest::newRow("empty lines") << QByteArrayList{"", "", "a", ""} << 3;
        QTest::newRow("prefix is not equal") << QByteArrayList{"abc", "ab", "abc"} << 3;
        QTest::newRow("CR LF equals LF") << QByteArrayList{"a\r", "a", "b"} << 2;
    }

    void adjacentDuplicatesAreRemoved()
    {
        QFETCH(QByteArrayList, lines);
        QFETCH(int, kept);
        const QByteArrayList list = lines;
        Telemetry telemetry;
        RecordingReport view;
        load(::lines(list), view, telemetry);
        QCOMPARE(telemetry.dump.line(0), QStringLiteral("records from SatNOGS: %1").arg(list.size()));
        QCOMPARE(telemetry.dump.line(1), QStringLiteral("after removing duplicates: %1").arg(kept));
    }

    void linesLoadLastFirst_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QStringList>("dumpCounts");
        QTest::addColumn<QList<int>>("sequences");
        QTest::addColumn<QString>("stampAfter"); // currentTimestamp after the load; it was "before"

        const QByteArray a = exportLine(1, "2021-01-01 00:00:01");
        const QByteArray b = exportLine(2, "2021-01-01 00:00:02");
        const QByteArray c = exportLine(3, "2021-01-01 00:00:03");
        const QString first = QStringLiteral("2021-01-01 00:00:01");

        QTest::newRow("three lines") << lines({a, b, c}) << counts(3, 3) << QList<int>{3, 2, 1} << first;
        QTest::newRow("A A B A") << lines({a, a, b, a}) << counts(4, 3) << QList<int>{1, 2, 1} << first;
        QTest::newRow("CR LF line ends") << lines({a, b, c}, "\r\n") << counts(3, 3) << QList<int>{3, 2, 1} << first;
        QTest::newRow("only one CR is dropped") << lines({a, b}, "\r\r\n") << counts(2, 2) << QList<int>{} << first;
        QTest::newRow("last line without LF is ignored") << lines({a, b}) + c << counts(2, 2) << QList<int>{2, 1} << first;
        QTest::newRow("header line sets the stamp, adds nothing")
            << lines({"time,frame", a}) << counts(2, 2) << QList<int>{1} << QStringLiteral("time,frame");
        QTest::newRow("lower-case hex") << lines({a.toLower()}) << counts(1, 1) << QList<int>{1} << first;
        QTest::newRow("248 digits") << lines({a.chopped(2)}) << counts(1, 1) << QList<int>{} << first;
        QTest::newRow("252 digits") << lines({a + "00"}) << counts(1, 1) << QList<int>{} << first;
        QTest::newRow("separator not looked at") << lines({"2021-01-01 00:00:01X" + a.sliced(20)}) << counts(1, 1)
                                                 << QList<int>{1} << first;
        QTest::newRow("empty lines") << QByteArray("\n\n\n") << counts(3, 1) << QList<int>{} << QString();
        QTest::newRow("huge line") << lines({QByteArray(1 << 20, 'f')}) << counts(1, 1) << QList<int>{}
                                   << QStringLiteral("fffffffffffffffffff");
        QTest::newRow("empty file") << QByteArray() << counts(0, 0) << QList<int>{} << QStringLiteral("before");
        QTest::newRow("no LF at all") << a << counts(0, 0) << QList<int>{} << QStringLiteral("before");
    }

    void linesLoadLastFirst()
    {
        QFETCH(QByteArray, text);
        QFETCH(QStringList, dumpCounts);
        QFETCH(QList<int>, sequences);
        QFETCH(QString, stampAfter);
        Telemetry telemetry;
        telemetry.store.setCurrentTimestamp(QStringLiteral("before"));
        RecordingReport view;
        const Loaded loaded = load(text, view, telemetry);
        QCOMPARE(loaded.dumpCounts, dumpCounts);
        QCOMPARE(loaded.sequences, sequences);
        QCOMPARE(loaded.frameLengths.size(), sequences.size());
        QCOMPARE(loaded.currentTimestamp, stampAfter);
    }

    void eachRecordCarriesItsLineTime()
    {
        Telemetry telemetry;
        RecordingReport view;
        const Loaded loaded = load(lines({exportLine(1, "2021-01-01 00:00:01"), "2021-01-01 00:00:02,short",
                                          exportLine(3, "2021-01-01 00:00:03")}),
                                   view, telemetry);
        QCOMPARE(loaded.stamps, (QStringList{"2021-01-01 00:00:03", "2021-01-01 00:00:01"}));
        QCOMPARE(loaded.sequences, (QList<int>{3, 1}));
    }

    void nonHexPairAddsNoByte()
    {
        QByteArray line = exportLine(9);
        line.replace(20 + 2 * 60, 2, "zz"); // byte 60
        line.replace(20 + 2 * 61, 2, "0g"); // byte 61
        Telemetry telemetry;
        RecordingReport view;
        const Loaded loaded = load(lines({line}), view, telemetry);
        QCOMPARE(loaded.frameLengths, QList<qsizetype>{123});
        QCOMPARE(loaded.sequences, QList<int>{9});
        QByteArray expected = frameBytes(9);
        expected.remove(60, 2);
        QCOMPARE(telemetry.dump.line(2), QString::fromLatin1(expected.toHex(' ').toUpper() + ' '));
    }

    void windowCalls()
    {
        QByteArrayList list;
        for (int i = 0; i < 250; ++i)
            list << exportLine(i);
        Telemetry telemetry;
        RecordingReport view;
        load(lines(list), view, telemetry);
        QCOMPARE(view.calls, (QStringList{"busy:1", "left:200", "left:100", "left:0", "busy:0", "done:satnogs"}));
        QCOMPARE(view.progressCalls.last(), (QPair<qint64, qint64>(250, 250)));
    }

    void stoppedLoadKeepsWhatItRead()
    {
        // The program ends while the file loads: the reader stops at the next events, keeps the records
        // decoded so far and does not report the file as done.
        QByteArrayList list;
        for (int i = 0; i < 250; ++i)
            list << exportLine(i);
        Telemetry telemetry;
        RecordingReport view;
        view.loadsToContinue = 1;
        load(lines(list), view, telemetry);
        QCOMPARE(view.calls, (QStringList{"busy:1", "left:200", "left:100", "busy:0"}));
        QCOMPARE(telemetry.store.recordCount(), 149); // lines 250 down to 102; line 101 not reached
    }

    void liveFrameDuringTheLoadLandsAmongTheRecords()
    {
        QByteArrayList list;
        for (int i = 0; i < 250; ++i)
            list << exportLine(i);
        Telemetry telemetry;
        RecordingReport view;
        bool arrived = false;
        view.onEvents = [&] {
            if (!arrived)
                decodeFrame(telemetry, frameBytes(0xEE), QStringLiteral("live"));
            arrived = true;
        };
        const Loaded loaded = load(lines(list), view, telemetry);
        // Lines 249..201 come first, then the events at line 200 bring the live frame.
        QCOMPARE(loaded.sequences.size(), 251);
        QCOMPARE(loaded.sequences[48], 201);
        QCOMPARE(loaded.sequences[49], 0xEE);
        QCOMPARE(loaded.stamps[49], QStringLiteral("live"));
        QCOMPARE(loaded.sequences[50], 200);
        QCOMPARE(loaded.sequences.last(), 0);
    }

    void fixtureFileWithCrLf()
    {
        Telemetry telemetry;
        RecordingReport view;
        QVERIFY(readSatnogsCsv(QStringLiteral(KORVEX7_TEST_DATA "/satnogs_crlf.csv"), telemetry, view));
        QCOMPARE(telemetry.dump.line(0), QStringLiteral("records from SatNOGS: 4"));
        QCOMPARE(telemetry.dump.line(1), QStringLiteral("after removing duplicates: 4"));
        QCOMPARE(telemetry.store.recordCount(), 3);
        QCOMPARE(telemetry.store.receivedAt(1), QStringLiteral("2022-07-14 09:31:05"));
        QCOMPARE(telemetry.store.pathText(1), QStringLiteral("KX7SAT -> CQ    "));
        QCOMPARE(telemetry.store.receivedAt(3), QStringLiteral("2022-07-14 09:29:45"));
        QCOMPARE(telemetry.store.currentTimestamp(), QStringLiteral("timestamp,frame"));
    }

    void fileThatCannotBeReadCountsAsEmpty()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        for (const QString &path : {dir.filePath(QStringLiteral("missing.csv")), dir.path()}) {
            Telemetry telemetry;
            telemetry.store.appendSlot();
            telemetry.store.setCurrentTimestamp(QStringLiteral("kept"));
            RecordingReport view;
            QVERIFY(!readSatnogsCsv(path, telemetry, view));
            QCOMPARE(telemetry.dump.lineCount(), 2);
            QCOMPARE(telemetry.dump.line(0), QStringLiteral("records from SatNOGS: 0"));
            QCOMPARE(telemetry.dump.line(1), QStringLiteral("after removing duplicates: 0"));
            QCOMPARE(telemetry.store.recordCount(), 1);
            QCOMPARE(telemetry.store.currentTimestamp(), QStringLiteral("kept"));
            QCOMPARE(view.calls, (QStringList{"busy:1", "busy:0", "done:satnogs"}));
        }
    }
};

QTEST_APPLESS_MAIN(TestSatnogsReader)
#include "tst_satnogsreader.moc"
