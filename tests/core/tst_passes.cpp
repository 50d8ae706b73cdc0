// Passes: splitting at the gap, repeated frames within and across passes, records without a time,
// and the live update that continues the last pass.

#include "core/passes.h"
#include "core/receptiontime.h"
#include "tests/support/channelframes.h"

#include <QTest>

namespace {

// Offsets in milliseconds are added to the fixed reception time T0.
constexpr qint64 Minute = 60'000;
const qint64 T0 = parseReceptionTime(u"2026-12-12 10:00:00.000");

/** One record per entry: milliseconds after T0 (or NoReceptionTime for no time) and the frame's clock. */
struct Rec {
    qint64 offset;
    std::uint32_t clock;
};

QString textFor(qint64 offset)
{
    if (offset == NoReceptionTime)
        return {};
    return receptionTimeIsoText(T0 + offset).replace(u'T', u' ').chopped(1) + QStringLiteral(" UTC");
}

void load(Telemetry &t, std::initializer_list<Rec> records)
{
    for (const Rec &r : records)
        ChannelFrames::addRecord(t, textFor(r.offset), r.clock);
}

/** "first-last:frames/duplicates" of each pass, for comparing whole results at once. */
QStringList summary(const std::vector<Pass> &passes)
{
    // Passes must be numbered 1, 2, … in order. Any other number adds a "bad number" entry, so the
    // comparison fails.
    QStringList list;
    for (std::size_t k = 0; k < passes.size(); ++k) {
        const Pass &p = passes[k];
        if (p.number != static_cast<int>(k) + 1)
            list << QStringLiteral("bad number %1").arg(p.number);
        // For example, "1-4:4/2" means rows 1 to 4, four frames, two of them repeats.
        list << QStringLiteral("%1-%2:%3/%4").arg(p.firstRow).arg(p.lastRow).arg(p.frames).arg(p.duplicates);
    }
    return list;
}

} // namespace

class TestPasses : public QObject
{
    Q_OBJECT

private slots:
    void splitAtGap_data();
    void splitAtGap();
    void startAndEnd();
    void customGap();
    void liveUpdateMatchesFullScan();
    void emptyStore();
};

void TestPasses::splitAtGap_data()
{
    QTest::addColumn<QList<qint64>>("offsets"); // NoReceptionTime: a record without a time
    QTest::addColumn<QList<int>>("clocks"); // equal clocks give equal frames
    QTest::addColumn<QStringList>("expected");

    const qint64 none = NoReceptionTime;
    // A step of exactly 20 minutes stays within one pass, and one millisecond more splits it, so
    // the default gap includes its bound.
    QTest::newRow("exactly 20 minutes apart: one pass")
        << QList<qint64> { 0, 20 * Minute } << QList<int> { 1, 2 } << QStringList { "1-2:2/0" };
    QTest::newRow("20 minutes and 1 ms: two passes")
        << QList<qint64> { 0, 20 * Minute + 1 } << QList<int> { 1, 2 } << QStringList { "1-1:1/0", "2-2:1/0" };
    QTest::newRow("backwards by more than the gap splits too")
        << QList<qint64> { 60 * Minute, 0 } << QList<int> { 1, 2 } << QStringList { "1-1:1/0", "2-2:1/0" };
    // Clock 7 repeats twice in the first pass. In the second pass only its own repeat counts, not
    // the 7s from the first.
    QTest::newRow("repeats within a pass, not across")
        << QList<qint64> { 0, 1000, 2000, 3000, 90 * Minute, 90 * Minute + 1000, 90 * Minute + 2000 }
        << QList<int> { 7, 8, 7, 7, 7, 9, 7 } << QStringList { "1-4:4/2", "5-7:3/1" };
    // Rows 1, 3 and 5 have no time. The pass spans rows 2 to 4 but counts only its two timed
    // frames, one of them a repeat.
    QTest::newRow("records without a time belong to no pass and do not split one") << QList<qint64> { none, 0, none,
        19 * Minute, none } << QList<int> { 1, 1, 1, 1, 1 } << QStringList { "2-4:2/1" };
    QTest::newRow("only records without a time")
        << QList<qint64> { none, none } << QList<int> { 1, 2 } << QStringList {};
}

void TestPasses::splitAtGap()
{
    QFETCH(QList<qint64>, offsets);
    QFETCH(QList<int>, clocks);
    QFETCH(QStringList, expected);
    Telemetry t;
    for (qsizetype i = 0; i < offsets.size(); ++i)
        ChannelFrames::addRecord(t, textFor(offsets[i]), static_cast<std::uint32_t>(clocks[i]));
    QCOMPARE(summary(findPasses(t.store)), expected);
}

void TestPasses::startAndEnd()
{
    Telemetry t;
    // Out of order within the pass: start and end are the earliest and latest times, not the ends.
    load(t, { { 5 * Minute, 1 }, { 0, 2 }, { 10 * Minute + 250, 3 }, { 2 * Minute, 4 } });
    const std::vector<Pass> passes = findPasses(t.store);
    QCOMPARE(passes.size(), std::size_t { 1 });
    QCOMPARE(passes[0].startMs, T0);
    QCOMPARE(passes[0].endMs, T0 + 10 * Minute + 250);
    QCOMPARE(passes[0].firstRow, 1);
    QCOMPARE(passes[0].lastRow, 4);
}

void TestPasses::customGap()
{
    Telemetry t;
    load(t, { { 0, 1 }, { 5 * Minute, 2 }, { 10 * Minute + 1, 3 } });
    // With a 5-minute gap, a step of exactly 5 minutes joins the pass and 5 minutes plus 1 ms
    // splits it. A gap of 0 separates distinct times, and a negative gap acts like 0.
    QCOMPARE(summary(findPasses(t.store, 5 * Minute)), (QStringList { "1-2:2/0", "3-3:1/0" }));
    QCOMPARE(summary(findPasses(t.store, 0)), (QStringList { "1-1:1/0", "2-2:1/0", "3-3:1/0" }));
    QCOMPARE(summary(findPasses(t.store, -5)), summary(findPasses(t.store, 0)));
}

void TestPasses::liveUpdateMatchesFullScan()
{
    Telemetry t;
    load(t, { { 0, 1 }, { 1000, 2 }, { 60 * Minute, 3 } });
    std::vector<Pass> passes = findPasses(t.store);
    // The arrivals are a repeat joining the second pass, a record without a time, another repeat,
    // and then two records past the gap that start a third pass.
    const QList<Rec> arrivals = { { 60 * Minute + 1000, 3 }, { NoReceptionTime, 3 }, { 61 * Minute, 3 },
        { 200 * Minute, 3 }, { 200 * Minute + 1, 3 } };
    for (const Rec &r : arrivals) {
        // before is the record count before the append; updatePasses looks only at records after
        // it.
        const int before = t.store.recordCount();
        ChannelFrames::addRecord(t, textFor(r.offset), r.clock);
        updatePasses(passes, t.store, before);
        // After every arrival, the live result must equal a full scan of the store.
        QCOMPARE(summary(passes), summary(findPasses(t.store)));
    }
    QCOMPARE(summary(passes), (QStringList { "1-2:2/0", "3-6:3/2", "7-8:2/1" }));

    // Starting from nothing, as a window opened on an empty store does.
    std::vector<Pass> fresh;
    Telemetry u;
    ChannelFrames::addRecord(u, QString(), 1);
    // A record without a time creates no pass, even in an empty list.
    updatePasses(fresh, u.store, 0);
    QVERIFY(fresh.empty());
    ChannelFrames::addRecord(u, textFor(0), 1);
    updatePasses(fresh, u.store, 1);
    QCOMPARE(summary(fresh), QStringList { "2-2:1/0" });
}

void TestPasses::emptyStore()
{
    RecordStore store;
    QVERIFY(findPasses(store).empty());
}

QTEST_APPLESS_MAIN(TestPasses)
#include "tst_passes.moc"
