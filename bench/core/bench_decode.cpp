// Decoding speed: frames per second through decodeFrame into the store and the dump.
//   build/bench/core/bench_decode --benchmark_counters_tabular=true

#include "bench/core/sampleframes.h"
#include "core/framedecoder.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int PoolSize = 8192;
constexpr int Batch = 1 << 16; // frames per fresh store, about a day's worth of recordings

const SampleFrames &pool()
{
    static const SampleFrames frames = makeSampleFrames(PoolSize);
    return frames;
}

// A file's worth of frames, each with its own reception time, into a store that starts empty.
void BM_decodeFrame(benchmark::State &state)
{
    const SampleFrames &s = pool();
    for (auto _ : state) {
        state.PauseTiming();
        auto telemetry = std::make_unique<Telemetry>();
        state.ResumeTiming();
        for (int n = 0; n < Batch; ++n) {
            const int k = n & (PoolSize - 1);
            decodeFrame(*telemetry, s.frames[k], s.receivedAt[k]);
        }
        benchmark::DoNotOptimize(telemetry->store.recordCount());
        state.PauseTiming();
        telemetry.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * Batch);
}
BENCHMARK(BM_decodeFrame)->Unit(benchmark::kMillisecond);

// Live and SatNOGS frames often share a reception time text with their neighbours.
void BM_decodeFrameSharedTimestamp(benchmark::State &state)
{
    const SampleFrames &s = pool();
    for (auto _ : state) {
        state.PauseTiming();
        auto telemetry = std::make_unique<Telemetry>();
        state.ResumeTiming();
        for (int n = 0; n < Batch; ++n)
            decodeFrame(*telemetry, s.frames[n & (PoolSize - 1)], s.receivedAt[(n >> 6) & (PoolSize - 1)]);
        benchmark::DoNotOptimize(telemetry->store.recordCount());
        state.PauseTiming();
        telemetry.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * Batch);
}
BENCHMARK(BM_decodeFrameSharedTimestamp)->Unit(benchmark::kMillisecond);

// An open command empties the store and loads again: the store's memory is already there, the
// dump keeps growing as it does during a run.
void BM_decodeFrameRefill(benchmark::State &state)
{
    const SampleFrames &s = pool();
    Telemetry telemetry;
    for (int n = 0; n < Batch; ++n)
        decodeFrame(telemetry, s.frames[n & (PoolSize - 1)], s.receivedAt[n & (PoolSize - 1)]);
    for (auto _ : state) {
        telemetry.store.clear();
        for (int n = 0; n < Batch; ++n) {
            const int k = n & (PoolSize - 1);
            decodeFrame(telemetry, s.frames[k], s.receivedAt[k]);
        }
        benchmark::DoNotOptimize(telemetry.store.recordCount());
    }
    state.SetItemsProcessed(state.iterations() * Batch);
}
BENCHMARK(BM_decodeFrameRefill)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
