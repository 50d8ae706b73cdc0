// Passes of a million records (the target: under 100 ms).
//   build/bench/core/bench_passes

#include "bench/support/passfixture.h"
#include "core/passes.h"

#include <benchmark/benchmark.h>

namespace {

// Runs findPasses over a store of state.range(0) records, 1,000,000 as registered below; the
// records, passes and duplicates counters describe a single run, taken from the last iteration.
void BM_FindPasses(benchmark::State &state)
{
    const RecordStore &store = passRecords(static_cast<int>(state.range(0))).store;
    std::size_t passes = 0;
    int duplicates = 0;
    for (auto _ : state) {
        const std::vector<Pass> result = findPasses(store);
        passes = result.size();
        // Reset on every iteration, so the counter is the duplicate total of one findPasses
        // result, not a sum across iterations.
        duplicates = 0;
        for (const Pass &p : result)
            duplicates += p.duplicates;
        benchmark::DoNotOptimize(result.data());
    }
    state.counters["records"] = store.recordCount();
    state.counters["passes"] = static_cast<double>(passes);
    state.counters["duplicates"] = duplicates;
}
BENCHMARK(BM_FindPasses)->Arg(1'000'000)->ArgName("records")->Unit(benchmark::kMillisecond);

/** A live frame: the last pass counted again with the new record. */
void BM_UpdatePassesLiveFrame(benchmark::State &state)
{
    const RecordStore &store = passRecords().store;
    const std::vector<Pass> all = findPasses(store);
    std::vector<Pass> passes;
    for (auto _ : state) {
        // Timing pauses while the full pass list is copied back, so each iteration updates the
        // same starting passes and the copy's cost is left out.
        state.PauseTiming();
        passes = all;
        state.ResumeTiming();
        // Only the update for record index recordCount() - 1 is timed.
        updatePasses(passes, store, store.recordCount() - 1);
        benchmark::DoNotOptimize(passes.data());
    }
}
BENCHMARK(BM_UpdatePassesLiveFrame)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
