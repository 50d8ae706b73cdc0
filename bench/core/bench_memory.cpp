// Memory per record: 1,000,000 frames decoded, counted by the store and dump and by the process's
// resident set growth.
//   build/bench/core/bench_memory --benchmark_counters_tabular=true

#include "bench/support/sampleframes.h"
#include "core/framedecoder.h"

#include <benchmark/benchmark.h>

#include <QFile>

#include <memory>
#include <unistd.h>

namespace {

constexpr int Frames = 1'000'000;
constexpr int PoolSize = 8192;

/** Resident set size in bytes, from /proc/self/statm (0 where it cannot be read). */
double residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) : 0;
}

void BM_decodeMemoryPerRecord(benchmark::State &state)
{
    const SampleFrames s = makeSampleFrames(PoolSize);
    for (auto _ : state) {
        const double before = residentBytes();
        auto telemetry = std::make_unique<Telemetry>();
        telemetry->store.expectFrames(Frames); // as a reader of a file does
        for (int n = 0; n < Frames; ++n) {
            const int k = n % PoolSize;
            decodeFrame(*telemetry, s.frames[k], s.receivedAt[k]);
        }
        telemetry->store.expectFrames(0);
        const double after = residentBytes();
        const double store = double(telemetry->store.memoryUsage());
        const double dump = double(telemetry->dump.memoryUsage());
        state.counters["records"] = telemetry->store.recordCount();
        state.counters["store_B/rec"] = store / Frames;
        state.counters["dump_B/rec"] = dump / Frames;
        state.counters["total_B/rec"] = (store + dump) / Frames;
        state.counters["rss_B/rec"] = (after - before) / Frames;
    }
}
BENCHMARK(BM_decodeMemoryPerRecord)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
