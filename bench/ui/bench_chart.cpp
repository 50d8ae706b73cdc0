// Channel chart drawing, offscreen at the window's 705 x 305 plot size, including the repaint.
//
//   build/bench/ui/bench_chart --benchmark_counters_tabular=true
//
// The row count is each benchmark's last argument (BM_drawChannelChart/bars/1000000). The stores are
// filled once with decodeFrame on generated frames whose channel words are noise, the hardest case for
// both lines and bars.
//
// Over many rows the store's column read and the reduction of several series share a second thread:
// Time is the wall time a user waits, and where it says so CPU is the whole process's.

#include "core/framedecoder.h"
#include "core/telemetry.h"
#include "ui/channelchart.h"
#include "ui/chartplot.h"

#include <QApplication>
#include <QCheckBox>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

namespace {

QString receptionTime(int n)
{
    const int day = 1 + n / 86400 % 28;
    const int second = n % 86400;
    return QString::asprintf(
        "2024-03-%02d %02d:%02d:%02d.%03d UTC", day, second / 3600, second / 60 % 60, second % 60, n % 1000);
}

/** Appends count generated frames, one reception time per frame. */
void addFrames(Telemetry &telemetry, int count, quint32 seed)
{
    QRandomGenerator rng(seed);
    QByteArray frame(125, '\0');
    for (int i = 0; i < count; ++i) {
        for (qsizetype b = 16; b < frame.size(); ++b)
            frame[b] = static_cast<char>(rng.bounded(256));
        decodeFrame(telemetry, frame, receptionTime(telemetry.store.recordCount()));
    }
}

/** One filled store per row count, shared by the benchmarks that only read it. */
const RecordStore &storeWith(int rows)
{
    static std::map<int, std::unique_ptr<Telemetry>> stores;
    auto &telemetry = stores[rows];
    if (!telemetry) {
        telemetry = std::make_unique<Telemetry>();
        addFrames(*telemetry, rows, 42);
    }
    return telemetry->store;
}

std::unique_ptr<ChannelChart> shownChart(const RecordStore &store, bool bars)
{
    auto chart = std::make_unique<ChannelChart>(store);
    chart->findChild<QCheckBox *>(QStringLiteral("Check1"))->setChecked(bars);
    chart->show();
    QApplication::processEvents();
    return chart;
}

/** Data points handed to QCustomPlot by the plottables on screen. */
int plottedPoints(const ChannelChart &chart)
{
    int points = 0;
    for (int i = 0; i < chart.plot()->plottableCount(); ++i) {
        QCPAbstractPlottable *plottable = chart.plot()->plottable(i);
        if (plottable->visible() && plottable->interface1D())
            points += plottable->interface1D()->dataCount();
    }
    return points;
}

// Battery voltage, a supply current and a panel temperature in turn: each draw rebuilds the chart.
constexpr int Channels[] = { 4, 10, 16 };

/** Draws the channels in turn, over the rows or (timeAxis) at the records' reception times. */
void drawChannelCharts(benchmark::State &state, bool bars, bool timeAxis)
{
    const int rows = static_cast<int>(state.range(0));
    const RecordStore &store = storeWith(rows);
    auto chart = shownChart(store, bars);
    chart->setTimeAxis(timeAxis);
    int n = 0;
    for (auto _ : state) {
        chart->drawChannelChart(Channels[n++ % 3]);
        chart->repaint();
    }
    state.counters["rows"] = rows;
    state.counters["plottedPoints"] = plottedPoints(*chart);
}

void BM_drawChannelChart(benchmark::State &state, bool bars)
{
    drawChannelCharts(state, bars, false);
}
BENCHMARK_CAPTURE(BM_drawChannelChart, bars, true)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_drawChannelChart, lines, false)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_drawGroupChart(benchmark::State &state, bool bars)
{
    const int rows = static_cast<int>(state.range(0));
    auto chart = shownChart(storeWith(rows), bars);
    chart->drawChannelChart(5); // sets the type the group chart keeps
    for (auto _ : state) {
        chart->drawGroupChart(45, 47, 49);
        chart->repaint();
    }
    state.counters["rows"] = rows;
}
BENCHMARK_CAPTURE(BM_drawGroupChart, bars, true)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_drawGroupChart, lines, false)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMillisecond);

/** A live frame: one record appended, then the chart choice a frame source makes, and the repaint. */
void BM_liveFrame(benchmark::State &state, bool bars)
{
    const int rows = static_cast<int>(state.range(0));
    Telemetry telemetry;
    addFrames(telemetry, rows, 43);
    auto chart = shownChart(telemetry.store, bars);
    chart->chooseChart(10, false);
    for (auto _ : state) {
        state.PauseTiming();
        addFrames(telemetry, 1, static_cast<quint32>(telemetry.store.recordCount()));
        state.ResumeTiming();
        chart->chooseChart(10, false);
        chart->repaint();
    }
    state.counters["rows"] = rows;
}
BENCHMARK_CAPTURE(BM_liveFrame, bars, true)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_liveFrame, lines, false)->Arg(100000)->Unit(benchmark::kMillisecond);

/** Panning a zoomed bar chart: the bars are reduced again for the rows on screen at every step. */
void BM_panBars(benchmark::State &state)
{
    const int rows = static_cast<int>(state.range(0));
    auto chart = shownChart(storeWith(rows), true);
    chart->drawChannelChart(10);
    QCPAxis *axis = chart->plot()->xAxis;
    axis->setRange(1, rows / 2.0);
    int n = 0;
    for (auto _ : state) {
        axis->setRange(axis->range() + ((n++ & 1) ? -rows / 100.0 : rows / 100.0));
        chart->plot()->replot();
        chart->repaint();
    }
    state.counters["rows"] = rows;
}
BENCHMARK(BM_panBars)->Arg(1000000)->Unit(benchmark::kMillisecond);

/** The same drawing with the records at their reception times (the chart menu's "Time axis"). */
void BM_drawChannelChartTimeAxis(benchmark::State &state, bool bars)
{
    drawChannelCharts(state, bars, true);
}
BENCHMARK_CAPTURE(BM_drawChannelChartTimeAxis, bars, true)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_drawChannelChartTimeAxis, lines, false)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMillisecond);

/**
 * Six channels in one chart (two units, so two value axes), on rows or on the time axis: each step
 * zooms between the whole store and its first half, so all six series are reduced again and drawn.
 */
void BM_sixChannels(benchmark::State &state, bool timeAxis, bool bars)
{
    const int rows = static_cast<int>(state.range(0));
    auto chart = shownChart(storeWith(rows), bars);
    chart->setTimeAxis(timeAxis);
    chart->drawChannelChart(10);
    for (int channel : { 11, 12, 13, 4, 16 })
        chart->addChannel(channel);
    chart->showAllRows();
    QCPAxis *axis = chart->plot()->xAxis;
    const QCPRange all = axis->range();
    int n = 0;
    for (auto _ : state) {
        axis->setRange((n++ & 1) ? all : QCPRange(all.lower, all.center()));
        chart->plot()->replot();
        chart->repaint();
    }
    state.counters["rows"] = rows;
    state.counters["series"] = chart->model().seriesCount();
    state.counters["plottedPoints"] = plottedPoints(*chart);
}
BENCHMARK_CAPTURE(BM_sixChannels, rows, false, false)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_sixChannels, timeAxis, true, false)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();
// Bars of six series side by side in each place of the time axis.
BENCHMARK_CAPTURE(BM_sixChannels, timeAxisBars, true, true)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();

/** "B" clicked on a chart of six channels on the time axis: bars and lines in turn, every trace kept. */
void BM_barsCheckSixChannels(benchmark::State &state)
{
    const int rows = static_cast<int>(state.range(0));
    auto chart = shownChart(storeWith(rows), false);
    auto *check = chart->findChild<QCheckBox *>(QStringLiteral("Check1"));
    QObject::connect(chart.get(), &ChannelChart::restyleRequested, chart.get(), [&chart] { chart->restyleChart(10); });
    chart->setTimeAxis(true);
    chart->drawChannelChart(10);
    for (int channel : { 11, 12, 13, 4, 16 })
        chart->addChannel(channel);
    for (auto _ : state) {
        check->click();
        chart->repaint();
    }
    state.counters["rows"] = rows;
    state.counters["series"] = chart->model().seriesCount();
}
BENCHMARK(BM_barsCheckSixChannels)->Arg(1000000)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

/**
 * Adding a sixth channel to a chart of five over the store (the menu's "Add channel…"), on the time
 * axis: a channel in degrees, a unit of its own that takes a third value axis (so the plot area
 * narrows and every series is reduced again), or in milliamperes beside the four there.
 */
void BM_addSixthChannel(benchmark::State &state, int channel)
{
    const int rows = static_cast<int>(state.range(0));
    auto chart = shownChart(storeWith(rows), false);
    chart->setTimeAxis(true);
    chart->drawChannelChart(10);
    for (int added : { 11, 12, 13, 4 })
        chart->addChannel(added);
    for (auto _ : state) {
        chart->addChannel(channel);
        chart->repaint();
        state.PauseTiming();
        chart->removeSeries(6);
        chart->repaint();
        state.ResumeTiming();
    }
    state.counters["rows"] = rows;
}
BENCHMARK_CAPTURE(BM_addSixthChannel, newUnit, 16)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_addSixthChannel, sameUnit, 21)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
