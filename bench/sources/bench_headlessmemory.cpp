// Resident memory of korvex7-decode --live left running: a server on 127.0.0.1 feeds it while its
// /proc/PID/statm is sampled every 100 ms.
//
//   HeadlessSteady:    1,000 ordinary frames/s. Memory at the end should be within 5 MB of that
//                      after the first minute (rss_end_MB - rss_1min_MB).
//   HeadlessJunkFlood: "frames" of C0 00, 60,000 x 'A', C0, as many as --junk-rate a second (they are
//                      all written to the capture log, so the rate is bounded). rss_max_MB stays
//                      under 50.
//
//   build/bench/sources/bench_headlessmemory [--seconds 60] [--junk-rate 200] [--decode PATH]
//   e.g. --seconds 600 --benchmark_filter=Steady for the ten-minute figure.

#include "bench/sources/benchsupport.h"
#include "sources/kissframing.h"
#include "tools/passgenerator.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// Defaults for the run length in seconds, the junk flood's frames per second and the decoder
// executable, which comes from the KORVEX7_DECODE build definition; main may overwrite all three.
struct Options {
    double seconds = 60;
    double junkRate = 200;
    QString decode = QStringLiteral(KORVEX7_DECODE);
};
Options g_options;

/** A one-connection KISS server on 127.0.0.1 that sends frames at a rate from its own thread. */
class Feeder
{
public:
    // Binding to port 0 lets the kernel choose a free loopback port, which getsockname reads back;
    // the listener has a backlog of one and run accepts a single peer.
    Feeder(std::function<QByteArray()> nextFrame, double framesPerSecond)
        : m_next(std::move(nextFrame))
        , m_rate(framesPerSecond)
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        ::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address);
        ::listen(m_listener, 1);
        ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &size);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { run(); });
    }
    // m_stop is set before the listener is shut down, so the send loop stops at its next check and
    // join waits for run to return.
    ~Feeder()
    {
        m_stop = true;
        ::shutdown(m_listener, SHUT_RDWR);
        m_thread.join();
        ::close(m_listener);
    }
    Feeder(const Feeder &) = delete;
    Feeder &operator=(const Feeder &) = delete;

    quint16 port() const { return m_port; }
    // m_sent is atomic because the feeder thread increments it while the benchmark thread reads
    // it.
    qint64 sent() const { return m_sent; }

private:
    void run()
    {
        const int peer = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (peer < 0)
            return;
        // The clock starts at accept, so the rate counts from the moment the decoder connects.
        const auto start = std::chrono::steady_clock::now();
        while (!m_stop) {
            const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            QByteArray batch;
            // Frames owed so far plus one, so the first frame goes out at once: at 1000 frames/s
            // after 0.0123 s, due is 12 + 1 = 13, and every frame up to that count is batched into
            // one send.
            const auto due = static_cast<qint64>(elapsed * m_rate) + 1;
            for (; m_sent < due; ++m_sent)
                batch += m_next();
            // A failed send ends the loop; MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE
            // in this process.
            if (!batch.isEmpty()
                && ::send(peer, batch.constData(), static_cast<size_t>(batch.size()), MSG_NOSIGNAL) < 0)
                break;
            // With 5 ms pauses, a 1000 frames/s batch holds about five frames.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ::close(peer);
    }

    std::function<QByteArray()> m_next;
    double m_rate;
    int m_listener = -1;
    quint16 m_port = 0;
    std::thread m_thread;
    std::atomic<bool> m_stop { false };
    std::atomic<qint64> m_sent { 0 };
};

// Starts a feeder and the decoder in --live mode pointed at it, samples the decoder's resident
// memory every 100 ms until the run time passes or the decoder exits, stops it with SIGINT, and
// reports memory at the first mark, at the end and at most, plus the size of its log folder.
void runHeadless(benchmark::State &state, std::function<QByteArray()> nextFrame, double rate)
{
    for (auto _ : state) {
        QTemporaryDir logs;
        Feeder feeder(std::move(nextFrame), rate);
        QProcess decoder;
        // Decoder output is thrown away so nothing builds up from it during a long run.
        decoder.setStandardOutputFile(QProcess::nullDevice());
        decoder.setStandardErrorFile(QProcess::nullDevice());
        decoder.start(g_options.decode,
            { QStringLiteral("--live"), QStringLiteral("127.0.0.1:%1").arg(feeder.port()), QStringLiteral("--log-dir"),
                logs.path() });
        if (!decoder.waitForStarted(5000)) {
            state.SkipWithError("korvex7-decode did not start");
            return;
        }
        const qint64 pid = decoder.processId();
        // The first mark is 60 s, or half the run when that is shorter: --seconds 60 gives 30 s,
        // --seconds 600 gives 60 s.
        const double firstMark = std::min(60.0, g_options.seconds / 2);
        double atFirstMark = 0;
        double most = 0;
        double last = 0;
        const auto start = std::chrono::steady_clock::now();
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            last = residentMB(pid);
            most = std::max(most, last);
            if (atFirstMark == 0 && elapsed >= firstMark)
                atFirstMark = last;
            // The loop also ends if the decoder exits early, so the counters then cover only the
            // time it ran.
            if (elapsed >= g_options.seconds || decoder.state() != QProcess::Running)
                break;
        }
        ::kill(static_cast<pid_t>(pid), SIGINT);
        decoder.waitForFinished(10000);

        // Sums the sizes of the files in the log folder and reports them in units of 1,048,576
        // bytes.
        qint64 logged = 0;
        for (const QFileInfo &log : QDir(logs.path()).entryInfoList(QDir::Files))
            logged += log.size();
        state.counters["frames_sent"] = static_cast<double>(feeder.sent());
        state.counters["log_MB"] = static_cast<double>(logged) / 1048576.0;
        state.counters["rss_first_MB"] = atFirstMark;
        state.counters["rss_end_MB"] = last;
        state.counters["rss_max_MB"] = most;
        // Growth between the first mark and the end, the figure the steady test keeps within 5 MB.
        state.counters["growth_MB"] = last - atFirstMark;
        state.counters["first_mark_s"] = firstMark;
    }
}

void HeadlessSteady(benchmark::State &state)
{
    // The generator is captured by value in a mutable lambda, so the feeder thread advances its
    // own copy with each frame.
    PassGenerator generator;
    runHeadless(
        state, [generator]() mutable { return kissFrame(0, generator.nextFrame()); }, 1000);
}

void HeadlessJunkFlood(benchmark::State &state)
{
    // Each junk frame is 2 + 60,000 + 1 = 60,003 bytes; at the default 200 a second that is about
    // 12 MB/s sent.
    const QByteArray junk = QByteArray("\xC0\x00", 2) + QByteArray(60000, 'A') + QByteArray("\xC0", 1);
    runHeadless(
        state, [junk] { return junk; }, g_options.junkRate);
}

// One iteration timed by wall clock, since the work happens in another process.
BENCHMARK(HeadlessSteady)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(HeadlessJunkFlood)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Our own options first; the rest goes to Google Benchmark.
    std::vector<char *> rest { argv[0] };
    // Recognised options take the next argument as their value; anything else, including one of
    // them given last with no value, is passed on to Google Benchmark.
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        if (i + 1 < argc && argument == "--seconds")
            g_options.seconds = QByteArray(argv[++i]).toDouble();
        else if (i + 1 < argc && argument == "--junk-rate")
            g_options.junkRate = QByteArray(argv[++i]).toDouble();
        else if (i + 1 < argc && argument == "--decode")
            g_options.decode = QFile::decodeName(argv[++i]);
        else
            rest.push_back(argv[i]);
    }
    // The negated comparison also rejects NaN, and text that is not a number converts to 0 and is
    // rejected as well.
    if (!(g_options.seconds > 0) || !(g_options.junkRate > 0)) {
        std::fprintf(stderr, "--seconds and --junk-rate need numbers above 0\n");
        return 2;
    }
    int restCount = static_cast<int>(rest.size());
    benchmark::Initialize(&restCount, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
