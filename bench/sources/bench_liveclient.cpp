// The live client's share of one frame (socket, deframing, decoding, capture log append) with
// 100,000 records already in the store, through a real connection on 127.0.0.1.
//   build/bench/sources/bench_liveclient --benchmark_counters_tabular=true

#include "core/framedecoder.h"
#include "sources/capturelog.h"
#include "sources/kissframing.h"
#include "sources/liveclient.h"
#include "tools/passgenerator.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

namespace {

constexpr int Preloaded = 100'000;

struct LiveRig {
    QTemporaryDir dir;
    Telemetry telemetry;
    LiveClient client { telemetry };
    QTcpServer server;
    QTcpSocket *peer = nullptr;
    PassGenerator generator;

    LiveRig()
    {
        for (int i = 0; i < Preloaded; ++i)
            decodeFrame(telemetry, generator.nextFrame(), QStringLiteral("2021-06-01 12:00:00.000 UTC"));
        server.listen(QHostAddress::LocalHost, 0);
        client.setServer(QStringLiteral("127.0.0.1"), server.serverPort());
        client.setLogFolder(dir.path());
        client.connectToServer();
        server.waitForNewConnection(5000);
        peer = server.nextPendingConnection();
        while (client.socketState() != LiveClient::Connected)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }

    /** Sends frames and returns when the client has handled all of them. */
    void deliver(const QByteArray &bytes, int frames)
    {
        const qint64 target = client.framesDecoded() + frames;
        peer->write(bytes);
        peer->flush();
        while (client.framesDecoded() < target)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
};

void BM_LiveFrame(benchmark::State &state)
{
    LiveRig rig;
    const QByteArray wire = kissFrame(0, rig.generator.nextFrame());
    for (auto _ : state)
        rig.deliver(wire, 1);
    state.counters["records"] = rig.telemetry.store.recordCount();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LiveFrame)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Frames that arrive together (a busy server): the per-frame cost without the round trip.
void BM_LiveFrameBurst(benchmark::State &state)
{
    LiveRig rig;
    const int burst = static_cast<int>(state.range(0));
    QByteArray wire;
    for (int i = 0; i < burst; ++i)
        wire += kissFrame(0, rig.generator.nextFrame());
    for (auto _ : state)
        rig.deliver(wire, burst);
    state.counters["records"] = rig.telemetry.store.recordCount();
    // Wall-clock seconds per frame (shown with SI prefixes, "25u" = 25 microseconds).
    state.counters["per_frame"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * burst, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(state.iterations() * burst);
}
BENCHMARK(BM_LiveFrameBurst)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CaptureLogAppend(benchmark::State &state)
{
    QTemporaryDir dir;
    CaptureLog log(dir.path());
    PassGenerator generator;
    const QByteArray wire = kissFrame(0, generator.nextFrame()).sliced(1).chopped(1); // as the deframer hands it out
    const QDateTime at = QDateTime::currentDateTimeUtc();
    for (auto _ : state)
        benchmark::DoNotOptimize(log.append(at, wire).ok());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CaptureLogAppend)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
