/*
 * Tests the semicolon-separated CSV export of decoded telemetry. Single values are formatted to
 * two decimals by appendFixed2 and checked against fixed cases and against QLocale's own
 * formatting. Whole exports are checked for header, row shape and decimal separator. writeCsvFile
 * is checked for replacing a file completely, leaving it alone when it cannot be written, and
 * reporting a device that rejects writes. Records are added to a Telemetry through
 * ChannelFrames::addRecord, and its store is exported into memory by exportBytes.
 */
#include "output/csvexport.h"
#include "tests/support/channelframes.h"

#include <QBuffer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

namespace {

// Decodes a frame with the given clock and channel raw values (every other field raw 0).
void addRecord(Telemetry &t, std::uint32_t clock, ChannelFrames::RawValues raws = {})
{
    ChannelFrames::addRecord(t, QString(), clock, raws);
}

// A failed writeCsv gives an empty array, so a failing export cannot match any expected text that
// has a header.
QByteArray exportBytes(const RecordStore &store, const QLocale &locale)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    if (!writeCsv(buffer, store, catalogueCaptions(), locale))
        return {};
    return buffer.data();
}

// Calls appendFixed2 on an empty string, so the number formatting is tested apart from records and
// locales; the separator defaults to a point.
QString fixed2(double value, char separator = '.')
{
    std::string out;
    appendFixed2(out, value, separator);
    return QString::fromStdString(out);
}

} // namespace

class TestCsvExport : public QObject
{
    Q_OBJECT

private slots:
    void values_data();
    void values();
    void valuesAgreeWithLocaleFormatting();
    void shapeUnderBothLocales_data();
    void shapeUnderBothLocales();
    void headerAndFirstRecord();
    void emptyStoreWritesHeaderOnly();
    void decimalSeparatorOfLocale();
    void fileIsReplacedWhole();
    void unwritablePlaceLeavesOldFile();
    void failingDeviceReportsFailure();
};

// Rows named for binary values rest on the stored double, not the decimal literal: 0.125 is exact
// and rounds away from zero to 0.13, while 2.675 is stored just below the half and gives 2.67.
void TestCsvExport::values_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");

    QTest::newRow("rounds up") << 71.756 << "71.76";
    QTest::newRow("negative") << -0.3696 << "-0.37";
    QTest::newRow("flag set") << 1.0 << "1.00";
    QTest::newRow("zero") << 0.0 << "0.00";
    QTest::newRow("negative zero") << -0.0 << "0.00";
    QTest::newRow("small negative rounds to zero, no sign") << -0.001 << "0.00";
    QTest::newRow("-0.005 is a half: away from zero") << -0.005 << "-0.01";
    QTest::newRow("binary value below the half") << 2.675 << "2.67";
    QTest::newRow("binary value below the half, 71.755") << 71.755 << "71.75";
    QTest::newRow("exact half rounds away from zero") << 0.125 << "0.13";
    QTest::newRow("exact negative half") << -0.125 << "-0.13";
    QTest::newRow("carry into integer part") << 9.999 << "10.00";
    QTest::newRow("binary value just below the half") << 1.005 << "1.00";
    QTest::newRow("binary value just above the half, carries") << 99.995 << "100.00";
    QTest::newRow("warning level") << 3.0 << "3.00";
    QTest::newRow("no grouping") << 1234567.891 << "1234567.89";
    QTest::newRow("large, exact path") << 12345678901.5 << "12345678901.50";
    QTest::newRow("huge") << -1e20 << "-100000000000000000000.00";
    QTest::newRow("tiny") << 1e-300 << "0.00";
}

void TestCsvExport::values()
{
    QFETCH(double, value);
    QTEST(fixed2(value), "text");
}

void TestCsvExport::valuesAgreeWithLocaleFormatting()
{
    // The fast formatting must give what the locale's own number formatting gives (halves away from
    // zero on the exact binary value), except that a zero result carries no sign.
    QRandomGenerator random(7);
    const QLocale c = QLocale::c();
    // The fixed seed 7 checks the same 200000 values on every run; i % 4 cycles through four kinds
    // of value.
    for (int i = 0; i < 200000; ++i) {
        double value;
        switch (i % 4) {
        case 0: // hundredths and near-halves, where rounding is decided
            // bounded(2000000) gives 0..1999999, so values run from -9999.995 to 9999.995 in steps
            // of 0.01, each one a decimal half at the hundredths.
            value = (static_cast<double>(random.bounded(2000000)) - 1000000.0 + 0.5) / 100.0;
            break;
        case 1:
            value = (random.generateDouble() - 0.5) * 2e4;
            break;
        case 2:
            // bounded(24) - 8 gives exponents -8..15, so magnitudes reach from far below a
            // hundredth up to about 5e14.
            value = (random.generateDouble() - 0.5) * std::pow(10.0, random.bounded(24) - 8);
            break;
        default:
            // Thousandths from -50.000 to 49.999.
            value = static_cast<double>(random.bounded(100000)) / 1000.0 - 50.0;
            break;
        }
        QString expected = c.toString(value, 'f', 2);
        // The C locale prints -0.00 for a negative value that rounds to zero, while fixed2 drops
        // the sign, so the expected text is made unsigned.
        if (expected == u"-0.00")
            expected = QStringLiteral("0.00");
        if (fixed2(value) != expected)
            QFAIL(
                qPrintable(QStringLiteral("%1: %2, expected %3").arg(value, 0, 'g', 17).arg(fixed2(value), expected)));
    }
}

void TestCsvExport::shapeUnderBothLocales_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("firstValue");
    QTest::addColumn<QString>("flagSet");
    QTest::newRow("decimal point") << QLocale::c() << "71.76"
                                   << "1.00";
    QTest::newRow("decimal comma") << QLocale(QLocale::German, QLocale::Germany) << "71,76"
                                   << "1,00";
}

void TestCsvExport::shapeUnderBothLocales()
{
    QFETCH(QLocale, locale);
    Telemetry t;
    const RecordStore &store = t.store;
    // 120 records with clocks 1000..1119, all carrying the same raw values.
    for (int i = 0; i < 120; ++i)
        addRecord(t, 1000 + i, { { 0, 240 }, { 5, 1234 }, { 60, 2 }, { 77, 1 } }); // battery temp. raw 240: 71.76

    const QByteArray bytes = exportBytes(store, locale);
    // Splitting on '\n' leaves each line's '\r' attached.
    QList<QByteArray> lines = bytes.split('\n');
    QCOMPARE(lines.takeLast(), QByteArray()); // the text ends with a line end
    // One header line and 120 record lines.
    QCOMPARE(lines.size(), 121);
    for (const QByteArray &line : lines) {
        QVERIFY2(line.endsWith(";\r"), line.constData());
        // Every line has 79 fields, each ending in ';': the time and 78 channels, then '\r'.
        QCOMPARE(line.count(';'), 79);
        QCOMPARE(line.count('\r'), 1);
    }
    QFETCH(QString, firstValue);
    QVERIFY(lines[1].startsWith("1000;" + firstValue.toLatin1() + ';'));
    QFETCH(QString, flagSet);
    // Field 78 is channel 77, since field 0 holds the time.
    QCOMPARE(lines[120].split(';').at(78), flagSet.toLatin1());
}

void TestCsvExport::headerAndFirstRecord()
{
    Telemetry t;
    const RecordStore &store = t.store;
    // Battery temperatures 71.76, -0.36 and none (raw 0); temperature curve -0.3696 (raw 1707).
    addRecord(t, 86400, { { 0, 240 }, { 1, 2354 }, { 15, 1707 }, { 30, 4095 }, { 60, 2 }, { 61, 1 } });
    // The largest 32-bit signed value as a clock comes out unchanged, and a record without raws
    // reads 0.00 in its first channel.
    addRecord(t, 2147483647);
    const QList<QByteArray> lines = exportBytes(store, QLocale::c()).split('\n');

    // The trailing semicolon leaves "\r" as an 80th part after "time" and the 78 captions.
    const QList<QByteArray> header = lines[0].split(';');
    QCOMPARE(header.size(), 80);
    QCOMPARE(header[0], QByteArray("time"));
    QCOMPARE(header[1], QByteArray("Battery #1 Temp"));
    QCOMPARE(header[60], QByteArray("Option1"));
    QCOMPARE(header[78], QByteArray("MTS_VBUS"));
    QCOMPARE(header[79], QByteArray("\r"));

    QVERIFY(lines[1].startsWith("86400;71.76;-0.36;0.00;"));
    const QList<QByteArray> fields = lines[1].split(';');
    // These four values appear even though the record sets no raw value for channels 6..9.
    QCOMPARE(fields.mid(7, 4), (QList<QByteArray> { "3.30", "5.00", "15.00", "-15.00" })); // channels 6..9
    QCOMPARE(fields[16], QByteArray("-0.37"));
    QCOMPARE(fields[21], QByteArray("0.00")); // channel 20: no field
    QCOMPARE(fields[31], QByteArray("4095.00"));
    QCOMPARE(fields[60], QByteArray("0.00")); // channel 59: no field
    QCOMPARE(fields[61], QByteArray("2.00"));
    QCOMPARE(fields[62], QByteArray("1.00"));
    QVERIFY(lines[2].startsWith("2147483647;0.00;"));
}

void TestCsvExport::emptyStoreWritesHeaderOnly()
{
    Telemetry t;
    RecordStore &store = t.store;
    addRecord(t, 5);
    store.clear(); // what the store held before it was emptied is not exported
    const QByteArray bytes = exportBytes(store, QLocale::c());
    // Exactly one line end: the header alone.
    QCOMPARE(bytes.count("\r\n"), 1);
    QVERIFY(bytes.startsWith("time;Battery #1 Temp;"));
    QVERIFY(bytes.endsWith("MTS_VBUS;\r\n"));
}

void TestCsvExport::decimalSeparatorOfLocale()
{
    QCOMPARE(csvDecimalSeparator(QLocale::c()), '.');
    QCOMPARE(csvDecimalSeparator(QLocale(QLocale::German, QLocale::Germany)), ',');
    QCOMPARE(csvDecimalSeparator(QLocale(QLocale::French, QLocale::France)), ',');
    // A separator that is no Latin-1 character cannot go into the 8-bit file.
    QCOMPARE(csvDecimalSeparator(QLocale(QLocale::Arabic, QLocale::Egypt)), '.');
    // With an explicit comma only the separator changes; the sign and the two decimals stay.
    QCOMPARE(fixed2(-12.5, ','), QStringLiteral("-12,50"));
}

void TestCsvExport::fileIsReplacedWhole()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("pass1.csv"));
    Telemetry t;
    RecordStore &store = t.store;
    for (int i = 0; i < 3; ++i)
        addRecord(t, i);
    // An empty error text means the write succeeded.
    QCOMPARE(writeCsvFile(path, store, catalogueCaptions(), QLocale::c()).error, QString());
    // Record 3 is cleared away with the rest, so the second write must leave only clock 9: the
    // header and one row, with nothing kept from the first file.
    addRecord(t, 3);
    store.clear();
    addRecord(t, 9);
    QCOMPARE(writeCsvFile(path, store, catalogueCaptions(), QLocale::c()).error, QString());

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QCOMPARE(bytes, exportBytes(store, QLocale::c()));
    QCOMPARE(bytes.count("\r\n"), 2);
}

void TestCsvExport::unwritablePlaceLeavesOldFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    Telemetry t;
    const RecordStore &store = t.store;
    addRecord(t, 1, { { 0, 1000 } });

    // The folder "gone" does not exist: the error names the full path and no file appears.
    const QString missing = dir.filePath(QStringLiteral("gone/pass1.csv"));
    const QString error = writeCsvFile(missing, store, catalogueCaptions(), QLocale::c()).error;
    QVERIFY(error.contains(missing));
    QVERIFY(!QFile::exists(missing));

    // A file the user has made read-only is neither replaced nor changed.
    const QString locked = dir.filePath(QStringLiteral("locked.csv"));
    {
        QFile file(locked);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("old");
    }
    QVERIFY(QFile::setPermissions(locked, QFile::ReadOwner));
    // If the process can still open the read-only file for writing, the test cannot show a
    // refusal.
    if (QFile(locked).open(QIODevice::WriteOnly))
        QSKIP("running with rights that ignore file permissions");
    // After the refused write the file still holds "old" and the store keeps its one record.
    QVERIFY(!writeCsvFile(locked, store, catalogueCaptions(), QLocale::c()).ok());
    QFile file(locked);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("old"));
    QCOMPARE(store.recordCount(), 1);
}

void TestCsvExport::failingDeviceReportsFailure()
{
    // /dev/full accepts the open and fails every write.
    QFile full(QStringLiteral("/dev/full"));
    // Without Qt's buffering, each write goes straight to the device and fails there.
    if (!full.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        QSKIP("/dev/full not available");
    Telemetry t;
    const RecordStore &store = t.store;
    // 20000 records make the text long enough to need many writes.
    for (int i = 0; i < 20000; ++i)
        addRecord(t, std::uint32_t(i));
    QVERIFY(!writeCsv(full, store, catalogueCaptions(), QLocale::c()));
    // Writing by path to the same device must also report failure.
    QVERIFY(!writeCsvFile(QStringLiteral("/dev/full"), store, catalogueCaptions(), QLocale::c()).ok());
}

// Runs the test slots without creating an application object.
QTEST_APPLESS_MAIN(TestCsvExport)
#include "tst_csvexport.moc"
