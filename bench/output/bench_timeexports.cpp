// JSON Lines and line protocol of a million records (the target: under 3 s each), to a file and
// without one (the formatting alone).
//   build/bench/output/bench_timeexports

#include "bench/core/passfixture.h"
#include "bench/output/discarddevice.h"
#include "output/savefile.h"
#include "output/timeexports.h"

#include <QDir>
#include <QFile>

#include <benchmark/benchmark.h>

namespace {

enum Format { JsonLines, Influx };

bool write(Format format, QIODevice &device, const RecordStore &store)
{
    return format == JsonLines ? writeJsonLines(device, store) : writeInfluxLines(device, store).ok;
}

void BM_TimeExportFormatting(benchmark::State &state)
{
    const RecordStore &store = passRecords().store;
    const auto format = static_cast<Format>(state.range(0));
    qint64 bytes = 0;
    for (auto _ : state) {
        DiscardDevice device;
        if (!write(format, device, store))
            state.SkipWithError("write failed");
        bytes = device.written;
    }
    state.counters["records"] = store.recordCount();
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_TimeExportFormatting)
    ->Arg(JsonLines)
    ->Arg(Influx)
    ->ArgName("influx")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void BM_TimeExportToFile(benchmark::State &state)
{
    const RecordStore &store = passRecords().store;
    const auto format = static_cast<Format>(state.range(0));
    const QString path = QDir::temp().filePath(QStringLiteral("korvex7_bench_timeexport"));
    for (auto _ : state) {
        const QString error = saveFile(path, [&](QIODevice &device) { return write(format, device, store); });
        if (!error.isEmpty())
            state.SkipWithError(qPrintable(error));
    }
    state.counters["MB"] = static_cast<double>(QFile(path).size()) / 1e6;
    QFile::remove(path);
}
BENCHMARK(BM_TimeExportToFile)
    ->Arg(JsonLines)
    ->Arg(Influx)
    ->ArgName("influx")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

} // namespace

BENCHMARK_MAIN();
