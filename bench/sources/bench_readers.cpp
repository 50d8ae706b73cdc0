// Loading large recordings: a 1,000,000-frame KISS recording (every data frame preceded by a
// timestamp frame, text and numeric forms alternating, escapes wherever the random content needs
// them), a 1,000,000-line SatNOGS export in the first form ("date time,HEX") and in today's four
// fields ("date time|HEX||station"), and the DB API's JSON answer of 100,000 objects. The inputs are
// generated once in a temporary folder.
//
//   build/bench/sources/bench_readers --benchmark_counters_tabular=true
//
// Run the KISS benchmark alone to read its peak memory without the SatNOGS run in the same process:
//   build/bench/sources/bench_readers --benchmark_filter=KissFile

#include "sources/kissframing.h"
#include "sources/kissreader.h"
#include "sources/satnogsreader.h"

#include <benchmark/benchmark.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <memory>
#include <random>

namespace {

// Data frames in the KISS recording and lines in each CSV export; the JSON file uses the smaller
// count below.
constexpr int FrameCount = 1'000'000;
constexpr int JsonObjectCount = 100'000;

// One folder for all generated files, made on first use and removed with the static object at
// exit.
QTemporaryDir &workDir()
{
    static QTemporaryDir dir;
    return dir;
}

// 125 bytes, each the low 8 bits of one generator output; with the fixed seed in generate, every
// file comes out the same on every run.
QByteArray randomFrame(std::mt19937 &random)
{
    QByteArray frame(125, Qt::Uninitialized);
    for (char &c : frame)
        c = static_cast<char>(random() & 0xFF);
    return frame;
}

/** Writes the file in pieces of a few MB, so generating it costs the process no memory to speak of. */
template <typename Fill> QString generate(const QString &name, Fill fill, int count = FrameCount)
{
    // Each call of fill appends the text for index i to chunk; once chunk passes 4 MiB (4 << 20 =
    // 4,194,304 bytes) it is written and cleared, and the final write flushes whatever is left.
    const QString path = workDir().filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    QByteArray chunk;
    std::mt19937 random(12345);
    for (int i = 0; i < count; ++i) {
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
    // Static, so the file is generated on the first call only and reused by every later call and
    // iteration.
    static const QString path
        = generate(QStringLiteral("recording.kss"), [](QByteArray &out, int i, std::mt19937 &random) {
              // Timestamps advance 1,250 ms per data frame. Each index writes a KISS frame of type
              // 0x09 holding the time, as text for even i and as eight bytes for odd i, then the
              // 125-byte data frame of type 0x00, so the file holds 2,000,000 KISS frames.
              const quint64 ms = 1'600'000'000'000ULL + quint64(i) * 1'250;
              if (i % 2 == 0) {
                  out += kissFrame(0x09, numericTimestampText(ms).toLatin1());
              } else {
                  QByteArray count;
                  // Starting at shift 56 puts the most significant byte first.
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
    static const QString path
        = generate(QStringLiteral("export.csv"), [](QByteArray &out, int i, std::mt19937 &random) {
              // One line per frame, 60 s apart: the first 19 characters of the timestamp text, a
              // comma, and 250 uppercase hex digits for the 125 bytes.
              const quint64 ms = 1'600'000'000'000ULL + quint64(i) * 60'000;
              out += numericTimestampText(ms).left(19).toLatin1();
              out += ',';
              out += randomFrame(random).toHex().toUpper();
              out += '\n';
          });
    return path;
}

const QString &satnogsFourFieldExport()
{
    static const QString path
        = generate(QStringLiteral("export4.csv"), [](QByteArray &out, int i, std::mt19937 &random) {
              const quint64 ms = 1'600'000'000'000ULL + quint64(i) * 60'000;
              out += numericTimestampText(ms).left(19).toLatin1();
              out += '|';
              out += randomFrame(random).toHex().toUpper();
              // An empty third field, then a fourth field cycling through 50 station names.
              out += "||Station_";
              out += QByteArray::number(i % 50);
              out += "-KO04hr\n";
          });
    return path;
}

const QString &satnogsJson()
{
    static const QString path = generate(
        QStringLiteral("telemetry.json"),
        [](QByteArray &out, int i, std::mt19937 &random) {
            const QDateTime time = QDateTime::fromMSecsSinceEpoch(1'600'000'000'000LL + qint64(i) * 60'000, Qt::UTC);
            // The first object opens the array and each later one is preceded by a comma; the last
            // index closes the array, so no trailing comma appears.
            out += i == 0 ? "[\n" : ",\n";
            out += R"({"sat_id": "KRVX-0007-1234", "norad_cat_id": 99999, "transmitter": "abcdefghijklmnopqrstuv", )"
                   R"("app_source": "network", "decoded": "", "frame": ")";
            out += randomFrame(random).toHex().toUpper();
            out += R"(", "observer": "N0CALL-KO04hr", "timestamp": ")";
            out += time.toString(Qt::ISODate).toLatin1();
            out += R"(", "version": "1.2", "observation_id": )";
            out += QByteArray::number(7'000'000 + i);
            out += R"(, "station_id": )";
            out += QByteArray::number(1000 + i % 50);
            out += "}";
            if (i == JsonObjectCount - 1)
                out += "\n]\n";
        },
        JsonObjectCount);
    return path;
}

double peakResidentBytes()
{
    // ru_maxrss is the high-water mark of the whole process, so a benchmark run after another in
    // the same process reports at least the earlier peak.
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) * 1024; // kilobytes on Linux
}

template <typename Read>
void runLoad(benchmark::State &state, const QString &path, Read read, int expected = FrameCount)
{
    const qint64 fileBytes = QFileInfo(path).size();
    int records = 0;
    std::size_t held = 0;
    // Each iteration loads into a new heap Telemetry; the record count and held bytes are read
    // before it is destroyed, and the destruction is paused out of the timing so that only reading
    // is measured.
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
    // Checked against the last iteration's count; the JSON benchmark passes 100,000 as expected.
    if (records != expected)
        state.SkipWithError("not every frame was loaded");
    // Lets the library report throughput as iterations × file size over the measured time.
    state.SetBytesProcessed(state.iterations() * fileBytes);
    state.counters["records"] = records;
    state.counters["file_MB"] = double(fileBytes) / 1e6;
    state.counters["held_MB"] = double(held) / 1e6;
    state.counters["peak_RSS_MB"] = peakResidentBytes() / 1e6;
}

void BM_ReadKissFile(benchmark::State &state)
{
    // Getting the path generates the file on first use, which happens before runLoad's timed loop,
    // so generation is never timed.
    const QString &path = kissRecording();
    runLoad(state, path, [](const QString &p, Telemetry &t, LoadReport &v) { readKissFile(p, t, v); });
}

void BM_ReadSatnogsCsv(benchmark::State &state)
{
    const QString &path = satnogsExport();
    runLoad(state, path, [](const QString &p, Telemetry &t, LoadReport &v) { readSatnogsCsv(p, t, v); });
}

void BM_ReadSatnogsFourFields(benchmark::State &state)
{
    const QString &path = satnogsFourFieldExport();
    runLoad(state, path, [](const QString &p, Telemetry &t, LoadReport &v) { readSatnogsCsv(p, t, v); });
}

void BM_ReadSatnogsJson(benchmark::State &state)
{
    const QString &path = satnogsJson();
    runLoad(
        state, path, [](const QString &p, Telemetry &t, LoadReport &v) { readSatnogsCsv(p, t, v); }, JsonObjectCount);
}

} // namespace

// CPU time is the whole process's: the store's helper thread prepares record memory meanwhile.
BENCHMARK(BM_ReadKissFile)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime()->MeasureProcessCPUTime();
// Three iterations each, timed by wall clock; only the KISS benchmark also measures process CPU
// time.
BENCHMARK(BM_ReadSatnogsCsv)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ReadSatnogsFourFields)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ReadSatnogsJson)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

BENCHMARK_MAIN();
