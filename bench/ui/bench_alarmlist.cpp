// View › Alarms for a whole mission, offscreen: a million records whose limits give about 200,000
// changes of level, shown in the alarm list. Each step is one answer to the operator: a click on a
// column header (the order turns round each time) or a filter chosen, until the table is painted
// again (the target: within 200 ms).
//
//   QT_QPA_PLATFORM=offscreen build/bench/ui/bench_alarmlist --benchmark_counters_tabular=true

#include "app/alarmlog.h"
#include "app/session.h"
#include "bench/support/limitsfixture.h"
#include "bench/support/passfixture.h"
#include "ui/alarmswindow.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QTableView>

#include <memory>

namespace {

// Made at the first benchmark, gone before the application.
std::unique_ptr<Session> theSession;
std::unique_ptr<AlarmsWindow> theWindow;

/** The window over the log of the million records, shown, its rows filled. */
AlarmsWindow &alarmsWindow()
{
    if (!theWindow) {
        theSession = std::make_unique<Session>();
        fillPassRecords(theSession->telemetry());
        // About 0.6 % of each channel's values beyond a yellow bound: some 200,000 changes in all.
        const LimitsFile file = parseLimits(limitsText(0.006, 0.001, 1));
        if (!file.ok() || !file.messages.empty())
            qFatal("the limits file is not as meant");
        theSession->alarms().setLimits(file.limits);
        theSession->alarms().evaluateAll();
        theWindow = std::make_unique<AlarmsWindow>(*theSession);
        theWindow->resize(1000, 700);
        theWindow->show();
        QApplication::processEvents();
    }
    return *theWindow;
}

/** Paints what changed, as the event loop would before the next input. */
void answer(AlarmsWindow &window)
{
    window.table()->viewport()->repaint();
    QApplication::processEvents();
}

void rowCounters(benchmark::State &state, const AlarmsWindow &window)
{
    state.counters["rows"] = window.model()->rowCount();
    state.counters["changes"] = window.model()->entryCount();
}

// A click on a column's header: the rows in that column's order, the other way round each time.
void BM_AlarmListSort(benchmark::State &state)
{
    AlarmsWindow &window = alarmsWindow();
    const int column = static_cast<int>(state.range(0));
    QHeaderView *header = window.table()->horizontalHeader();
    Qt::SortOrder order = Qt::AscendingOrder;
    for (auto _ : state) {
        header->setSortIndicator(column, order);
        answer(window);
        order = order == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    }
    rowCounters(state, window);
    header->setSortIndicator(AlarmTableModel::Record, Qt::DescendingOrder);
    answer(window);
}
BENCHMARK(BM_AlarmListSort)
    ->ArgName("column")
    ->DenseRange(AlarmTableModel::Record, AlarmTableModel::Acknowledged)
    ->Unit(benchmark::kMillisecond);

// A filter chosen and then taken back (two answers an iteration): "channel" one channel of the
// twenty (Battery Voltage), "level" red only, "unacknowledged" the check box; "channel_sorted" one channel while the
// rows stand in the order of their values.
void BM_AlarmListFilter(benchmark::State &state)
{
    AlarmsWindow &window = alarmsWindow();
    auto *channel = window.findChild<QComboBox *>(QStringLiteral("alarmChannelFilter"));
    auto *level = window.findChild<QComboBox *>(QStringLiteral("alarmLevelFilter"));
    auto *unacknowledged = window.findChild<QCheckBox *>(QStringLiteral("alarmUnacknowledgedFilter"));
    const int kind = static_cast<int>(state.range(0));
    if (kind == 3)
        window.table()->horizontalHeader()->setSortIndicator(AlarmTableModel::Value, Qt::AscendingOrder);
    const auto choose = [&](bool on) {
        switch (kind) {
        case 1:
            level->setCurrentIndex(on ? level->findText(QStringLiteral("red")) : 0);
            break;
        case 2:
            unacknowledged->setChecked(on);
            break;
        default:
            channel->setCurrentIndex(on ? channel->findText(QStringLiteral("Battery Voltage")) : 0);
            break;
        }
        answer(window);
    };
    int shown = 0;
    for (auto _ : state) {
        choose(true);
        shown = window.model()->rowCount();
        choose(false);
    }
    state.counters["rows_filtered"] = shown;
    rowCounters(state, window);
    window.table()->horizontalHeader()->setSortIndicator(AlarmTableModel::Record, Qt::DescendingOrder);
    answer(window);
}
BENCHMARK(BM_AlarmListFilter)->ArgName("kind")->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    theWindow.reset();
    theSession.reset();
    return 0;
}
