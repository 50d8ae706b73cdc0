// The mission clock fit on generated receptions of known truth: segments between resets, each segment's
// epoch and rate, the stations' offsets and flags, copies merged into one record per transmission, and
// times estimated for records that had none.

#include "core/clockfit.h"
#include "core/copymerge.h"
#include "core/stationcopies.h"
#include "core/stationsummary.h"
#include "tests/support/clocktruth.h"

#include <QTest>

using namespace ClockTruth;

// Registers Scenario with the meta-type system so it can be a QTest data column.
Q_DECLARE_METATYPE(ClockTruth::Scenario)

namespace {

// The common base time for all scenarios. Each segment epoch is T0 or T0 plus whole Days and
// offsets.
const qint64 T0 = parseReceptionTime(u"2026-11-02 06:00:00.000");

/** Three stations: one right, one 30 s late, one with 2 % of its copies a day late. */
std::vector<Station> threeStations()
{
    // The first station is exact and the second is 30 s late, which summarizeStations must report
    // as its offset. A few of the third station's copies are a day late, and these must not pull
    // its offset away from 0.
    return { { "DL0RIGHT", 0, 0 }, { "N0LATE", 30'000, 0 }, { "VK2DAY", 0, 0.02 } };
}

} // namespace

class TestClockFit : public QObject
{
    Q_OBJECT

private slots:
    void truth_data();
    void truth();
    void tooFewToFit();
    void mergeKeepsCopiesAndOrder();
};

// Each scenario gives segments with a known epochMs, ticksPerSecond and transmission count. The
// fit below must find each of these again.
void TestClockFit::truth_data()
{
    QTest::addColumn<Scenario>("scenario");
    Scenario resets;
    // The clock goes back to 0, then jumps forward.
    resets.segments = { { T0, 1.000012, 0, 600 }, { T0 + 2 * Day, 0.99998, 0, 600 },
        { T0 + 5 * Day - 200'000'000, 1.0, 200'000, 600 } };
    resets.stations = threeStations();
    resets.untimedEvery = 9;
    QTest::newRow("two resets, three stations, untimed records, 20 ms jitter") << resets;

    Scenario one;
    one.segments = { { T0, 1.00004, 1'000, 300 } };
    one.stations = { { "OK1ONE", 0, 0 } };
    one.untimedEvery = 4;
    QTest::newRow("one station, one segment, every fourth record untimed") << one;

    Scenario late;
    late.segments = { { T0, 0.999995, 0, 400 } };
    late.stations = { { "N0LATE", 30'000, 0 }, { "DL0RIGHT", 0, 0 }, { "EA1RIGHT", 0, 0 } };
    late.jitterMs = 20;
    QTest::newRow("the station that hears the most is the late one") << late;

    Scenario seconds;
    seconds.segments = { { T0, 1.00002, 0, 400 }, { T0 + 3 * Day, 0.99999, 0, 400 } };
    seconds.stations = threeStations();
    seconds.toTheSecond = true;
    seconds.jitterMs = 300; // a station's time of a frame is good to a few tenths of a second at best
    QTest::newRow("times to the second") << seconds;
}

void TestClockFit::truth()
{
    QFETCH(Scenario, scenario);
    // The generated frames hold one entry per transmission and the copies one entry per reception.
    // g.trueMs and g.untimed are indexed by transmission.
    const Generated g = generate(scenario);
    Telemetry telemetry;
    load(telemetry, scenario, g);

    // Copies of the same frame group into one transmission, so the count equals the distinct
    // frames and copyCount equals every copy.
    const Transmissions t = Transmissions::of(telemetry.store);
    QCOMPARE(t.count(), static_cast<int>(g.frames.size()));
    QCOMPARE(t.copyCount(), static_cast<qsizetype>(g.copies.size()));

    const ClockFit fit = fitMissionClock(t);
    QCOMPARE(fit.segments.size(), scenario.segments.size());
    QVERIFY(fit.why().isEmpty());
    for (std::size_t s = 0; s < scenario.segments.size(); ++s) {
        const Segment &truth = scenario.segments[s];
        const ClockSegment &found = fit.segments[s];
        QVERIFY2(found.fitted(), qPrintable(found.why));
        // A time written to the second tells the moment to a second at best.
        const double epochTolerance = scenario.toTheSecond ? 150 : 50;
        QVERIFY2(std::abs(found.epochMs - truth.epochMs) < epochTolerance,
            qPrintable(QStringLiteral("segment %1: epoch off by %2 ms").arg(s).arg(found.epochMs - truth.epochMs)));
        // The rate as parts per million off one tick per second: 1.000012 gives 12 ppm and 0.99998
        // gives -20 ppm, each to be found within 10 ppm.
        const double truePpm = (truth.ticksPerSecond - 1.0) * 1e6;
        QVERIFY2(std::abs(found.ppm() - truePpm) < 10,
            qPrintable(QStringLiteral("segment %1: %2 ppm, truth %3").arg(s).arg(found.ppm()).arg(truePpm)));
        // Each transmission must be counted in the segment it was generated in, so a reset must
        // split the segments at exactly the right record.
        QCOMPARE(found.records, truth.transmissions);
        QVERIFY(found.residualMs < (scenario.toTheSecond ? 600 : 60));
    }

    // The stations are summarized against the fit, using a window of 20 minutes in ms and the
    // default tolerance. A station is flagged exactly when its true offset is beyond that
    // tolerance.
    const std::vector<StationSummary> stations = summarizeStations(t, fit, 20 * 60'000, DefaultClockToleranceMs);
    for (const Station &truth : scenario.stations) {
        const auto found = std::find_if(
            stations.begin(), stations.end(), [&](const StationSummary &s) { return s.name == truth.name; });
        QVERIFY(found != stations.end());
        QVERIFY2(std::abs(found->offsetMs - truth.offsetMs) < (scenario.toTheSecond ? 150 : 100),
            qPrintable(QStringLiteral("%1: offset %2 ms").arg(truth.name).arg(found->offsetMs)));
        QCOMPARE(found->flagged, std::abs(truth.offsetMs) > DefaultClockToleranceMs);
    }

    // mergeCopies rewrites the store in place, keeping one record per transmission, so the store's
    // record count must then equal merged.records.
    const MergedRecords merged = mergeCopies(telemetry.store, t, fit);
    QCOMPARE(merged.records, static_cast<int>(g.frames.size()));
    QCOMPARE(telemetry.store.recordCount(), merged.records);
    const int untimed = static_cast<int>(std::count(g.untimed.begin(), g.untimed.end(), true));
    // Every untimed transmission gets a time estimated from the fit, and only those.
    QCOMPARE(merged.estimated, untimed);
    qint64 before = std::numeric_limits<qint64>::min();
    // Store rows are 1-based. merged.transmission maps row-1 to the generated index k, so each row
    // can be checked against its true time, its untimed mark and its frame bytes. The rows must
    // also come out in non-decreasing time.
    for (int row = 1; row <= merged.records; ++row) {
        const auto k = static_cast<std::size_t>(merged.transmission[static_cast<std::size_t>(row - 1)]);
        const qint64 ms = telemetry.store.receivedMs(row);
        QVERIFY2(std::abs(ms - g.trueMs[k]) < 100,
            qPrintable(QStringLiteral("record %1: %2 ms off").arg(row).arg(ms - g.trueMs[k])));
        QCOMPARE(merged.estimatedTime[static_cast<std::size_t>(row - 1)] != 0, bool(g.untimed[k]));
        QCOMPARE(telemetry.store.frame(row), QByteArrayView(g.frames[k]));
        QVERIFY(ms >= before);
        before = ms;
    }
}

void TestClockFit::tooFewToFit()
{
    Scenario s;
    // Two transmissions plus a third copy of the first with no time give 3 copies but only 2 timed
    // records, below the 3 the fit needs.
    s.segments = { { T0, 1.0, 0, 2 } };
    s.stations = { { "OK1ONE", 0, 0 } };
    Generated g = generate(s);
    g.copies.push_back({ 0, -1, NoReceptionTime }); // heard again without a time
    Telemetry telemetry;
    load(telemetry, s, g);
    const Transmissions t = Transmissions::of(telemetry.store);
    const ClockFit fit = fitMissionClock(t);
    QCOMPARE(fit.segments.size(), std::size_t { 1 });
    QVERIFY(!fit.segments[0].fitted());
    QCOMPARE(fit.why(), QStringLiteral("fewer than 3 records with a reception time"));
    QCOMPARE(fit.estimated, 0);
    // With no fitted segment, no record gets a fitted time and none is estimated.
    QVERIFY(std::all_of(fit.fittedMs.begin(), fit.fittedMs.end(), [](qint64 ms) { return ms == NoReceptionTime; }));

    // Merged without a fit: each record keeps its earliest copy's time as that copy wrote it.
    const MergedRecords merged = mergeCopies(telemetry.store, t, fit);
    QCOMPARE(merged.records, 2);
    QCOMPARE(merged.estimated, 0);
    // Without a fit, the merged record keeps the first copy's time exactly as its text was
    // written.
    QCOMPARE(telemetry.store.receivedAt(1), receptionTimeText(g.copies[0].ms));
    QCOMPARE(merged.text(), QStringLiteral("copies merged: 3 copies into 2 records"));

    Telemetry empty;
    // An empty store gives no segment at all and a different reason from the too-few case.
    const ClockFit none = fitMissionClock(Transmissions::of(empty.store));
    QVERIFY(none.segments.empty());
    QCOMPARE(none.why(), QStringLiteral("no record has a reception time"));
}

void TestClockFit::mergeKeepsCopiesAndOrder()
{
    // One transmission heard by three stations, one of them a day late and listed first; two more
    // transmissions after it. Too few to fit: the earliest copy's time and station stand.
    Telemetry telemetry;
    RecordStore &store = telemetry.store;
    const QByteArray a = ChannelFrames::frame(100);
    const QByteArray b = ChannelFrames::frame(110);
    const QByteArray c = ChannelFrames::frame(120);
    // Each copy is decoded with its time text, then the station is set on the row at the store's
    // current record count.
    const auto add = [&](const QByteArray &frame, const char *time, const char *station) {
        decodeFrame(telemetry, frame, QString::fromLatin1(time));
        store.setStation(store.recordCount(), QString::fromLatin1(station));
    };
    add(a, "2026-11-03 06:00:00", "VK2DAY");
    add(b, "2026-11-02 06:00:10", "DL0RIGHT");
    add(a, "2026-11-02 06:00:00", "DL0RIGHT");
    add(c, "2026-11-02 06:00:20", "DL0RIGHT");
    add(a, "2026-11-02 06:00:01", "N0LATE");
    const Transmissions t = Transmissions::of(store);
    QCOMPARE(t.count(), 3);
    // Frame a was added three times, so transmission 0 has three copies. Transmission 1 is frame
    // b, whose clock reads 110.
    QCOMPARE(t.copies(0).size(), std::size_t { 3 });
    QCOMPARE(t.clock(1), 110u);
    ClockFit fit; // nothing fitted
    const MergedRecords merged = mergeCopies(store, t, fit);
    QCOMPARE(merged.records, 3);
    // Record 1 takes the earliest copy, the timed one from a day before the copy listed first, and
    // keeps that copy's station as well.
    QCOMPARE(store.receivedAt(1), QStringLiteral("2026-11-02 06:00:00"));
    QCOMPARE(store.station(1), QStringLiteral("DL0RIGHT"));
    QCOMPARE(store.frame(1), QByteArrayView(a));
    QCOMPARE(store.frame(2), QByteArrayView(b));
    QCOMPARE(store.frame(3), QByteArrayView(c));
    QCOMPARE(merged.transmission, (std::vector<int> { 0, 1, 2 }));

    const std::vector<StationSummary> stations = summarizeStations(t, fit, 20 * 60'000, DefaultClockToleranceMs);
    QCOMPARE(stations.size(), std::size_t { 3 });
    QCOMPARE(stations[0].name, QStringLiteral("DL0RIGHT"));
    // This station heard all three transmissions, was the only one to hear two of them (b and c),
    // and did so in one pass.
    QCOMPARE(stations[0].frames, 3);
    QCOMPARE(stations[0].only, 2);
    QCOMPARE(stations[0].passes, 1);
    QCOMPARE(stations[2].name, QStringLiteral("VK2DAY"));
    QCOMPARE(stations[2].only, 0);
    // This station's only copy is the day-late one, so its first time is that reception. With
    // nothing fitted its offset is NaN, and a NaN offset is not flagged.
    QCOMPARE(stations[2].firstMs, parseReceptionTime(u"2026-11-03 06:00:00"));
    QVERIFY(std::isnan(stations[2].offsetMs));
    QVERIFY(!stations[2].flagged);
}

QTEST_APPLESS_MAIN(TestClockFit)
#include "tst_clockfit.moc"
