// The window's speed targets, offscreen: start to window shown, "Open KISS File" of a million-frame
// recording until the first record is shown, and one step of the navigation bar at that size; also
// a page of the Dump tab and a live frame at that size, also through the TCP client. With a limits file
// of 20 channels: how long the window's event loop is held while the alarm list of the million records
// fills, and the navigation step when every step changes the alarm colours.
//
//   QT_QPA_PLATFORM=offscreen build/bench/ui/bench_window --benchmark_counters_tabular=true

#include "sources/kissframing.h"
#include "sources/liveclient.h"
#include "tools/framemaker.h"
#include "ui/alarmscontroller.h"
#include "ui/alarmswindow.h"
#include "ui/dumpview.h"
#include "ui/mainwindow.h"

#include <benchmark/benchmark.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QProcess>
#include <QScrollBar>
#include <QTabWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QWindow>

#include <array>
#include <memory>

namespace {

constexpr int MillionFrames = 1'000'000;

QTemporaryDir &scratch()
{
    static QTemporaryDir dir = [] {
        QTemporaryDir made;
        // The window's memory goes to a folder of the run's own, never to the user's settings.
        qputenv("XDG_CONFIG_HOME", made.filePath(QStringLiteral("config")).toLocal8Bit());
        return made;
    }();
    return dir;
}

/** One of two frames whose channels all differ from the other's, so a step changes every value box. */
QByteArray variedFrame(int i)
{
    static const std::array<QByteArray, 2> frames = [] {
        std::array<QByteArray, 2> out;
        for (int k = 0; k < 2; ++k) {
            out[k] = FrameMaker::frame(0, 7 + k, 0);
            for (int word = 0; word < 58; ++word)
                FrameMaker::setWord(out[k], word, static_cast<std::uint32_t>(1700 + 97 * word + 811 * k) & 0xFFF);
            for (int bit = 977; bit <= 995; ++bit)
                FrameMaker::setField(out[k], bit, 1, static_cast<std::uint32_t>((bit + k) & 1));
        }
        return out;
    }();
    return frames[static_cast<std::size_t>(i & 1)];
}

/** A recording of a million frames, each behind its own timestamp frame (as capture logs are), written once. */
const QString &millionFrameRecording()
{
    static const QString path = [] {
        const QString file = scratch().filePath(QStringLiteral("million.kss"));
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly))
            qFatal("cannot write %s", qPrintable(file));
        QByteArray chunk;
        for (int i = 0; i < MillionFrames; ++i) {
            QByteArray frame = variedFrame(i);
            FrameMaker::setField(frame, 193, 8, static_cast<std::uint32_t>(i & 0xFF));
            FrameMaker::setField(frame, 249, 32, static_cast<std::uint32_t>(i));
            chunk += FrameMaker::kissRecord(
                frame, QStringLiteral("2020-09-09 10:42:38.%1 UTC").arg(i % 1000, 3, 10, QLatin1Char('0')));
            if (chunk.size() > (1 << 22)) {
                out.write(chunk);
                chunk.clear();
            }
        }
        out.write(chunk);
        return file;
    }();
    return path;
}

void waitUntilShown(QWidget &window)
{
    while (!window.isVisible() || !window.windowHandle() || !window.windowHandle()->isExposed())
        QApplication::processEvents();
    QApplication::processEvents(); // the first paint
}

// Creating, configuring and showing the window in a running application.
void BM_WindowShown(benchmark::State &state)
{
    for (auto _ : state) {
        MainWindow window(scratch().path());
        window.show();
        waitUntilShown(window);
        state.PauseTiming();
        window.close();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_WindowShown)->Unit(benchmark::kMillisecond);

// The whole program from process start: it shows its window, saves a picture of it and exits.
void BM_ProgramStartToWindowShown(benchmark::State &state)
{
    const QString picture = scratch().filePath(QStringLiteral("start.png"));
    for (auto _ : state) {
        QProcess program;
        program.start(QStringLiteral(KORVEX7_EXECUTABLE), { QStringLiteral("--grab-window"), picture });
        if (!program.waitForFinished(30000) || program.exitCode() != 0)
            state.SkipWithError("the program did not start and exit");
    }
}
BENCHMARK(BM_ProgramStartToWindowShown)->Unit(benchmark::kMillisecond)->Iterations(5);

// "Open KISS File" without the dialog: relabel, blank, empty the store, read, first record shown.
void BM_OpenMillionFrameRecording(benchmark::State &state)
{
    const QString path = millionFrameRecording();
    for (auto _ : state) {
        state.PauseTiming();
        auto window = std::make_unique<MainWindow>(scratch().path());
        window->show();
        waitUntilShown(*window);
        state.ResumeTiming();

        window->openFiles({ path }, RecordingKind::Kiss);
        QApplication::processEvents(); // the record on screen

        state.PauseTiming();
        if (window->session().telemetry().store.recordCount() != MillionFrames)
            state.SkipWithError("not every frame was loaded");
        window.reset();
        state.ResumeTiming();
    }
    state.counters["frames"] = MillionFrames;
}
BENCHMARK(BM_OpenMillionFrameRecording)->Unit(benchmark::kMillisecond)->Iterations(3);

/** One window with the million-frame recording loaded, shared by the benchmarks below. */
std::unique_ptr<MainWindow> &loadedWindow()
{
    static std::unique_ptr<MainWindow> window;
    if (!window) {
        window = std::make_unique<MainWindow>(scratch().path());
        window->show();
        waitUntilShown(*window);
        window->openFiles({ millionFrameRecording() }, RecordingKind::Kiss);
        QApplication::processEvents();
    }
    return window;
}

// One step of the navigation bar with a million records loaded, repaint included.
void BM_NavigatorStepMillion(benchmark::State &state)
{
    MainWindow &window = *loadedWindow();
    window.findChild<QTabWidget *>(QStringLiteral("SSTab1"))->setCurrentIndex(0);
    auto *bar = window.findChild<QScrollBar *>(QStringLiteral("HScroll1"));
    bar->setValue(MillionFrames / 2);
    QApplication::processEvents();
    bool forward = true;
    for (auto _ : state) {
        bar->triggerAction(forward ? QAbstractSlider::SliderSingleStepAdd : QAbstractSlider::SliderSingleStepSub);
        QApplication::processEvents();
        forward = !forward;
    }
    benchmark::DoNotOptimize(window.findChild<QLineEdit *>(QStringLiteral("Text1_0"))->text());
}
BENCHMARK(BM_NavigatorStepMillion)->Unit(benchmark::kMillisecond);

// Scrolling the Dump tab by a page with a million lines in it, repaint included.
void BM_DumpPageMillion(benchmark::State &state)
{
    MainWindow &window = *loadedWindow();
    window.findChild<QTabWidget *>(QStringLiteral("SSTab1"))->setCurrentIndex(2);
    auto *dump = window.findChild<DumpView *>(QStringLiteral("Text5"));
    QScrollBar *bar = dump->verticalScrollBar();
    bar->setValue(MillionFrames / 2);
    QApplication::processEvents();
    bool forward = true;
    for (auto _ : state) {
        bar->triggerAction(forward ? QAbstractSlider::SliderPageStepAdd : QAbstractSlider::SliderPageStepSub);
        QApplication::processEvents();
        forward = !forward;
    }
    state.counters["lines"] = static_cast<double>(dump->lineCount());
}
BENCHMARK(BM_DumpPageMillion)->Unit(benchmark::kMillisecond);

// A live frame arriving with a million records held: decode, counter, bar, newest record, selection, dump.
void BM_LiveFrameAtMillion(benchmark::State &state)
{
    MainWindow &window = *loadedWindow();
    int n = 0;
    for (auto _ : state) {
        decodeFrame(window.session().telemetry(), variedFrame(++n), QStringLiteral("2020-09-09 10:42:38.789 UTC"));
        window.liveFrameDecoded();
        QApplication::processEvents();
    }
}
BENCHMARK(BM_LiveFrameAtMillion)->Unit(benchmark::kMillisecond);

/**
 * A shown window holding records frames, channel 15 charted, whose TCP client is connected to a
 * KISS server on 127.0.0.1; peer is the server's end of the connection.
 */
struct LiveSetup {
    explicit LiveSetup(int records)
    {
        if (!folder.isValid() || !server.listen(QHostAddress::LocalHost))
            qFatal("no folder or no server");
        QFile conf(folder.filePath(QStringLiteral("conf.ini")));
        if (!conf.open(QIODevice::WriteOnly))
            qFatal("cannot write conf.ini");
        conf.write("TCP_SERVER=127.0.0.1\r\nTCP_PORT=" + QByteArray::number(server.serverPort()) + "\r\n");
        conf.close();

        window = std::make_unique<MainWindow>(folder.path());
        window->show();
        waitUntilShown(*window);
        for (int i = 0; i < records; ++i)
            decodeFrame(window->session().telemetry(), variedFrame(i), QStringLiteral("2020-09-09 10:42:38.789 UTC"));
        window->selectChannelAfterLoad(15);
        window->findChild<QCheckBox *>(QStringLiteral("Check5"))->click();
        if (!server.waitForNewConnection(5000))
            qFatal("the window did not connect");
        peer = server.nextPendingConnection();
    }

    QTemporaryDir folder;
    QTcpServer server;
    std::unique_ptr<MainWindow> window;
    QTcpSocket *peer = nullptr;
};

// The whole live path through "TCP client": a KISS server on 127.0.0.1 sends one frame, the window's
// client decodes it, shows it, redraws the chart and appends it to the capture log. Timed from the
// server's write until the log entry is on disk, with state.range(0) records already held.
void BM_LiveFrameThroughClient(benchmark::State &state)
{
    LiveSetup live(static_cast<int>(state.range(0)));
    MainWindow &window = *live.window;
    QTcpSocket *peer = live.peer;

    QEventLoop loop;
    QObject::connect(&window.session(), &Session::liveFrameLogged, &loop, &QEventLoop::quit);
    int n = 0;
    for (auto _ : state) {
        // Frames further apart than the view's refresh interval are each shown as they come.
        state.PauseTiming();
        QThread::msleep(MainWindow::LiveRefreshMs + 5);
        state.ResumeTiming();
        peer->write(kissFrame(0x00, variedFrame(++n)));
        peer->flush();
        loop.exec();
        if (window.findChild<QLineEdit *>(QStringLiteral("Text2"))->text()
            != QStringLiteral("#1 / %1").arg(window.session().telemetry().store.recordCount()))
            qFatal("the frame was not shown before it was logged");
    }
    state.counters["records"] = window.session().telemetry().store.recordCount();
}
BENCHMARK(BM_LiveFrameThroughClient)->Arg(100'000)->Iterations(100)->Unit(benchmark::kMillisecond);

// A second's worth of frames at 1,000 frames per second, sent at once: all decoded, logged and the
// newest shown. Time per burst; frames_per_second is what the window sustains.
void BM_LiveBurstThroughWindow(benchmark::State &state)
{
    LiveSetup live(100'000);
    MainWindow &window = *live.window;
    QTcpSocket *peer = live.peer;

    constexpr int Burst = 1000;
    QByteArray burst;
    for (int i = 0; i < Burst; ++i)
        burst += kissFrame(0x00, variedFrame(i));
    int logged = 0;
    QEventLoop loop;
    QObject::connect(&window.session(), &Session::liveFrameLogged, &loop, [&] {
        if (++logged == Burst)
            loop.quit();
    });
    for (auto _ : state) {
        logged = 0;
        peer->write(burst);
        peer->flush();
        loop.exec();
    }
    state.counters["frames_per_second"]
        = benchmark::Counter(static_cast<double>(state.iterations()) * Burst, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LiveBurstThroughWindow)->Unit(benchmark::kMillisecond)->UseRealTime();

/**
 * A limits file for 20 analog channels, written once. Alternating: the bound lies between the two
 * varied frames' values, so that every record's level differs from the one before; two channels
 * change level at every record (two million changes for the alarm list), the other 18 need two
 * records in a row and so never change: every record is judged for all 20, at a memory cost the
 * machine can bear. Steady: the bound lies below both values, so every record is yellow in all 20.
 */
QString limitsFile(bool alternating)
{
    const QString file
        = scratch().filePath(alternating ? QStringLiteral("alternating.ini") : QStringLiteral("steady.ini"));
    if (QFile::exists(file))
        return file;
    RecordStore store;
    store.append(variedFrame(0), QString());
    store.append(variedFrame(1), QString());
    QString text;
    int channels = 0;
    for (const ChannelDef &def : ChannelCatalogue::channels()) {
        const double a = store.value(1, def.index);
        const double b = store.value(2, def.index);
        if (def.kind != ChannelKind::Analog || (alternating && a == b) || channels == 20)
            continue;
        ++channels;
        text += QStringLiteral("[%1]\nYELLOW_HIGH = %2\nPERSISTENCE = %3\n")
                    .arg(QLatin1StringView(def.caption))
                    .arg(alternating ? (a + b) / 2 : std::min(a, b) - 1, 0, 'g', 17)
                    .arg(alternating && channels > 2 ? 2 : 1);
    }
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(text.toUtf8()) < 0)
        qFatal("cannot write %s", qPrintable(file));
    return file;
}

// Limits loaded with a million records in the store and View › Alarms open: the whole fill of the
// alarm list and, as "longest_turn_ms", the longest the event loop waited for a turn meanwhile.
void BM_AlarmListFillsMillion(benchmark::State &state)
{
    MainWindow &window = *loadedWindow();
    window.findChild<QAction *>(QStringLiteral("MnuAlarms"))->trigger();
    double longest = 0;
    std::size_t entries = 0;
    for (auto _ : state) {
        QElapsedTimer turn;
        turn.start();
        window.alarms()->loadLimits(limitsFile(true), false);
        longest = std::max(longest, turn.nsecsElapsed() / 1e6);
        while (window.session().alarms().isBehind()) {
            turn.restart();
            QApplication::processEvents();
            longest = std::max(longest, turn.nsecsElapsed() / 1e6);
        }
        entries = window.session().alarms().entries().size();
    }
    state.counters["longest_turn_ms"] = longest;
    state.counters["entries"] = static_cast<double>(entries);
    window.alarms()->loadLimits(QString(), false); // the others run without limits
    if (window.alarms()->alarmsWindow())
        window.alarms()->alarmsWindow()->close();
}
BENCHMARK(BM_AlarmListFillsMillion)->Unit(benchmark::kMillisecond)->Iterations(3);

// BM_NavigatorStepMillion with limits: "alternating", two value boxes change colour and the Analog
// tab's title its level on every step (the worst case); "steady", 20 boxes stay yellow (a pass
// where the same channels are out of limits). "alarms_open": View › Alarms shows the alarm list
// meanwhile (two million rows with the alternating limits).
void BM_NavigatorStepMillionWithLimits(benchmark::State &state)
{
    MainWindow &window = *loadedWindow();
    if (state.range(1) != 0)
        window.findChild<QAction *>(QStringLiteral("MnuAlarms"))->trigger();
    window.alarms()->loadLimits(limitsFile(state.range(0) != 0), false);
    while (window.session().alarms().isBehind())
        QApplication::processEvents();
    window.findChild<QTabWidget *>(QStringLiteral("SSTab1"))->setCurrentIndex(0);
    auto *bar = window.findChild<QScrollBar *>(QStringLiteral("HScroll1"));
    bar->setValue(MillionFrames / 2);
    QApplication::processEvents();
    bool forward = true;
    for (auto _ : state) {
        bar->triggerAction(forward ? QAbstractSlider::SliderSingleStepAdd : QAbstractSlider::SliderSingleStepSub);
        QApplication::processEvents();
        forward = !forward;
    }
    benchmark::DoNotOptimize(window.findChild<QLineEdit *>(QStringLiteral("Text1_0"))->text());
    window.alarms()->loadLimits(QString(), false);
    if (window.alarms()->alarmsWindow())
        window.alarms()->alarmsWindow()->close();
}
BENCHMARK(BM_NavigatorStepMillionWithLimits)
    ->ArgNames({ "alternating", "alarms_open" })
    ->Args({ 1, 0 })
    ->Args({ 0, 0 })
    ->Args({ 1, 1 })
    ->Args({ 0, 1 })
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    loadedWindow().reset();
    return 0;
}
