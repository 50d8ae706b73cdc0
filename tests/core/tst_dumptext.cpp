// Dump text: the hex line of a frame, text lines among them, CR LF text and writing to a device.

#include "core/dumptext.h"
#include "core/framedecoder.h"

#include <QBuffer>
#include <QTest>

namespace {

QString expectedLine(const QByteArray &frame)
{
    QString line;
    for (char b : frame)
        line += QStringLiteral("%1 ").arg(static_cast<unsigned char>(b), 2, 16, QLatin1Char('0')).toUpper();
    return line;
}

QByteArray patterned(int length, int seed)
{
    QByteArray frame(length, Qt::Uninitialized);
    for (int i = 0; i < length; ++i)
        frame[i] = static_cast<char>(i * 31 + seed * 7);
    return frame;
}

} // namespace

class TestDumpText : public QObject
{
    Q_OBJECT

private slots:
    void frameLine_data();
    void frameLine();
    void textLinesAmongFrameLines();
    void linesSurviveStorageBoundaries();
    void writeTo();
    void writeToFailingDevice();
    void framesOfEarlierLoadsStay();
};

void TestDumpText::frameLine_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QString>("line");
    QTest::newRow("10 and 200") << QByteArray("\x0A\xC8") << "0A C8 ";
    QTest::newRow("every nibble") << QByteArray::fromHex("0123456789ABCDEFF0") << "01 23 45 67 89 AB CD EF F0 ";
    QTest::newRow("empty frame") << QByteArray() << "";
    QTest::newRow("125 bytes") << patterned(125, 1) << expectedLine(patterned(125, 1));
}

void TestDumpText::frameLine()
{
    QFETCH(QByteArray, frame);
    QFETCH(QString, line);
    Telemetry t;
    DumpText &dump = t.dump;
    decodeFrame(t, frame, QString());
    QCOMPARE(dump.lineCount(), 1);
    QCOMPARE(dump.line(0), line);
    QCOMPARE(dump.lineLength(0), line.size());
    QCOMPARE(dump.text(), line + QStringLiteral("\r\n"));
}

void TestDumpText::textLinesAmongFrameLines()
{
    Telemetry t;
    DumpText &dump = t.dump;
    dump.appendLine(QStringLiteral("Lines read: 3"));
    decodeFrame(t, QByteArray("\x01\x02"), QString());
    dump.appendLine(QString());
    decodeFrame(t, QByteArray(), QString());
    decodeFrame(t, QByteArray("\xFE"), QString());
    dump.appendLine(QStringLiteral("Frames: 2"));

    const QStringList lines = { "Lines read: 3", "01 02 ", "", "", "FE ", "Frames: 2" };
    QCOMPARE(dump.lineCount(), lines.size());
    for (int i = 0; i < lines.size(); ++i) {
        QCOMPARE(dump.line(i), lines[i]);
        QCOMPARE(dump.lineLength(i), lines[i].size());
    }
    QCOMPARE(dump.text(), lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
    QVERIFY(dump.line(-1).isEmpty());
    QVERIFY(dump.line(lines.size()).isEmpty());
}

// Frame lines show the store's frames: a frame far bigger than a slot and many frames that fill
// several chunks must all read back unchanged.
void TestDumpText::linesSurviveStorageBoundaries()
{
    Telemetry t;
    DumpText &dump = t.dump;
    QList<QByteArray> frames;
    for (int i = 0; i < 9000; ++i)
        frames << patterned(125, i);
    frames.insert(4000, patterned(3 << 20, 5));
    frames.insert(4001, QByteArray());
    for (const QByteArray &f : frames)
        decodeFrame(t, f, QString());

    QCOMPARE(dump.lineCount(), frames.size());
    for (int i = 0; i < frames.size(); ++i) {
        if (dump.line(i) != QString::fromLatin1(frames[i].toHex(' ').toUpper() + (frames[i].isEmpty() ? "" : " ")))
            QFAIL(qPrintable(QStringLiteral("line %1 differs").arg(i)));
    }
    // The lines are made from the store's frames when asked for: the dump holds a few runs of
    // frames, not 9,002 lines of hex text (over 10 MB as QStrings).
    QVERIFY2(dump.memoryUsage() <= 4096, qPrintable(QString::number(dump.memoryUsage())));
}

void TestDumpText::writeTo()
{
    Telemetry t;
    DumpText &dump = t.dump;
    for (int i = 0; i < 1000; ++i) { // well over the write buffer
        decodeFrame(t, patterned(125, i), QString());
        if (i % 100 == 0)
            dump.appendLine(QStringLiteral("Count %1").arg(i));
    }
    QBuffer buffer;
    QVERIFY(buffer.open(QIODevice::WriteOnly));
    QVERIFY(dump.writeTo(buffer));
    QCOMPARE(buffer.data(), dump.text().toLatin1());
    QCOMPARE(buffer.data().count("\r\n"), dump.lineCount());
}

void TestDumpText::writeToFailingDevice()
{
    Telemetry t;
    DumpText &dump = t.dump;
    decodeFrame(t, QByteArray(125, '\x55'), QString());
    QBuffer readOnly;
    QVERIFY(readOnly.open(QIODevice::ReadOnly));
    QTest::ignoreMessage(QtWarningMsg, "QIODevice::write (QBuffer): ReadOnly device");
    QVERIFY(!dump.writeTo(readOnly));
}

// Emptying the store for the next load leaves the dump as it was; a record appended without a dump
// line (not by the decoder) breaks a run of frame lines without showing up.
void TestDumpText::framesOfEarlierLoadsStay()
{
    Telemetry t;
    decodeFrame(t, QByteArray("\x01"), QString());
    decodeFrame(t, QByteArray("\x02\x03"), QString());
    t.store.clear();
    decodeFrame(t, QByteArray("\x04"), QString());
    t.store.append({}, {});
    decodeFrame(t, QByteArray("\x05"), QString());
    t.dump.appendLine(QStringLiteral("end"));
    QCOMPARE(t.store.recordCount(), 3);
    QCOMPARE(t.dump.text(), QStringLiteral("01 \r\n02 03 \r\n04 \r\n05 \r\nend\r\n"));
    QCOMPARE(t.dump.line(3), QStringLiteral("05 "));
    QCOMPARE(t.dump.lineLength(1), 6);
}

QTEST_APPLESS_MAIN(TestDumpText)
#include "tst_dumptext.moc"
