// View › Stations and View › Merge copies from several stations in the window, on a SatNOGS export of three
// stations generated from a known clock: the stations' table with the late station flagged, the clock's
// segments, the merge choice remembered, and the note when there is too little to fit; estimated times and
// clock resets in the record view and the chart, the stations of each pass, and the chart of one station.

#include "sources/kissframing.h"
#include "tests/support/clocktruth.h"
#include "tests/support/testframes.h"
#include "ui/channelchart.h"
#include "ui/chartplot.h"
#include "ui/mainwindow.h"
#include "ui/passeswindow.h"
#include "ui/stationswindow.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace ClockTruth;

namespace {

const qint64 T0 = parseReceptionTime(u"2026-11-02 06:00:00.000");

/** Two segments, three stations (one 30 s late), times to the millisecond, newest line first per station. */
QByteArray threeStationExport(const Generated &g, const Scenario &s)
{
    std::vector<Copy> copies = g.copies;
    // Station by station, so that no two stations' lines of one frame stand together (a reader keeps one
    // of those when their times are equal).
    std::stable_sort(copies.begin(), copies.end(),
        [](const Copy &a, const Copy &b) { return a.station != b.station ? a.station < b.station : a.ms > b.ms; });
    QByteArray out;
    for (const Copy &c : copies) {
        out += receptionTimeText(c.ms).chopped(4).toLatin1() + '|'
            + g.frames[static_cast<std::size_t>(c.transmission)].toHex().toUpper() + "||"
            + s.stations[static_cast<std::size_t>(c.station)].name.toLatin1() + '\n';
    }
    return out;
}

/** A KISS recording of frames at clocks 3000, 3010, ... of the first segment's truth; the first `untimed`
 * come before its first timestamp frame. */
QByteArray kissRecording(const Segment &segment, std::uint32_t frames, std::uint32_t untimed)
{
    QByteArray kiss;
    for (std::uint32_t i = 0; i < frames; ++i) {
        const std::uint32_t clock = 3000 + i * 10;
        const qint64 ms = segment.epochMs + std::llround(clock * 1000.0 / segment.ticksPerSecond);
        if (i >= untimed)
            kiss += kissFrame(0x09, receptionTimeText(ms).toLatin1());
        kiss += kissFrame(0x00, ChannelFrames::frame(clock, { { 0, i } }));
    }
    return kiss;
}

/** The visible plottables of a kind on the chart, and the texts of its visible text items. */
template <typename T> QList<T *> shownOf(QCustomPlot *plot)
{
    QList<T *> found;
    for (int i = 0; i < plot->plottableCount(); ++i) {
        if (auto *p = qobject_cast<T *>(plot->plottable(i)); p && p->visible())
            found << p;
    }
    return found;
}

QList<QCPItemText *> shownTexts(QCustomPlot *plot, const QString &text)
{
    QList<QCPItemText *> found;
    for (int i = 0; i < plot->itemCount(); ++i) {
        if (auto *item = qobject_cast<QCPItemText *>(plot->item(i)); item && item->visible() && item->text() == text)
            found << item;
    }
    return found;
}

QStringList column(const QTableWidget *table, int column)
{
    QStringList texts;
    for (int row = 0; row < table->rowCount(); ++row)
        texts << (table->item(row, column) ? table->item(row, column)->text() : QString());
    return texts;
}

} // namespace

class TestStationsWindow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void stationsWithoutMerging();
    void mergeChosenAndRemembered();
    void tooLittleToFit();
    void estimatedTimesAndResetsShown();
    void passesNameTheirStations();
    void doubleClickChartsOneStation();
    void windowAnswersWhileMerging();

private:
    MainWindow &window();
    /** Opens files as a drop would, and waits until a merge their load started is done. */
    static bool open(MainWindow &w, const QStringList &paths);
    StationsWindow *openStations();
    QString statusText() const { return m_window->findChild<QLineEdit *>(QStringLiteral("Text4"))->text(); }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<MainWindow> m_window;
    Scenario m_scenario;
    Generated m_generated;
    QString m_export;
};

void TestStationsWindow::init()
{
    QLocale::setDefault(QLocale::c());
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    qputenv("XDG_CONFIG_HOME", m_dir->filePath(QStringLiteral("config")).toLocal8Bit());
    m_scenario.segments = { { T0, 1.00002, 0, 120 }, { T0 + 2 * Day, 0.99999, 0, 120 } };
    m_scenario.stations = { { "DL0RIGHT", 0, 0 }, { "N0LATE", 30'000, 0 }, { "VK2DAY", 0, 0 } };
    m_generated = generate(m_scenario);
    m_export = m_dir->filePath(QStringLiteral("export.csv"));
    QVERIFY(TestFrames::writeFile(m_export, threeStationExport(m_generated, m_scenario)));
}

void TestStationsWindow::cleanup()
{
    m_window.reset();
    m_dir.reset();
}

MainWindow &TestStationsWindow::window()
{
    m_window.reset();
    m_window = std::make_unique<MainWindow>(m_dir->path());
    m_window->show();
    return *m_window;
}

bool TestStationsWindow::open(MainWindow &w, const QStringList &paths)
{
    if (!w.openFiles(paths))
        return false;
    return QTest::qWaitFor([&] { return !w.session().isLoading(); }, 20000);
}

StationsWindow *TestStationsWindow::openStations()
{
    auto *action = m_window->findChild<QAction *>(QStringLiteral("MnuStations"));
    if (!action)
        return nullptr;
    action->trigger();
    return m_window->stationsWindow();
}

void TestStationsWindow::stationsWithoutMerging()
{
    MainWindow &w = window();
    auto *merge = w.findChild<QAction *>(QStringLiteral("MnuMergeStations"));
    QVERIFY(merge && merge->isCheckable() && !merge->isChecked());
    QVERIFY(open(w, { m_export }));
    const int copies = static_cast<int>(m_generated.copies.size());
    QCOMPARE(w.session().telemetry().store.recordCount(), copies);

    StationsWindow *stations = openStations();
    QVERIFY(stations && stations->isVisible());
    QCOMPARE(column(stations->stationTable(), 0), (QStringList { "DL0RIGHT", "N0LATE", "VK2DAY" }));
    QCOMPARE(column(stations->stationTable(), 8), (QStringList { "", "clock off", "" }));
    QCOMPARE(column(stations->stationTable(), 1), (QStringList { "240", "192", "144" }));
    QCOMPARE(stations->segmentTable()->rowCount(), 2);
    QCOMPARE(column(stations->segmentTable(), 7), (QStringList { "120", "120" }));
    // The epoch to the millisecond; the fit's accuracy is the core's to show.
    QVERIFY(column(stations->segmentTable(), 3).first().startsWith(QStringLiteral("2026-11-02 06:00:00.0")));
    // Looking does not merge: the records stay as read.
    QCOMPARE(w.session().telemetry().store.recordCount(), copies);
}

void TestStationsWindow::mergeChosenAndRemembered()
{
    {
        MainWindow &w = window();
        w.findChild<QAction *>(QStringLiteral("MnuMergeStations"))->setChecked(true);
        QVERIFY(open(w, { m_export }));
        QCOMPARE(w.session().telemetry().store.recordCount(), 240);
        QCOMPARE(
            statusText(), QStringLiteral("copies merged: %1 copies into 240 records").arg(m_generated.copies.size()));
        StationsWindow *stations = openStations();
        QVERIFY(stations->findChild<QLabel *>(QStringLiteral("clockNote"))->text().contains("copies merged"));
        QCOMPARE(column(stations->stationTable(), 2), (QStringList { "48", "0", "0" }));
    }
    MainWindow &again = window();
    QVERIFY(again.findChild<QAction *>(QStringLiteral("MnuMergeStations"))->isChecked());
}

void TestStationsWindow::tooLittleToFit()
{
    MainWindow &w = window();
    QByteArray two;
    two += "2026-11-02 06:00:00.000|" + TestFrames::frame(1, 9, 100).toHex() + "||DL0RIGHT\n";
    two += "2026-11-02 06:00:10.000|" + TestFrames::frame(2, 9, 110).toHex() + "||DL0RIGHT\n";
    const QString path = m_dir->filePath(QStringLiteral("two.csv"));
    QVERIFY(TestFrames::writeFile(path, two));
    QVERIFY(open(w, { path }));
    StationsWindow *stations = openStations();
    QCOMPARE(stations->findChild<QLabel *>(QStringLiteral("clockNote"))->text(),
        QStringLiteral("The mission clock is not fitted: fewer than 3 records with a reception time."));
    QCOMPARE(column(stations->stationTable(), 6), QStringList { "–" });
}

void TestStationsWindow::estimatedTimesAndResetsShown()
{
    // A KISS recording of this station between the first segment's passes, its first five frames before any
    // timestamp frame: merged with the export, they get times from the fit and show them as estimated.
    const QString kiss = m_dir->filePath(QStringLiteral("a_pass.kss"));
    QVERIFY(TestFrames::writeFile(kiss, kissRecording(m_scenario.segments[0], 20, 5)));
    MainWindow &w = window();
    w.findChild<QAction *>(QStringLiteral("MnuMergeStations"))->setChecked(true);
    QVERIFY(open(w, { m_export, kiss }));
    QCOMPARE(w.session().telemetry().store.recordCount(), 260);

    auto *navigator = w.findChild<QScrollBar *>(QStringLiteral("HScroll1"));
    auto *received = w.findChild<QLabel *>(QStringLiteral("receivedLabel"));
    QStringList estimatedClocks;
    for (int row = 1; row <= 260; ++row) {
        navigator->setValue(row);
        QVERIFY(received->text().startsWith(QStringLiteral("Received:      ")));
        if (received->text().contains(u'≈')) {
            QVERIFY2(received->text().startsWith(QStringLiteral("Received:      ≈ 2026-11-02 ")),
                qPrintable(received->text()));
            estimatedClocks << w.findChild<QLabel *>(QStringLiteral("Label4"))->text().mid(15);
        }
    }
    QCOMPARE(estimatedClocks, (QStringList { "3000", "3010", "3020", "3030", "3040" }));

    auto *chart = w.findChild<ChannelChart *>(QStringLiteral("Frame1"));
    QCustomPlot *plot = chart->plot();
    // Rows, not times: neither hollow points nor reset lines.
    QVERIFY(shownTexts(plot, QStringLiteral("mission clock reset")).isEmpty());
    chart->timeAxisAction()->trigger();
    QVERIFY(chart->timeAxisAction()->isChecked());
    plot->replot();
    const ChartModel::Range all = chart->model().fullRange(true);
    const ChartPoints hollow = chart->model().estimatedPoints(0, all.lower, all.upper, plot->axisRect()->width());
    QCOMPARE(hollow.keys.size(), qsizetype(5));
    for (std::uint32_t i = 0; i < 5; ++i) {
        const double truth
            = (T0 + std::llround((3000 + i * 10) * 1000.0 / m_scenario.segments[0].ticksPerSecond)) / 1000.0;
        QVERIFY2(std::abs(hollow.keys[i] - truth) < 0.1, qPrintable(QString::number(hollow.keys[i] - truth)));
    }
    // The plot draws them as hollow circles over the series.
    int circles = 0;
    for (QCPGraph *graph : shownOf<QCPGraph>(plot)) {
        if (graph->scatterStyle().shape() == QCPScatterStyle::ssCircle && graph->lineStyle() == QCPGraph::lsNone) {
            QCOMPARE(graph->data()->size(), 5);
            QCOMPARE(graph->scatterStyle().brush().color(), QColor(Qt::white));
            ++circles;
        }
    }
    QCOMPARE(circles, 1);

    // One reset, where the second segment starts.
    const QList<QCPItemText *> resets = shownTexts(plot, QStringLiteral("mission clock reset"));
    QCOMPARE(resets.size(), qsizetype(1));
    QVERIFY(std::abs(resets.first()->position->key() - (T0 + 2 * Day) / 1000.0) < 1.0);
    QCOMPARE(chart->model().clockResetKeys().size(), std::size_t(1));
}

void TestStationsWindow::passesNameTheirStations()
{
    for (const bool merge : { true, false }) {
        MainWindow &w = window();
        w.findChild<QAction *>(QStringLiteral("MnuMergeStations"))->setChecked(merge);
        QVERIFY(open(w, { m_export }));
        w.findChild<QAction *>(QStringLiteral("MnuPasses"))->trigger();
        const QTableWidget *table = w.findChild<PassesWindow *>()->table();
        QCOMPARE(table->horizontalHeaderItem(6)->text(), QStringLiteral("Stations"));
        QStringList stations = column(table, 6);
        if (merge) {
            // The first station hears every frame, the second four in five, the third three in five.
            QCOMPARE(stations, QStringList(4, QStringLiteral("DL0RIGHT 60, N0LATE 48, VK2DAY 36")));
        } else {
            // The file lists each station's lines apart: each pass of the store is one station's.
            stations.sort();
            QCOMPARE(stations,
                (QStringList { "DL0RIGHT 60", "DL0RIGHT 60", "DL0RIGHT 60", "DL0RIGHT 60", "N0LATE 48", "N0LATE 48",
                    "N0LATE 48", "N0LATE 48", "VK2DAY 36", "VK2DAY 36", "VK2DAY 36", "VK2DAY 36" }));
        }
    }
}

void TestStationsWindow::doubleClickChartsOneStation()
{
    MainWindow &w = window();
    w.findChild<QAction *>(QStringLiteral("MnuMergeStations"))->setChecked(true);
    QVERIFY(open(w, { m_export }));
    auto *chart = w.findChild<ChannelChart *>(QStringLiteral("Frame1"));
    const QString title = chart->title();
    const auto barRows = [&] {
        chart->plot()->replot();
        QList<int> rows;
        for (QCPBars *bars : shownOf<QCPBars>(chart->plot())) {
            for (auto it = bars->data()->constBegin(); it != bars->data()->constEnd(); ++it)
                rows << static_cast<int>(std::lround(it->key));
        }
        return rows;
    };
    QCOMPARE(barRows().size(), qsizetype(240));

    StationsWindow *stations = openStations();
    QTableWidget *table = stations->stationTable();
    const QStringList names = column(table, 0);
    const auto doubleClick = [&](const QString &name) {
        const QRect cell = table->visualItemRect(table->item(static_cast<int>(names.indexOf(name)), 0));
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, cell.center());
    };
    doubleClick(QStringLiteral("N0LATE"));
    // Merged in time order, segment after segment: N0LATE missed the first of every five transmissions.
    QList<int> heard;
    for (int row = 1; row <= 240; ++row) {
        if ((row - 1) % 120 % 5 != 0)
            heard << row;
    }
    QCOMPARE(barRows(), heard);
    QVERIFY(chart->title().contains(QStringLiteral("N0LATE")));
    QVERIFY(statusText().contains(QStringLiteral("192 records N0LATE heard")));

    // Again: every station.
    doubleClick(QStringLiteral("N0LATE"));
    QCOMPARE(barRows().size(), qsizetype(240));
    QCOMPARE(chart->title(), title);

    // Another station, then "All stations".
    doubleClick(QStringLiteral("VK2DAY"));
    QCOMPARE(barRows().size(), qsizetype(144));
    stations->findChild<QPushButton *>(QStringLiteral("allStations"))->click();
    QCOMPARE(barRows().size(), qsizetype(240));
}

void TestStationsWindow::windowAnswersWhileMerging()
{
    // Tens of thousands of transmissions heard by three stations: the merge takes a while, and a timer of the
    // window's thread goes on ticking meanwhile.
    Scenario large;
    large.segments = { { T0, 1.00001, 0, 40'000 } };
    large.stations = m_scenario.stations;
    large.everyStationHearsAll = true;
    const Generated g = generate(large);
    const QString path = m_dir->filePath(QStringLiteral("large.csv"));
    QVERIFY(TestFrames::writeFile(path, threeStationExport(g, large)));
    const QString small = m_dir->filePath(QStringLiteral("small.csv"));
    QVERIFY(TestFrames::writeFile(small, threeStationExport(m_generated, m_scenario)));

    MainWindow &w = window();
    w.findChild<QAction *>(QStringLiteral("MnuMergeStations"))->setChecked(true);
    int ticksWhileMerging = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, [&] {
        if (statusText() == QStringLiteral("Merging copies from several stations…"))
            ++ticksWhileMerging;
    });
    ticker.start(0);
    QVERIFY(w.openFiles({ path }));
    // The load is in, the merge runs: the window says so, offers no new load, and refuses one.
    QCOMPARE(statusText(), QStringLiteral("Merging copies from several stations…"));
    QCOMPARE(w.session().telemetry().store.recordCount(), 120'000);
    QVERIFY(!w.findChild<QAction *>(QStringLiteral("MnuOpenKISSFile"))->isEnabled());
    QVERIFY(!w.openFiles({ small }));
    QTRY_VERIFY_WITH_TIMEOUT(!w.session().isLoading(), 60000);
    QVERIFY2(ticksWhileMerging > 0, "the window's thread stood still during the merge");
    QCOMPARE(w.session().telemetry().store.recordCount(), 40'000);
    QCOMPARE(statusText(), QStringLiteral("copies merged: 120000 copies into 40000 records"));
    QVERIFY(w.findChild<QAction *>(QStringLiteral("MnuOpenKISSFile"))->isEnabled());
    // Closing while a merge runs waits for it: nothing reads a store that is gone.
    QVERIFY(w.openFiles({ path }));
    QVERIFY(w.session().isLoading());
    m_window.reset();
}

QTEST_MAIN(TestStationsWindow)
#include "tst_stationswindow.moc"
