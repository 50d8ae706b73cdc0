// Copies merged and the mission clock fitted: a million transmissions heard by three stations, three
// million records (the target: under 0.5 s for grouping, fitting, the stations' record and the merge).
//   build/bench/core/bench_clockfit --benchmark_counters_tabular=true

#include "core/clockfit.h"
#include "core/copymerge.h"
#include "core/stationcopies.h"
#include "core/stationsummary.h"
#include "tests/support/clocktruth.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace ClockTruth;

ClockTruth::Scenario millionTransmissions()
{
    const qint64 t0 = parseReceptionTime(u"2026-11-02 06:00:00.000");
    Scenario s;
    // Two resets 60 days apart; a transmission every 10 s in passes of 60, a pass every 15 minutes.
    s.segments
        = { { t0, 1.000012, 0, 333'334 }, { t0 + 60 * Day, 0.99998, 0, 333'333 }, { t0 + 120 * Day, 1.0, 0, 333'333 } };
    s.stations = { { "DL0RIGHT", 0, 0 }, { "N0LATE", 30'000, 0 }, { "VK2DAY", 0, 0.02 } };
    s.everyStationHearsAll = true;
    s.passGapTicks = 300;
    return s;
}

/** The three million records, loaded once; a merge gets a fresh copy of them. */
const Generated &generated()
{
    static const Generated g = generate(millionTransmissions());
    return g;
}

std::unique_ptr<Telemetry> loaded()
{
    auto telemetry = std::make_unique<Telemetry>();
    load(*telemetry, millionTransmissions(), generated());
    return telemetry;
}

/** The store loaded once for the benchmarks that leave it as it is. */
const Telemetry &shared()
{
    static const std::unique_ptr<Telemetry> telemetry = loaded();
    return *telemetry;
}

void BM_GroupCopies(benchmark::State &state)
{
    const RecordStore &store = shared().store;
    int transmissions = 0;
    for (auto _ : state) {
        const Transmissions t = Transmissions::of(store);
        transmissions = t.count();
        benchmark::DoNotOptimize(t.allCopies().data());
    }
    state.counters["records"] = store.recordCount();
    state.counters["transmissions"] = transmissions;
}
BENCHMARK(BM_GroupCopies)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_FitClock(benchmark::State &state)
{
    const Transmissions t = Transmissions::of(shared().store);
    std::size_t segments = 0;
    for (auto _ : state) {
        const ClockFit fit = fitMissionClock(t);
        segments = fit.segments.size();
        benchmark::DoNotOptimize(fit.fittedMs.data());
    }
    state.counters["segments"] = static_cast<double>(segments);
}
BENCHMARK(BM_FitClock)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_StationSummary(benchmark::State &state)
{
    const Transmissions t = Transmissions::of(shared().store);
    const ClockFit fit = fitMissionClock(t);
    for (auto _ : state) {
        const std::vector<StationSummary> stations = summarizeStations(t, fit, 20 * 60'000, DefaultClockToleranceMs);
        benchmark::DoNotOptimize(stations.data());
    }
}
BENCHMARK(BM_StationSummary)->Unit(benchmark::kMillisecond)->Iterations(3);

/** The whole merge: grouping, fit, stations' record and the store rewritten with one record per transmission. */
void BM_MergeCopies(benchmark::State &state)
{
    int records = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<Telemetry> telemetry = loaded();
        state.ResumeTiming();
        const Transmissions t = Transmissions::of(telemetry->store);
        const ClockFit fit = fitMissionClock(t);
        const std::vector<StationSummary> stations = summarizeStations(t, fit, 20 * 60'000, DefaultClockToleranceMs);
        const MergedRecords merged = mergeCopies(telemetry->store, t, fit);
        records = merged.records;
        benchmark::DoNotOptimize(stations.data());
        state.PauseTiming();
        telemetry.reset();
        state.ResumeTiming();
    }
    state.counters["records"] = records;
}
BENCHMARK(BM_MergeCopies)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
