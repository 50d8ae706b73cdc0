// Dump text: the hex line of a frame, text lines among them, CR LF text and writing to a device.

#include "core/dumptext.h"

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
    void clearedOverAndOverHoldsNoMore();
    void writeToFailingDevice();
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
    DumpText dump;
    dump.appendFrameLine(frame);
    QCOMPARE(dump.lineCount(), 1);
    QCOMPARE(dump.line(0), line);
    QCOMPARE(dump.lineLength(0), line.size());
    QCOMPARE(dump.text(), line + QStringLiteral("\r\n"));
}

void TestDumpText::textLinesAmongFrameLines()
{
    DumpText dump;
    dump.appendLine(QStringLiteral("Lines read: 3"));
    dump.appendFrameLine(QByteArray("\x01\x02"));
    dump.appendLine(QString());
    dump.appendFrameLine(QByteArray());
    dump.appendFrameLine(QByteArray("\xFE"));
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

// Frame bytes are kept in large blocks; a frame bigger than a block and many frames that fill
// several blocks must all read back unchanged.
void TestDumpText::linesSurviveStorageBoundaries()
{
    DumpText dump;
    QList<QByteArray> frames;
    for (int i = 0; i < 9000; ++i)
        frames << patterned(125, i);
    frames.insert(4000, patterned(3 << 20, 5));
    frames.insert(4001, QByteArray());
    for (const QByteArray &f : frames)
        dump.appendFrameLine(f);

    QCOMPARE(dump.lineCount(), frames.size());
    for (int i = 0; i < frames.size(); ++i) {
        if (dump.line(i) != QString::fromLatin1(frames[i].toHex(' ').toUpper() + (frames[i].isEmpty() ? "" : " ")))
            QFAIL(qPrintable(QStringLiteral("line %1 differs").arg(i)));
    }
    QVERIFY(dump.memoryUsage() >= 9000u * 125u + (3u << 20));
}

void TestDumpText::clearedOverAndOverHoldsNoMore()
{
    // A receiver without a view empties the dump after every frame, for weeks.
    DumpText dump;
    dump.appendFrameLine(patterned(3 << 20, 1)); // an oversized first block is not kept
    dump.appendLine(QStringLiteral("summary"));
    dump.clear();
    QCOMPARE(dump.lineCount(), 0);
    QCOMPARE(dump.text(), QString());
    std::size_t settled = 0;
    for (int i = 0; i < 20000; ++i) {
        dump.appendFrameLine(patterned(125, i));
        if (i == 100)
            settled = dump.memoryUsage();
        QCOMPARE(dump.lineCount(), 1);
        QCOMPARE(dump.line(0), QString::fromLatin1(patterned(125, i).toHex(' ').toUpper() + " "));
        dump.clear();
    }
    QCOMPARE(dump.memoryUsage(), settled);
    QVERIFY(settled < (2u << 20));
}

void TestDumpText::writeTo()
{
    DumpText dump;
    for (int i = 0; i < 1000; ++i) { // well over the write buffer
        dump.appendFrameLine(patterned(125, i));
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
    DumpText dump;
    dump.appendFrameLine(QByteArray(125, '\x55'));
    QBuffer readOnly;
    QVERIFY(readOnly.open(QIODevice::ReadOnly));
    QTest::ignoreMessage(QtWarningMsg, "QIODevice::write (QBuffer): ReadOnly device");
    QVERIFY(!dump.writeTo(readOnly));
}

QTEST_APPLESS_MAIN(TestDumpText)
#include "tst_dumptext.moc"
