// Sustained live reception: korvex7-sim sends frames at a fixed rate for a while; the live client
// decodes and logs them. Reports frames sent and received, how far reception fell behind, and how
// much the process grew per record compared with what the records themselves take.
//
//   build/bench/sources/bench_livesustained [--duration 60] [--rate 1000] [--preload 100000] [--sim PATH]

#include "core/framedecoder.h"
#include "sources/liveclient.h"
#include "tools/passgenerator.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace {

// Reads the second field of /proc/self/statm, the resident page count, and multiplies it by the
// page size; gives 0 when the file cannot be opened or has fewer than two fields.
qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * sysconf(_SC_PAGESIZE) : 0;
}

QString argument(const QStringList &args, const QString &name, const QString &fallback)
{
    const qsizetype i = args.indexOf(name);
    return i >= 0 && i + 1 < args.size() ? args[i + 1] : fallback;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const double duration = argument(args, QStringLiteral("--duration"), QStringLiteral("60")).toDouble();
    const double rate = argument(args, QStringLiteral("--rate"), QStringLiteral("1000")).toDouble();
    const int preload = argument(args, QStringLiteral("--preload"), QStringLiteral("100000")).toInt();
    const QString simPath = argument(args, QStringLiteral("--sim"), QStringLiteral(KORVEX7_SIM));
    // Frames the simulator is told to send and the client must decode; the defaults give 60 × 1000
    // = 60,000. An unparsable --duration or --rate, or a product below 1 such as 0.5 s at 1
    // frame/s, truncates to 0 and ends in the usage text with exit code 2.
    const qint64 count = static_cast<qint64>(duration * rate);
    if (count <= 0) {
        std::fprintf(
            stderr, "usage: bench_livesustained [--duration S] [--rate FRAMES_PER_S] [--preload N] [--sim PATH]\n");
        return 2;
    }

    // The preloaded frames all share one fixed timestamp text and fill the store before the live
    // run, so the growth measured later is that of a store already holding preload records.
    Telemetry telemetry;
    PassGenerator preloadFrames(1);
    for (int i = 0; i < preload; ++i)
        decodeFrame(telemetry, preloadFrames.nextFrame(), QStringLiteral("2021-06-01 12:00:00.000 UTC"));

    QTemporaryDir dir;
    LiveClient client(telemetry);
    client.setLogFolder(dir.path());

    QProcess sim;
    // Only standard error is forwarded; standard output stays in the pipe so that the loop below
    // can read the listening line from it.
    sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Port 0 lets the simulator pick a free port, which it then reports on standard output.
    sim.start(simPath,
        { QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--rate"), QString::number(rate),
            QStringLiteral("--count"), QString::number(count) });
    QByteArray simOut;
    static const QRegularExpression listening(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)"));
    QElapsedTimer waiting;
    waiting.start();
    // Matches against everything read so far, because the line can arrive in pieces; gives up
    // after 10 s.
    while (!listening.match(QString::fromUtf8(simOut)).hasMatch() && waiting.elapsed() < 10000) {
        sim.waitForReadyRead(100);
        simOut += sim.readAllStandardOutput();
    }
    const QRegularExpressionMatch port = listening.match(QString::fromUtf8(simOut));
    if (!port.hasMatch()) {
        std::fprintf(stderr, "korvex7-sim (%s) did not start\n", qPrintable(simPath));
        return 1;
    }

    client.setServer(QStringLiteral("127.0.0.1"), static_cast<quint16>(port.captured(1).toUInt()));
    client.connectToServer();

    QElapsedTimer clock; // from the first frame on
    qint64 rssAtFirst = 0;
    std::size_t recordBytesAtFirst = 0;
    int recordsAtFirst = 0;
    double worstLagFrames = 0;
    // The first decoded frame starts the clock and takes the baselines of resident memory, record
    // bytes and record count, so preloading and connecting count in none of the figures; the frame
    // that brings framesDecoded to count ends the event loop.
    QObject::connect(&client, &LiveClient::frameDecoded, &client, [&](int) {
        if (!clock.isValid()) {
            clock.start();
            rssAtFirst = residentBytes();
            recordBytesAtFirst = telemetry.store.memoryUsage() + telemetry.dump.memoryUsage();
            recordsAtFirst = telemetry.store.recordCount();
        }
        if (client.framesDecoded() == count)
            QCoreApplication::quit();
    });
    QTimer sample;
    QObject::connect(&sample, &QTimer::timeout, &client, [&] {
        if (!clock.isValid())
            return;
        // Frames that should be decoded by now, counting the first at time 0 and capped at count:
        // at 1000 frames/s, 250 ms after the first frame 251 are due, and with 240 decoded the lag
        // is 11 frames. Samples taken before the first frame are skipped.
        const double due = std::min<double>(static_cast<double>(count), 1 + clock.elapsed() * rate / 1000.0);
        worstLagFrames = std::max(worstLagFrames, due - static_cast<double>(client.framesDecoded()));
    });
    sample.start(100);
    // Ends the run even if frames go missing, after twice the duration plus 10 s: 130,000 ms with
    // the defaults.
    QTimer::singleShot(static_cast<int>(duration * 1000 * 2 + 10000), &app, &QCoreApplication::quit);
    QCoreApplication::exec();
    // Zero when no frame arrived before the run ended.
    const double seconds = clock.isValid() ? clock.nsecsElapsed() * 1e-9 : 0;
    const qint64 rssGrowth = residentBytes() - rssAtFirst;
    // Store and dump bytes added since the first frame, printed beside the resident growth so the
    // two can be compared per record.
    const std::size_t recordBytes = telemetry.store.memoryUsage() + telemetry.dump.memoryUsage() - recordBytesAtFirst;
    const int records = telemetry.store.recordCount() - recordsAtFirst;
    sim.terminate();
    sim.waitForFinished(5000);

    std::printf("rate %.0f frames/s for %.1f s, %d records preloaded\n", rate, duration, preload);
    std::printf("frames sent      %lld\n", static_cast<long long>(count));
    std::printf("frames received  %lld (ignored %lld, dropped %lld)\n", static_cast<long long>(client.framesDecoded()),
        static_cast<long long>(client.framesIgnored()), static_cast<long long>(client.framesDropped()));
    // The ideal is (count − 1) / rate because the clock starts at the first frame: 60,000 frames
    // at 1000/s should take 59.999 s.
    std::printf("time for all     %.2f s (ideal %.2f s)\n", seconds, (count - 1) / rate);
    std::printf("worst lag        %.0f frames (%.1f ms)\n", worstLagFrames, worstLagFrames * 1000 / rate);
    // Per-record figures are 0 when no record was added, so there is no division by zero.
    std::printf("RSS growth       %.1f MiB, %.0f bytes per record\n", rssGrowth / 1048576.0,
        records > 0 ? static_cast<double>(rssGrowth) / records : 0.0);
    std::printf("records' own     %.1f MiB, %.0f bytes per record (store + dump)\n", recordBytes / 1048576.0,
        records > 0 ? static_cast<double>(recordBytes) / records : 0.0);
    // Exit code 1 when the watchdog ended the run before every frame was decoded.
    return client.framesDecoded() == count ? 0 : 1;
}
