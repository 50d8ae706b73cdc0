// Loading large recordings: a 1,000,000-frame KISS recording (every data frame preceded by a
// timestamp frame, text and numeric forms alternating, escapes wherever the random content needs
// them) and a 1,000,000-line SatNOGS export. The inputs are generated once in a temporary folder.
//
//   build/bench/sources/bench_readers --benchmark_counters_tabular=true
//
// Run the KISS benchmark alone to read its peak memory without the SatNOGS run in the same process:
//   build/bench/sources/bench_readers --benchmark_filter=KissFile

#include "sources/kissframing.h"
#include "sources/kissreader.h"
#include "sources/satnogsreader.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <memory>
#include <random>

namespace {

constexpr int FrameCount = 1'000'000;

QTemporaryDir &workDir()
{
    static QTemporaryDir dir;
    return dir;
}

QByteArray randomFrame(std::mt19937 &random)
{
    QByteArray frame(125, Qt::Uninitialized);
    for (char &c : frame)
        c = static_cast<char>(random() & 0xFF);
    return frame;
}

/** Writes the file in pieces of a few MB, so generating it costs the process no memory to speak of. */
template <typename Fill>
QString generate(const QString &name, Fill fill)
{
    const QString path = workDir().filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    QByteArray chunk;
    std::mt19937 random(12345);
    for (int i = 0; i < FrameCount; ++i) {
        fill(chunk, i, random);
        if (chunk.size() > (4 << 20)) {
            file.write(chunk);
            chunk.clear();
        }
    }
    file.write(chunk);
    return path;
}

const QString &kissRecording()
{
    static const QString path = generate(QStringLiteral("recording.kss"), [](QByteArray &out, int i, std::mt19937 &random) {
        const quint64 ms = 1'600'000'000'000ULL + quint64(i) * 1'250;
        if (i % 2 == 0) {
            out += kissFrame(0x09, numericTimestampText(ms).toLatin1());
        } else {
            QByteArray count;
            for (int shift = 56; shift >= 0; shift -= 8)
                count.append(static_cast<char>((ms >> shift) & 0xFF));
            out += kissFrame(0x09, count);
        }
        out += kissFrame(0x00, randomFrame(random));
    });
    return path;
}

const QString &satnogsExport()
{
    static const QString path = generate(QStringLiteral("export.csv"), [](QByteArray &out, int i, std::mt19937 &random) {
        const quint64 ms = 1'600'000'000'000ULL + quint64(i) * 60'000;
        out += numericTimestampText(ms).left(19).toLatin1();
        out += ',';
        out += randomFrame(random).toHex().toUpper();
        out += '\n';
    });
    return path;
}

double peakResidentBytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) * 1024; // kilobytes on Linux
}

template <typename Read>
void runLoad(benchmark::State &state, const QString &path, Read read)
{
    const qint64 fileBytes = QFileInfo(path).size();
    int records = 0;
    std::size_t held = 0;
    for (auto _ : state) {
        auto telemetry = std::make_unique<Telemetry>();
        LoadReport view;
        read(path, *telemetry, view);
        records = telemetry->store.recordCount();
        held = telemetry->store.memoryUsage() + telemetry->dump.memoryUsage();
        state.PauseTiming();
        telemetry.reset();
        state.ResumeTiming();
    }
    if (records != FrameCount)
        state.SkipWithError("not every frame was loaded");
    state.SetBytesProcessed(state.iterations() * fileBytes);
    state.counters["records"] = records;
    state.counters["file_MB"] = double(fileBytes) / 1e6;
    state.counters["held_MB"] = double(held) / 1e6;
    state.counters["peak_RSS_MB"] = peakResidentBytes() / 1e6;
}

void BM_ReadKissFile(benchmark::State &state)
{
    const QString &path = kissRecording();
    runLoad(state, path, [](const QString &p, Telemetry &t, LoadReport &v) { readKissFile(p, t, v); });
}

void BM_ReadSatnogsCsv(benchmark::State &state)
{
    const QString &path = satnogsExport();
    runLoad(state, path, [](const QString &p, Telemetry &t, LoadReport &v) { readSatnogsCsv(p, t, v); });
}

} // namespace

BENCHMARK(BM_ReadKissFile)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ReadSatnogsCsv)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

BENCHMARK_MAIN();
