// The simulator's frames: raw values that decode to the intended engineering values, and a pass
// that looks like one (counting sequence, ticking clock, sun and eclipse, turning magnetometers).

#include "core/framedecoder.h"
#include "core/frameencoder.h"
#include "core/framelayout.h"
#include "tools/passgenerator.h"

#include <QTest>

#include <algorithm>
#include <functional>

class TestPassGenerator : public QObject
{
    Q_OBJECT

private slots:
    void rawValuesDecodeBack_data();
    void rawValuesDecodeBack();
    void framesOfAPass();
};

void TestPassGenerator::rawValuesDecodeBack_data()
{
    QTest::addColumn<int>("channel");
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("tolerance"); // about one raw step of the calibration there

    QTest::newRow("battery temp 20 C") << 0 << 20.0 << 0.1;
    QTest::newRow("battery temp 60 C") << 2 << 60.0 << 0.2;
    QTest::newRow("battery voltage 16.4 V") << 4 << 16.4 << 0.004;
    QTest::newRow("supply current 180 mA") << 10 << 180.0 << 4.3;
    QTest::newRow("panel temp 25 C") << 15 << 25.0 << 0.34;
    QTest::newRow("panel temp 0 C") << 19 << 0.0 << 0.34;
    QTest::newRow("panel temp -5 C, in eclipse") << 17 << -5.0 << 0.15;
    QTest::newRow("panel current X+ 300 mA") << 21 << 300.0 << 1.3;
    QTest::newRow("panel current Z+ 0 mA") << 25 << 0.0 << 1.6;
    QTest::newRow("sun sensor 150 mV") << 47 << 150.0 << 0.06;
    QTest::newRow("RW2 temp 23 C") << 52 << 23.0 << 0.34;
}

void TestPassGenerator::rawValuesDecodeBack()
{
    QFETCH(int, channel);
    QFETCH(double, value);
    QFETCH(double, tolerance);

    QByteArray frame(125, '\0');
    FrameLayout::setChannelValue(frame, channel, value);
    Telemetry telemetry;
    decodeFrame(telemetry, frame, QString());
    decodeFrame(telemetry, QByteArray(125, '\0'), QString());
    const double decoded = telemetry.store.value(1, channel);
    QVERIFY2(std::abs(decoded - value) <= tolerance, qPrintable(QStringLiteral("decoded %1").arg(decoded)));
    // Nothing but the channel's own field was written.
    for (int other = 0; other < ChannelCount; ++other)
        if (other != channel)
            QCOMPARE(telemetry.store.value(1, other), telemetry.store.value(2, other));
}

void TestPassGenerator::framesOfAPass()
{
    PassGenerator generator(1000, 1);
    Telemetry telemetry;
    const int count = 5640; // one orbit at a frame a second
    for (int i = 0; i < count; ++i) {
        const QByteArray frame = generator.nextFrame();
        QCOMPARE(frame.size(), 125);
        decodeFrame(telemetry, frame, QString());
    }
    const RecordStore &store = telemetry.store;
    QCOMPARE(store.pathText(1), QStringLiteral("KORVX7 -> CQ    "));

    auto range = [&](const std::function<double(int)> &of) {
        double low = of(1), high = of(1);
        for (int i = 2; i <= count; ++i) {
            low = std::min(low, of(i));
            high = std::max(high, of(i));
        }
        return std::pair { low, high };
    };
    for (int i = 1; i <= count; ++i) {
        QCOMPARE(store.sequence(i), double((i - 1) % 256));
        QCOMPARE(store.missionClock(i), double(1000 + i - 1));
        QCOMPARE(store.opMode(i), quint8(9));
        QCOMPARE(store.value(i, 60), 0.0);
        for (int flag = 61; flag <= 77; ++flag)
            QCOMPARE(store.value(i, flag), 1.0);
    }

    const auto battery = range([&](int i) { return store.value(i, 0); });
    QVERIFY(battery.first > 10 && battery.second < 30 && battery.second - battery.first > 4);
    const auto voltage = range([&](int i) { return store.value(i, 4); });
    QVERIFY(voltage.first > 15.5 && voltage.second < 17);

    // Panel X+ is warm in the sun and cools below 0 C in eclipse.
    const auto panelTemp = range([&](int i) { return store.value(i, 15); });
    QVERIFY2(panelTemp.first < -3 && panelTemp.second > 30, qPrintable(QString::number(panelTemp.first)));

    // Panel X+ delivers up to about 300 mA in the sun and nothing in eclipse.
    const auto current = range([&](int i) { return store.value(i, 21); });
    QVERIFY(current.first > -5 && current.first < 5);
    QVERIFY(current.second > 250 && current.second < 330);
    constexpr int Panels[] = { 21, 22, 23, 24, 25 };
    int eclipsed = 0;
    for (int i = 1; i <= count; ++i)
        eclipsed += std::all_of(std::begin(Panels), std::end(Panels), [&](int ch) { return store.value(i, ch) < 5; });
    QVERIFY(eclipsed > count / 4 && eclipsed < count / 2);

    // The magnetometer turns through its whole range within one spin (120 frames).
    double low = 4096, high = 0;
    for (int i = 1; i <= 120; ++i) {
        low = std::min(low, store.value(i, 30));
        high = std::max(high, store.value(i, 30));
    }
    QVERIFY(low < 800 && high > 3300);

    // The same seed gives the same frames.
    PassGenerator again(1000, 1);
    PassGenerator first(1000, 1);
    QCOMPARE(again.nextFrame(), first.nextFrame());
}

QTEST_APPLESS_MAIN(TestPassGenerator)
#include "tst_passgenerator.moc"
