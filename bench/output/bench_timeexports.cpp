// JSON Lines and line protocol of a million records (the target: under 3 s each), to a file and
// without one (the formatting alone); the line protocol also of records whose times come in no order
// and often coincide (SatNOGS stations heard the same frames), where every time and tag set is
// remembered to keep points apart.
//   build/bench/output/bench_timeexports

#include "bench/output/discarddevice.h"
#include "bench/support/passfixture.h"
#include "output/savefile.h"
#include "output/timeexports.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <memory>

#include <benchmark/benchmark.h>

namespace {

enum Format { JsonLines, Influx, InfluxUnordered };

bool write(Format format, QIODevice &device, const RecordStore &store)
{
    return format == JsonLines ? writeJsonLines(device, store) : writeInfluxLines(device, store).ok();
}

/** The frames of passRecords at times to the whole second in random order, three stations taking turns. */
const RecordStore &unorderedRecords()
{
    static std::unique_ptr<Telemetry> telemetry;
    if (!telemetry) {
        const RecordStore &ordered = passRecords().store;
        telemetry = std::make_unique<Telemetry>();
        QRandomGenerator random(24);
        const qint64 start = parseReceptionTime(u"2026-12-01 00:00:00.000");
        const QString stations[] = { QStringLiteral("Station_22"), QStringLiteral("DL1ABC"), QStringLiteral("W1XYZ") };
        for (int row = 1; row <= ordered.recordCount(); ++row) {
            const qint64 ms = start + random.bounded(ordered.recordCount() / 2) * qint64 { 1000 };
            decodeFrame(*telemetry, ordered.frame(row),
                receptionTimeIsoText(ms).replace(u'T', u' ').chopped(1) + QStringLiteral(" UTC"));
            telemetry->store.setStation(row, stations[row % 3]);
        }
    }
    return telemetry->store;
}

void BM_TimeExportFormatting(benchmark::State &state)
{
    const auto format = static_cast<Format>(state.range(0));
    const RecordStore &store = format == InfluxUnordered ? unorderedRecords() : passRecords().store;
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
    ->Arg(InfluxUnordered)
    ->ArgName("influx")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void BM_TimeExportToFile(benchmark::State &state)
{
    const RecordStore &store = passRecords().store;
    const auto format = static_cast<Format>(state.range(0));
    const QString path = QDir::temp().filePath(QStringLiteral("korvex7_bench_timeexport"));
    for (auto _ : state) {
        const Outcome saved = saveFile(path, [&](QIODevice &device) { return write(format, device, store); });
        if (!saved.ok())
            state.SkipWithError(qPrintable(saved.error));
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
