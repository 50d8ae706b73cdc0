// Frame layout: the frame writer is the inverse of the decoder, field by field and value by value.

#include "core/framedecoder.h"
#include "core/frameencoder.h"
#include "core/framelayout.h"
#include "tests/support/channelframes.h"

#include <QTest>

#include <cmath>

using namespace FrameLayout;

// Checks that the layout's field map agrees with the tests' own map and that encoding undoes
// decoding, for the header and for every channel at several raw values.
class TestFrameLayout : public QObject
{
    Q_OBJECT

private slots:
    void channelFieldsAreWhereTheMapSays();
    void headerRoundTrip();
    void everyChannelRoundTrip();
    void rawForValue_data();
    void rawForValue();
    void setFieldStopsAtTheEndOfTheFrame();
};

void TestFrameLayout::channelFieldsAreWhereTheMapSays()
{
    // Checked against positions written out by hand in the tests' own map.
    for (int ch = -1; ch <= ChannelCount; ++ch) {
        const auto [pos, width] = ChannelFrames::channelField(ch);
        const FieldPlace place = channelField(ch);
        QVERIFY2(place.pos == (width ? pos : 0) && place.width == width, qPrintable(QString::number(ch)));
    }
}

void TestFrameLayout::headerRoundTrip()
{
    FrameHeader header;
    header.destination = "XY";
    header.source = "ABCDEF";
    header.sequence = 0xA7;
    header.opMode = 0x5C;
    header.missionClock = 0x7FFFFFFF;
    const QByteArray frame = encodeFrame(header);
    QCOMPARE(frame.size(), FrameLength);
    // Independent check of the AX.25 bytes: callsigns shifted left, SSID, control and protocol bytes.
    QCOMPARE(frame.left(16).toHex(),
        QByteArray("b0b240404040"
                   "60"
                   "828486888a8c"
                   "61"
                   "03"
                   "f0"));

    Telemetry t;
    // Decoding the encoded header must give back every header field set above.
    decodeFrame(t, frame, QStringLiteral("now"));
    QCOMPARE(t.store.pathText(1), QStringLiteral("ABCDEF -> XY    "));
    QCOMPARE(t.store.sequence(1), double(0xA7));
    QCOMPARE(t.store.opMode(1), quint8(0x5C));
    QCOMPARE(t.store.missionClock(1), double(0x7FFFFFFF));
}

void TestFrameLayout::everyChannelRoundTrip()
{
    // An encoded default header is the baseline; its decoded record 1 is what every other channel
    // must still read after one channel changes.
    const QByteArray empty = encodeFrame({});
    Telemetry t;
    decodeFrame(t, empty, QString());
    for (int ch = 0; ch < ChannelCount; ++ch) {
        const FieldPlace place = channelField(ch);
        if (place.width == 0)
            continue;
        // The largest raw the field holds: 4095 for 12 bits, 3 for the two-bit warning, 1 for a
        // flag.
        const std::uint32_t top = (1u << place.width) - 1;
        // A battery temperature has values from raw 240 on.
        const std::uint32_t low = ch <= 2 ? 240 : 0;
        // Both ends, the middle and the temperature-curve branch boundary 1706/1707; values above
        // the field's top are skipped, so a flag tries only 0 and 1.
        for (const std::uint32_t raw : { low, low + 1, (low + top) / 2, top - 1, top, 1706u, 1707u }) {
            if (raw > top)
                continue;
            QByteArray frame = empty;
            setChannelRaw(frame, ch, raw);
            decodeFrame(t, frame, QString());
            // Every decode appends to the same store, so the record just added is the last one.
            const int n = t.store.recordCount();
            const double value = t.store.value(n, ch);
            const QString where = QStringLiteral("channel %1 raw %2 value %3").arg(ch).arg(raw).arg(value, 0, 'g', 17);
            // The value's raw is the raw that was written, and nothing else in the frame moved.
            QVERIFY2(FrameLayout::rawForValue(ch, value) == raw, qPrintable(where));
            QByteArray again = empty;
            // Writing the decoded value back must set the same raw bits and give a byte-for-byte
            // equal frame.
            setChannelValue(again, ch, value);
            QVERIFY2(again == frame, qPrintable(where));
            for (int other = 0; other < ChannelCount; ++other) {
                if (other != ch && t.store.value(n, other) != t.store.value(1, other))
                    QFAIL(qPrintable(where + QStringLiteral(": channel %1 changed").arg(other)));
            }
        }
    }
}

void TestFrameLayout::rawForValue_data()
{
    QTest::addColumn<int>("channel");
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("raw");

    // Raw channels round to the nearest integer and clamp to 0..4095; not a number gives 0.
    QTest::newRow("raw channel rounds") << 3 << 1234.5 << 1235;
    QTest::newRow("raw channel below range") << 3 << -3.0 << 0;
    QTest::newRow("raw channel above range") << 5 << 5000.0 << 4095;
    QTest::newRow("not a number") << 5 << std::nan("") << 0;
    QTest::newRow("battery temp 0 C") << 0 << 0.0 << 2333;
    // Above the highest temperature the raw clamps to 240, the lowest raw that has a value.
    QTest::newRow("battery temp above its highest value") << 1 << 90.0 << 240;
    QTest::newRow("temp curve 0 C") << 15 << 0.0 << 1708;
    // Near the branch boundary the nearer raw wins: -0.5 is 0.13 from raw 1707's -0.3696 but 0.96
    // from raw 1706's -1.4579.
    QTest::newRow("temp curve -8 C, lower branch") << 16 << -8.0 << 1674;
    QTest::newRow("temp curve -0.5 C, nearer the upper branch") << 17 << -0.5 << 1707;
    QTest::newRow("temp curve -1.2 C, nearer the lower branch") << 18 << -1.2 << 1706;
    QTest::newRow("temp curve far below") << 19 << -500.0 << 0;
    // 4039 / 264.1 is 15.2934, the voltage an all-zero frame reads, so it maps back to raw 0.
    QTest::newRow("battery voltage 15.2934 V") << 4 << 4039 / 264.1 << 0;
    QTest::newRow("panel current 0 mA") << 25 << 0.0 << 1572;
    // A two-bit field clamps at 3.
    QTest::newRow("warning level above range") << 60 << 7.0 << 3;
    QTest::newRow("flag") << 77 << 1.0 << 1;
    // A constant channel, a channel without a field and a channel out of range all give raw 0.
    QTest::newRow("constant channel") << 6 << 3.3 << 0;
    QTest::newRow("channel without a field") << 20 << 12.0 << 0;
    QTest::newRow("no such channel") << 78 << 1.0 << 0;
}

void TestFrameLayout::rawForValue()
{
    QFETCH(int, channel);
    QFETCH(double, value);
    QFETCH(int, raw);
    QCOMPARE(FrameLayout::rawForValue(channel, value), std::uint32_t(raw));
}

void TestFrameLayout::setFieldStopsAtTheEndOfTheFrame()
{
    // Two bytes hold bits 1..16, so a 12-bit field from bit 13 has only four bits to write, taken
    // from the top of the value.
    QByteArray frame(2, '\0');
    setField(frame, 13, 12, 0xFFF); // the last four bits of byte 1, then nothing
    QCOMPARE(frame, QByteArray::fromHex("000f"));
    // Channel 77's flag is bit 995, past the 800 bits of a 100-byte frame.
    QByteArray shortFrame(100, '\0');
    setChannelValue(shortFrame, 77, 1); // a flag beyond the end leaves the frame alone
    QCOMPARE(shortFrame, QByteArray(100, '\0'));
}

QTEST_APPLESS_MAIN(TestFrameLayout)
#include "tst_framelayout.moc"
