// CSV export of a million records (the target: under 3 s, about half a gigabyte written).
//   build/bench/output/bench_csvexport --benchmark_counters_tabular=true

#include "bench/output/discarddevice.h"
#include "core/framedecoder.h"
#include "output/csvexport.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int RecordCount = 1000000;

// A million decoded frames of random bytes: values of every sign and size the calibrations give.
Telemetry &millionRecords()
{
    // A function-local static: the million decodes run once, on the first call, and both
    // benchmarks then share the same store.
    static const std::unique_ptr<Telemetry> telemetry = [] {
        auto t = std::make_unique<Telemetry>();
        QRandomGenerator random(42);
        QByteArray frame(125, Qt::Uninitialized);
        for (int i = 0; i < RecordCount; ++i) {
            // Seed 42 makes every run decode the same pseudo-random frames; the one buffer is
            // refilled in place for each record.
            random.fillRange(reinterpret_cast<quint32 *>(frame.data()), 31);
            // Every record gets the same reception text, so only the frame contents vary.
            decodeFrame(*t, frame, QStringLiteral("2024-05-01 10:00:00.000 UTC"));
        }
        return t;
    }();
    return *telemetry;
}

void BM_CsvExportFormatting(benchmark::State &state)
{
    const RecordStore &store = millionRecords().store;
    const QStringList captions = catalogueCaptions();
    // Arg 1 exports with the German locale, whose decimal separator is a comma; Arg 0 uses the C
    // locale.
    const QLocale locale = state.range(0) != 0 ? QLocale(QLocale::German, QLocale::Germany) : QLocale::c();
    qint64 bytes = 0;
    for (auto _ : state) {
        DiscardDevice device;
        if (!writeCsv(device, store, captions, locale))
            state.SkipWithError("write failed");
        // Every iteration writes the same output, so the last count is the size of one export;
        // SetBytesProcessed multiplies it by the iteration count for the throughput figure.
        bytes = device.written;
    }
    state.counters["records"] = store.recordCount();
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_CsvExportFormatting)->Arg(0)->Arg(1)->ArgName("comma")->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_CsvExportToFile(benchmark::State &state)
{
    const RecordStore &store = millionRecords().store;
    const QStringList captions = catalogueCaptions();
    // One fixed file in the temp folder is overwritten on every iteration; its size is read after
    // the loop and then it is removed.
    const QString path = QDir::temp().filePath(QStringLiteral("korvex7_bench_export.csv"));
    for (auto _ : state) {
        const Outcome written = writeCsvFile(path, store, captions, QLocale::c());
        if (!written.ok())
            state.SkipWithError(qPrintable(written.error));
    }
    state.counters["records"] = store.recordCount();
    state.counters["MB"] = static_cast<double>(QFile(path).size()) / 1e6;
    QFile::remove(path);
}
BENCHMARK(BM_CsvExportToFile)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
