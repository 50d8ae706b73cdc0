// Alarm levels of every record of a million-record store against a 20-channel limits file (the
// target: under 100 ms), and of one live record.
//   build/bench/core/bench_limits
//
// The sample frames hold uniformly random channel words, so the bands are set from quantiles of each
// channel's values: "quiet" puts about 1 % of the values beyond a yellow bound and 0.2 % beyond a red
// one (a pass with a few bad moments), "noisy" 10 % and 5 % with persistence 1 everywhere (hundreds of
// thousands of changes of level, the cost of keeping them included).

#include "bench/support/limitsfixture.h"
#include "bench/support/passfixture.h"
#include "core/limits.h"

#include <benchmark/benchmark.h>

namespace {

void levelsOfEveryRecord(benchmark::State &state, const QByteArray &text)
{
    const RecordStore &store = passRecords().store;
    const LimitsFile file = parseLimits(text);
    if (!file.messages.empty() || file.limits.channels.size() != 20) {
        state.SkipWithError("the limits file is not as meant");
        return;
    }
    std::size_t events = 0;
    for (auto _ : state) {
        AlarmEvaluator evaluator(file.limits);
        events = evaluator.evaluateNew(store).events.size();
        benchmark::DoNotOptimize(evaluator.events().data());
    }
    state.counters["records"] = store.recordCount();
    state.counters["events"] = static_cast<double>(events);
}

void BM_LevelsQuiet(benchmark::State &state)
{
    levelsOfEveryRecord(state, limitsText(0.01, 0.002, 2));
}
BENCHMARK(BM_LevelsQuiet)->Unit(benchmark::kMillisecond);

void BM_LevelsNoisy(benchmark::State &state)
{
    levelsOfEveryRecord(state, limitsText(0.10, 0.05, 1));
}
BENCHMARK(BM_LevelsNoisy)->Unit(benchmark::kMillisecond);

/** A live frame: the newest record judged after the rest. */
void BM_LevelsLiveRecord(benchmark::State &state)
{
    const RecordStore &store = passRecords().store;
    AlarmEvaluator evaluator(parseLimits(limitsText(0.01, 0.002, 2)).limits);
    const int last = store.recordCount();
    evaluator.evaluate(store, 1, last - 1);
    for (auto _ : state)
        benchmark::DoNotOptimize(evaluator.evaluate(store, last, last).data());
}
BENCHMARK(BM_LevelsLiveRecord)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
