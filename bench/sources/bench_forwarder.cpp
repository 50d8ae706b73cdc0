// The forwarder on loopback, against a SIDS stand-in (an HTTP/1.1 server on its own thread) and a real
// InfluxDB (Debian's influxd, started here with its own folders). Frames are written to the capture log
// first, as the live client does, and the forwarder reads them back from there.
//
//   ForwardSteady: --rate frames/s (9: what a 9,600 bit/s downlink carries at most) for --seconds to both.
//                  waiting_end stays near what one second brings (nothing piles up); waiting_max;
//                  resident memory after 5 s, half-way and at the end (rss_*_MB).
//   ForwardDrain:  --backlog frames (20,000: a day of passes) in the capture log when the forwarder
//                  starts (FORWARD_SINCE its first frame), shared at the default SIDS_RATE; frames/s
//                  drained by each, and the seconds until each has caught up. The SatNOGS DB side takes
//                  backlog / SIDS_RATE seconds: a shorter backlog shows the rate, and the time scales with it.
//
//   build/bench/sources/bench_forwarder [--seconds 30] [--rate 9] [--backlog 20000]

#include "bench/sources/benchsupport.h"
#include "bench/sources/sidspeer.h"
#include "sources/forwarder.h"
#include "tests/support/forwardframes.h"
#include "tests/support/influxserver.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <unistd.h>

namespace {

struct Options {
    double seconds = 30;
    double rate = 9;
    qint64 backlog = 20'000;
} g_options;

ForwarderSettings settingsFor(const QString &folder, quint16 sidsPort, InfluxServer &influx)
{
    ForwarderSettings settings;
    settings.folder = folder;
    settings.sids = SidsSettings { QUrl(QStringLiteral("http://127.0.0.1:%1/api/telemetry/").arg(sidsPort)), 99999,
        QStringLiteral("DL0TST"), 49.73145, 8.95564, SidsDestination::DefaultRate };
    settings.influx = InfluxSettings { influx.writeUrl(QStringLiteral("bench")), {}, ForwardFrames::formatter() };
    return settings;
}

bool startInflux(benchmark::State &state, InfluxServer &influx)
{
    if (InfluxServer::program().isEmpty() || !influx.start() || !influx.createDatabase(QStringLiteral("bench"))) {
        state.SkipWithError("influxd is not installed or did not start");
        return false;
    }
    return true;
}

void ForwardSteady(benchmark::State &state)
{
    for (auto _ : state) {
        InfluxServer influx;
        if (!startInflux(state, influx))
            return;
        SidsPeer sids;
        QTemporaryDir dir;
        Forwarder forwarder;
        forwarder.start(settingsFor(dir.path(), sids.port(), influx));

        QElapsedTimer clock;
        clock.start();
        qint64 next = 0;
        qint64 waitingMax = 0;
        double rssFirst = 0;
        double rssHalf = 0;
        const qint64 total = qint64(g_options.seconds * g_options.rate);
        QEventLoop loop;
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        // Every few milliseconds the frames due by then at the rate, each logged first.
        QObject::connect(&ticker, &QTimer::timeout, &loop, [&] {
            const qint64 due = std::min(total, qint64(double(clock.elapsed()) * g_options.rate / 1000.0));
            for (; next < due; ++next)
                ForwardFrames::logAndForward(forwarder, dir.path(), next, ForwardFrames::receivedMs(next));
            waitingMax = std::max(waitingMax, forwarder.counts().waiting);
            if (rssFirst == 0 && clock.elapsed() >= 5000)
                rssFirst = residentMB();
            if (rssHalf == 0 && clock.elapsed() >= total / 2)
                rssHalf = residentMB();
            if (next >= total)
                loop.quit();
        });
        ticker.start(5);
        loop.exec();
        const ForwarderCounts counts = forwarder.counts();
        state.counters["frames"] = double(next);
        state.counters["shared"] = double(counts.shared);
        state.counters["written"] = double(counts.written);
        state.counters["waiting_end"] = double(counts.waiting);
        state.counters["waiting_max"] = double(waitingMax);
        state.counters["rss_5s_MB"] = rssFirst;
        state.counters["rss_half_MB"] = rssHalf;
        state.counters["rss_end_MB"] = residentMB();
    }
}

void ForwardDrain(benchmark::State &state)
{
    for (auto _ : state) {
        InfluxServer influx;
        if (!startInflux(state, influx))
            return;
        SidsPeer sids;
        QTemporaryDir dir;
        // The backlog: what the capture log holds that neither peer has.
        for (qint64 i = 0; i < g_options.backlog; ++i)
            ForwardFrames::log(dir.path(), i, ForwardFrames::receivedMs(i));
        const double rssBefore = residentMB();
        Forwarder forwarder;
        QElapsedTimer clock;
        clock.start();
        ForwarderSettings settings = settingsFor(dir.path(), sids.port(), influx);
        settings.forwardSince = ForwardFrames::receivedMs(0);
        forwarder.start(settings);
        double rssMax = 0;
        qint64 sidsDoneMs = 0;
        qint64 influxDoneMs = 0;
        QEventLoop loop;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, &loop, [&] {
            if (sidsDoneMs == 0 && forwarder.sids()->waiting() == 0)
                sidsDoneMs = clock.elapsed();
            if (influxDoneMs == 0 && forwarder.influx()->waiting() == 0)
                influxDoneMs = clock.elapsed();
            rssMax = std::max(rssMax, residentMB());
            if ((sidsDoneMs && influxDoneMs) || clock.elapsed() > 3 * 3600 * 1000)
                loop.quit();
        });
        watch.start(100);
        loop.exec();
        state.SetIterationTime(double(clock.elapsed()) / 1000.0);
        const ForwarderCounts counts = forwarder.counts();
        state.counters["backlog"] = double(g_options.backlog);
        state.counters["shared"] = double(counts.shared);
        state.counters["written"] = double(counts.written);
        state.counters["sids_per_s"] = sidsDoneMs ? double(counts.shared) * 1000.0 / double(sidsDoneMs) : 0;
        state.counters["influx_per_s"] = influxDoneMs ? double(counts.written) * 1000.0 / double(influxDoneMs) : 0;
        state.counters["sids_drained_s"] = double(sidsDoneMs) / 1000.0;
        state.counters["influx_drained_s"] = double(influxDoneMs) / 1000.0;
        state.counters["rss_before_MB"] = rssBefore;
        state.counters["rss_max_MB"] = rssMax;
    }
}

BENCHMARK(ForwardSteady)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(ForwardDrain)->Iterations(1)->Unit(benchmark::kSecond)->UseManualTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::vector<char *> rest { argv[0] };
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        if (i + 1 < argc && argument == "--seconds")
            g_options.seconds = QByteArray(argv[++i]).toDouble();
        else if (i + 1 < argc && argument == "--rate")
            g_options.rate = QByteArray(argv[++i]).toDouble();
        else if (i + 1 < argc && argument == "--backlog")
            g_options.backlog = QByteArray(argv[++i]).toLongLong();
        else
            rest.push_back(argv[i]);
    }
    if (!(g_options.seconds > 0) || !(g_options.rate > 0) || g_options.backlog <= 0) {
        std::fprintf(stderr, "--seconds, --rate and --backlog need numbers above 0\n");
        return 2;
    }
    int restCount = static_cast<int>(rest.size());
    benchmark::Initialize(&restCount, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
