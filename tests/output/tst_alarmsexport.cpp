// The alarm events CSV: a small store judged against a limits file, written and compared with the
// expected text; a device that fails.

#include "core/frameencoder.h"
#include "core/framelayout.h"
#include "core/limits.h"
#include "output/alarmsexport.h"

#include <QBuffer>
#include <QTest>

namespace {

QByteArray frameWith(std::initializer_list<std::pair<int, std::uint32_t>> raws)
{
    QByteArray frame = FrameLayout::encodeFrame({});
    for (const auto &[channel, raw] : raws)
        FrameLayout::setChannelRaw(frame, channel, raw);
    return frame;
}

} // namespace

class TestAlarmsExport : public QObject
{
    Q_OBJECT

private slots:
    void expectedText();
    void failingDevice();
};

void TestAlarmsExport::expectedText()
{
    const LimitsFile file = parseLimits("[Battery Voltage]\nRED_LOW = 20.5\nYELLOW_HIGH = 28\n"
                                        "[Battery #1 Temp]\nRED_HIGH = 60\n"
                                        "[Battery_Warning]\nRED_WHEN = 2, 3\n[DAS_p3V]\nYELLOW_WHEN = 1\n");
    QVERIFY(file.messages.empty());
    RecordStore store;
    const std::uint32_t ok = 2000; // 22.86634 V
    // 1: the voltage red (below 20.5); 2: back to ok, the warning level red, no reception time;
    // 3: a time without milliseconds, the voltage yellow (with seven significant digits), the flag
    // yellow, the battery temperature red (71.76 C); 4: a reception time that is not one, everything ok again.
    store.append(frameWith({ { 4, 1371 } }), QStringLiteral("2026-12-12 10:20:04.250 UTC"));
    store.append(frameWith({ { 4, ok }, { 60, 2 } }), QString());
    store.append(frameWith({ { 4, 3500 }, { 61, 1 }, { 0, 240 } }), QStringLiteral("2026-12-12 10:21:55"));
    store.append(frameWith({ { 4, ok } }), QStringLiteral("yesterday"));

    AlarmEvaluator evaluator(file.limits);
    evaluator.evaluateNew(store);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QVERIFY(writeAlarmEvents(buffer, store, evaluator.events()));
    QCOMPARE(buffer.data(),
        QByteArray("record;received;channel;value;level\r\n"
                   "1;2026-12-12 10:20:04.250;Battery Voltage;20.48466;red\r\n"
                   "2;;Battery Voltage;22.86634;ok\r\n"
                   "2;;Battery_Warning;2;red\r\n"
                   "3;2026-12-12 10:21:55.000;Battery #1 Temp;71.76;red\r\n"
                   "3;2026-12-12 10:21:55.000;Battery Voltage;28.54601;yellow\r\n"
                   "3;2026-12-12 10:21:55.000;Battery_Warning;0;ok\r\n"
                   "3;2026-12-12 10:21:55.000;DAS_p3V;1;yellow\r\n"
                   "4;;Battery #1 Temp;0.0;ok\r\n"
                   "4;;Battery Voltage;22.86634;ok\r\n"
                   "4;;DAS_p3V;0;ok\r\n"));
}

void TestAlarmsExport::failingDevice()
{
    // Enough events that the text is written in several blocks: the first failing one is reported.
    RecordStore store;
    for (int i = 0; i < 20'000; ++i)
        store.append(frameWith({ { 60, static_cast<std::uint32_t>(i % 2) } }), QString());
    AlarmEvaluator evaluator(parseLimits("[Battery_Warning]\nRED_WHEN = 1\n").limits);
    QCOMPARE(evaluator.evaluateNew(store).events.size(), 19'999u); // record 1 is ok
    QBuffer closed; // never opened: every write fails
    QVERIFY(!writeAlarmEvents(closed, store, evaluator.events()));
    QVERIFY(!writeAlarmEvents(closed, store, {}));
}

QTEST_APPLESS_MAIN(TestAlarmsExport)
#include "tst_alarmsexport.moc"
