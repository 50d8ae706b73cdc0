/*
 * Qt Test cases for the plain-text telemetry report. They check padRight, the 42-line layout of a
 * header followed by paired channel columns, locale-dependent number text, blank and overlong
 * values, and writing the report to a Latin-1 file with CRLF line ends. The helpers below build
 * the TlmTexts of one decoded record and split the report text into lines, so each test compares
 * whole lines.
 */
#include "output/tlmreport.h"
#include "tests/support/channelframes.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A decoded record: battery temperatures 21.47 and -3.03, raw 1234, a warning level, one flag set.
TlmTexts textsOfRecord(const QLocale &locale = QLocale::c())
{
    Telemetry t;
    // The pairs are channel and raw value; the returned index is what tlmTextsForRecord uses to
    // find the record in t.store.
    const int index
        = ChannelFrames::addRecord(t, QString(), 0, { { 0, 1271 }, { 1, 2513 }, { 58, 1234 }, { 60, 2 }, { 61, 1 } });
    // The locale chooses the decimal separator of the value texts, as germanLocale shows with
    // "21,5".
    return tlmTextsForRecord(t.store, index, locale);
}

// Splits the report at CRLF into lines with no line ends.
QStringList reportLines(const TlmTexts &texts)
{
    QString text = tlmReportText(texts);
    // A report without a final CRLF gives an empty list, so every size check of 42 then fails.
    if (!text.endsWith(u"\r\n"))
        return {};
    // Dropping the last CRLF first keeps split from adding an empty trailing line.
    text.chop(2);
    return text.split(QStringLiteral("\r\n"));
}

} // namespace

class TestTlmReport : public QObject
{
    Q_OBJECT

private slots:
    void padRightNeverCuts_data();
    void padRightNeverCuts();
    void reportOfRecord();
    void pairLines_data();
    void pairLines();
    void blankReport();
    void longTypedValueShiftsItsLine();
    void germanLocale();
    void writesLatin1File();
    void unwritablePlace();
};

void TestTlmReport::padRightNeverCuts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("padded");
    // padRight fills with blanks up to the width and never shortens the text; width 0 leaves it as
    // it is.
    QTest::newRow("empty") << "" << 8 << "        ";
    QTest::newRow("short") << "C" << 10 << "C         ";
    QTest::newRow("exact") << "0123456789" << 10 << "0123456789";
    QTest::newRow("longer is kept") << "0123456789AB" << 10 << "0123456789AB";
    QTest::newRow("width 0") << "x" << 0 << "x";
}

void TestTlmReport::padRightNeverCuts()
{
    QFETCH(QString, text);
    QFETCH(int, width);
    QTEST(padRight(text, width), "padded");
}

void TestTlmReport::reportOfRecord()
{
    const QStringList lines = reportLines(textsOfRecord());
    // 42 lines are 3 header lines plus 39 pair lines, one for each channel pair 0 to 77.
    QCOMPARE(lines.size(), 42);
    QCOMPARE(lines[0], QStringLiteral("KORVEX-7 Telemetry Decoder"));
    QCOMPARE(lines[1], QString(54, u'='));
    QCOMPARE(lines[2], QString());
    for (qsizetype i = 3; i < lines.size(); ++i) {
        // 92 = a 45-wide left column (name 25, value 10, unit 10), the 4-character separator at
        // column 45, and a 43-wide right column (name 25, value 10, unit 8).
        QCOMPARE(lines[i].size(), 92);
        QCOMPARE(lines[i].mid(45, 4), QStringLiteral(" |  "));
    }
    // Line 4: channel 0 and channel 1, with the value texts of the record view.
    QCOMPARE(lines[3],
        QStringLiteral("Battery #1 Temp          21.5      C          |  Battery #2 Temp          -3.0      C       "));
}

void TestTlmReport::pairLines_data()
{
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("text");
    // Line 5: channel 2 with the hidden channel 3 ("Reserved", no unit: 8 blanks at the end).
    QTest::newRow("line 5")
        << 5 << "Battery #3 Temp          0.0       C          |  Reserved                 0.0               ";
    // Line 33: channel 58 with the hidden channel 59.
    QTest::newRow("line 33")
        << 33 << "TP6                      1234.0               |  Option1                  0.0               ";
    // Line 34: the warning level with the first flag.
    QTest::newRow("line 34")
        << 34 << "Battery_Warning          CRIT                 |  DAS_p3V                  True              ";
    QTest::newRow("line 42")
        << 42 << "RW_VBUS                  False                |  MTS_VBUS                 False             ";
}

void TestTlmReport::pairLines()
{
    QFETCH(int, line);
    const QStringList lines = reportLines(textsOfRecord());
    QCOMPARE(lines.size(), 42);
    // Row numbers are 1-based, the list is 0-based.
    QTEST(lines[line - 1], "text");
}

void TestTlmReport::blankReport()
{
    // Nothing shown (empty store): every value field is 10 blanks.
    const RecordStore store;
    // With no record to show, names and units stay but every value is left blank.
    const QStringList lines = reportLines(tlmTextsForRecord(store, 1, QLocale::c()));
    QCOMPARE(lines.size(), 42);
    QCOMPARE(lines[3],
        QStringLiteral("Battery #1 Temp                    C          |  Battery #2 Temp                    C       "));
    for (qsizetype i = 3; i < lines.size(); ++i) {
        QCOMPARE(lines[i].size(), 92);
        // Column 74 is the right value field: 45 + 4 separator + 25 name characters.
        QCOMPARE(lines[i].mid(25, 10), QString(10, u' '));
        QCOMPARE(lines[i].mid(74, 10), QString(10, u' '));
    }
}

void TestTlmReport::longTypedValueShiftsItsLine()
{
    TlmTexts texts = textsOfRecord();
    texts[2].value = QStringLiteral("typed by hand"); // 13 characters in a 10-wide field
    texts[77].value = QStringLiteral("x");
    const QStringList lines = reportLines(texts);
    QCOMPARE(lines[4],
        QStringLiteral(
            "Battery #3 Temp          typed by handC          |  Reserved                 0.0               "));
    // 92 + 3 characters past the field width; the unit and everything after it move right by 3.
    QCOMPARE(lines[4].size(), 95);
    QCOMPARE(lines[41],
        QStringLiteral("RW_VBUS                  False                |  MTS_VBUS                 x                 "));
    // Only the line holding the overlong value changes width.
    QCOMPARE(lines[3].size(), 92);
}

void TestTlmReport::germanLocale()
{
    const QStringList lines = reportLines(textsOfRecord(QLocale(QLocale::German, QLocale::Germany)));
    QVERIFY(lines[3].startsWith(QStringLiteral("Battery #1 Temp          21,5      C")));
    QVERIFY(lines[32].startsWith(QStringLiteral("TP6                      1234,0    ")));
}

void TestTlmReport::writesLatin1File()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("pass1.tlm"));
    TlmTexts texts = textsOfRecord();
    texts[5].value = QStringLiteral("\u00b0C 5");
    QCOMPARE(writeTlmFile(path, texts).error, QString());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // Equal counts of CRLF and LF mean no line ends with a bare LF, including the last one.
    QCOMPARE(bytes.count("\r\n"), 42);
    QCOMPARE(bytes.count('\n'), 42);
    // The degree sign is written as the single Latin-1 byte 0xB0, followed by the value padding
    // and the unit V.
    QVERIFY(bytes.contains("PSU Temp                 \xb0"
                           "C 5      V"));
    QVERIFY(bytes.endsWith("False             \r\n"));
}

void TestTlmReport::unwritablePlace()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The parent folder does not exist, so the file cannot be created.
    const QString path = dir.filePath(QStringLiteral("missing/pass1.tlm"));
    const QString error = writeTlmFile(path, textsOfRecord()).error;
    // The error message names the path it failed to write.
    QVERIFY(error.contains(path));
    QVERIFY(!QFile::exists(path));
}

QTEST_APPLESS_MAIN(TestTlmReport)
#include "tst_tlmreport.moc"
