// Decoding speed: frames per second through decodeFrame into the store and the dump; and the
// column reads of the charts over a million records. Each batch tells the store how many frames
// follow, as every file reader does, so the store prepares their memory on a helper thread: the
// decoding rates are per second of wall time and their CPU time is the whole process's.
//   build/bench/core/bench_decode --benchmark_counters_tabular=true

#include "bench/support/sampleframes.h"
#include "core/framedecoder.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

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
        telemetry->store.expectFrames(Batch);
        for (int n = 0; n < Batch; ++n) {
            const int k = n & (PoolSize - 1);
            decodeFrame(*telemetry, s.frames[k], s.receivedAt[k]);
        }
        telemetry->store.expectFrames(0);
        benchmark::DoNotOptimize(telemetry->store.recordCount());
        state.PauseTiming();
        telemetry.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * Batch);
}
BENCHMARK(BM_decodeFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

// Live and SatNOGS frames often share a reception time text with their neighbours.
void BM_decodeFrameSharedTimestamp(benchmark::State &state)
{
    const SampleFrames &s = pool();
    for (auto _ : state) {
        state.PauseTiming();
        auto telemetry = std::make_unique<Telemetry>();
        state.ResumeTiming();
        telemetry->store.expectFrames(Batch);
        for (int n = 0; n < Batch; ++n)
            decodeFrame(*telemetry, s.frames[n & (PoolSize - 1)], s.receivedAt[(n >> 6) & (PoolSize - 1)]);
        telemetry->store.expectFrames(0);
        benchmark::DoNotOptimize(telemetry->store.recordCount());
        state.PauseTiming();
        telemetry.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * Batch);
}
BENCHMARK(BM_decodeFrameSharedTimestamp)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

// An open command empties the store and loads again: the frames of the earlier loads stay, as the
// dump still shows them, so each load takes fresh memory as a first one does.
void BM_decodeFrameRefill(benchmark::State &state)
{
    const SampleFrames &s = pool();
    Telemetry telemetry;
    for (int n = 0; n < Batch; ++n)
        decodeFrame(telemetry, s.frames[n & (PoolSize - 1)], s.receivedAt[n & (PoolSize - 1)]);
    for (auto _ : state) {
        telemetry.store.clear();
        telemetry.store.expectFrames(Batch);
        for (int n = 0; n < Batch; ++n) {
            const int k = n & (PoolSize - 1);
            decodeFrame(telemetry, s.frames[k], s.receivedAt[k]);
        }
        telemetry.store.expectFrames(0);
        benchmark::DoNotOptimize(telemetry.store.recordCount());
    }
    state.SetItemsProcessed(state.iterations() * Batch);
}
BENCHMARK(BM_decodeFrameRefill)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

constexpr int MillionRows = 1'000'000;

const Telemetry &millionRecords()
{
    static const auto telemetry = [] {
        auto t = std::make_unique<Telemetry>();
        const SampleFrames &s = pool();
        t->store.expectFrames(MillionRows);
        for (int n = 0; n < MillionRows; ++n)
            decodeFrame(*t, s.frames[n & (PoolSize - 1)], s.receivedAt[n & (PoolSize - 1)]);
        t->store.expectFrames(0);
        return t;
    }();
    return *telemetry;
}

// One channel of every record, as the chart reads it (a temperature curve: the costliest conversion).
void BM_channelColumnMillion(benchmark::State &state)
{
    const RecordStore &store = millionRecords().store;
    std::vector<double> column(MillionRows);
    for (auto _ : state) {
        store.channelValues(15, 1, MillionRows, column.data());
        benchmark::DoNotOptimize(column.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * MillionRows);
}
BENCHMARK(BM_channelColumnMillion)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// The three channels of a chart group in one pass.
void BM_groupColumnsMillion(benchmark::State &state)
{
    const RecordStore &store = millionRecords().store;
    std::vector<double> columns[3];
    for (auto &c : columns)
        c.resize(MillionRows);
    const int channels[] = { 39, 40, 41 };
    double *const outs[] = { columns[0].data(), columns[1].data(), columns[2].data() };
    for (auto _ : state) {
        store.channelValues(channels, 1, MillionRows, outs);
        benchmark::DoNotOptimize(outs[0]);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * MillionRows);
}
BENCHMARK(BM_groupColumnsMillion)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// The raw field values a chart keeps (two bytes a row), one channel and a chart group's three.
void BM_rawColumnsMillion(benchmark::State &state)
{
    const RecordStore &store = millionRecords().store;
    const std::vector<int> channels = state.range(0) == 1 ? std::vector<int> { 15 } : std::vector<int> { 39, 40, 41 };
    std::vector<std::vector<std::uint16_t>> columns(channels.size(), std::vector<std::uint16_t>(MillionRows));
    std::vector<std::uint16_t *> outs;
    for (auto &c : columns)
        outs.push_back(c.data());
    for (auto _ : state) {
        store.channelRaw(channels, 1, MillionRows, outs);
        benchmark::DoNotOptimize(outs[0]);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * MillionRows);
}
BENCHMARK(BM_rawColumnsMillion)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

} // namespace

BENCHMARK_MAIN();
