// korvex7-decode --live as a station: korvex7-sim sends --rate frames/s (9: what a 9,600 bit/s downlink
// carries at most), and every frame goes on from the capture log to a SIDS stand-in (an HTTP/1.1 server
// on its own thread) and a real InfluxDB (Debian's influxd, started here with its own folders).
//
//   StationSteady: --seconds of it (default 125, so that the decoder prints its minute reports twice).
//                  waiting_1min and waiting_2min are the frames waiting at those reports: nothing piles
//                  up when the second is no larger than the first. waiting_end after SIGTERM's catching
//                  up; frames received, shared and written; resident memory of the decoder after 5 s and
//                  at the end (rss_*_MB).
//
//   build/bench/sources/bench_stationforward [--seconds 125] [--rate 9]

#include "bench/sources/benchsupport.h"
#include "bench/sources/sidspeer.h"
#include "tests/support/influxserver.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

double g_seconds = 125;
int g_rate = 9;

void StationSteady(benchmark::State &state)
{
    InfluxServer influx;
    if (InfluxServer::program().isEmpty() || !influx.start() || !influx.createDatabase(QStringLiteral("bench"))) {
        state.SkipWithError("influxd could not be started (Debian package influxdb)");
        return;
    }
    SidsPeer sids;
    for (auto _ : state) {
        QProcess sim;
        sim.start(QStringLiteral(KORVEX7_SIM),
            { QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--rate"), QString::number(g_rate) });
        static const QRegularExpression listening(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)"));
        QByteArray simOut;
        QRegularExpressionMatch port;
        QElapsedTimer waited;
        waited.start();
        while (!(port = listening.match(QString::fromLatin1(simOut))).hasMatch() && waited.elapsed() < 5000) {
            sim.waitForReadyRead(100);
            simOut += sim.readAllStandardOutput();
        }
        if (!port.hasMatch()) {
            state.SkipWithError("korvex7-sim did not start");
            return;
        }
        QTemporaryDir logs;
        QProcess decoder;
        decoder.setStandardOutputFile(QProcess::nullDevice());
        decoder.start(QStringLiteral(KORVEX7_DECODE),
            { QStringLiteral("--live"), QStringLiteral("127.0.0.1:") + port.captured(1), QStringLiteral("--log-dir"),
                logs.path(), QStringLiteral("--share-sids"),
                QStringLiteral("http://127.0.0.1:%1/api/telemetry/").arg(sids.port()), QStringLiteral("--norad"),
                QStringLiteral("99999"), QStringLiteral("--callsign"), QStringLiteral("DL0TST"),
                QStringLiteral("--latitude"), QStringLiteral("49.73145"), QStringLiteral("--longitude"),
                QStringLiteral("8.95564"), QStringLiteral("--influx-url"),
                influx.writeUrl(QStringLiteral("bench")).toString() });
        if (!decoder.waitForStarted(5000)) {
            state.SkipWithError("korvex7-decode did not start");
            return;
        }
        const qint64 pid = decoder.processId();
        QByteArray err;
        double rssStart = 0;
        double rssEnd = 0;
        QElapsedTimer running;
        running.start();
        while (running.elapsed() < qint64(g_seconds * 1000) && decoder.state() == QProcess::Running) {
            decoder.waitForReadyRead(100);
            err += decoder.readAllStandardError();
            rssEnd = residentMB(pid);
            if (rssStart == 0 && running.elapsed() >= 5000)
                rssStart = rssEnd;
        }
        sim.kill();
        sim.waitForFinished(5000);
        ::kill(pid_t(pid), SIGTERM);
        decoder.waitForFinished(20000);
        err += decoder.readAllStandardError();

        static const QRegularExpression report(QStringLiteral(
            R"(frames received (\d+), logged \d+, shared (\d+), written to InfluxDB (\d+), waiting (\d+), refused (\d+))"));
        std::vector<QRegularExpressionMatch> reports;
        for (auto it = report.globalMatch(QString::fromUtf8(err)); it.hasNext();)
            reports.push_back(it.next());
        if (reports.empty()) {
            state.SkipWithError(err.constData());
            return;
        }
        const auto waiting
            = [&](std::size_t i) { return i < reports.size() - 1 ? reports[i].captured(4).toDouble() : -1; };
        const QRegularExpressionMatch &last = reports.back();
        state.counters["received"] = last.captured(1).toDouble();
        state.counters["shared"] = last.captured(2).toDouble();
        state.counters["written"] = last.captured(3).toDouble();
        state.counters["waiting_1min"] = waiting(0);
        state.counters["waiting_2min"] = waiting(1);
        state.counters["waiting_end"] = last.captured(4).toDouble();
        state.counters["rejected"] = last.captured(5).toDouble();
        state.counters["sids_posts"] = double(sids.posts());
        state.counters["influx_points"] = double(influx.countPoints(QStringLiteral("bench")));
        state.counters["rss_5s_MB"] = rssStart;
        state.counters["rss_end_MB"] = rssEnd;
    }
}

BENCHMARK(StationSteady)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::vector<char *> rest { argv[0] };
    for (int i = 1; i < argc; ++i) {
        if (i + 1 < argc && QByteArray(argv[i]) == "--seconds")
            g_seconds = QByteArray(argv[++i]).toDouble();
        else if (i + 1 < argc && QByteArray(argv[i]) == "--rate")
            g_rate = QByteArray(argv[++i]).toInt();
        else
            rest.push_back(argv[i]);
    }
    if (!(g_seconds > 0) || g_rate <= 0) {
        std::fprintf(stderr, "--seconds and --rate need numbers above 0\n");
        return 2;
    }
    int restCount = int(rest.size());
    benchmark::Initialize(&restCount, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
