// The channel chart: titles, groups, label spacing, restyling, empty stores, live appends and the mouse.

#include "core/channelcatalogue.h"
#include "core/recordstore.h"
#include "tests/support/channelframes.h"
#include "tests/ui/valuecolumn.h"
#include "ui/channelchart.h"
#include "ui/chartplot.h"
#include "ui/chartreduction.h"

#include <QCheckBox>
#include <QDateTime>
#include <QRandomGenerator>
#include <QtTest>

#include <cmath>
#include <initializer_list>
#include <utility>

using ChartType = ChannelChart::ChartType;

namespace {

/** Decodes a record with the given channel raw values; every other field is raw 0. */
int addRecord(
    Telemetry &t, const QString &receivedAt, std::uint32_t missionClock = 1, ChannelFrames::RawValues raws = {})
{
    // Forwards to the shared frame helper and returns its result. The default mission clock of 1
    // matters: restyleLabels shows that a record with mission clock 0 is labelled by its row
    // number rather than its time.
    return ChannelFrames::addRecord(t, receivedAt, missionClock, raws);
}

/** Reception time of the n-th generated record: one a minute from 2024-03-01 00:00 UTC. */
QString stamp(int n)
{
    // Row n is received n minutes after midnight UTC. The seconds count is built in 64 bits before
    // addSecs, and the result is formatted to milliseconds with a " UTC" suffix, so stamp(2) ends
    // in "00:02:00.000 UTC".
    const QDateTime t(QDate(2024, 3, 1), QTime(0, 0), Qt::UTC);
    // Several checks compare labels against slices of this text: mid(11, 8) is the time of day,
    // such as "00:03:00", and left(10) is the date part.
    return t.addSecs(60LL * n).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")) + QStringLiteral(" UTC");
}

/**
 * Appends `count` records. The word of channel c in record n holds a raw value of 240..4095 that no
 * other channel of the record and no other of the first 3856 records has, so every cell is telling;
 * flags are set in every other record. Read expected values with store.value(n, c).
 */
void fill(Telemetry &t, int count)
{
    // Each pass builds and decodes one whole frame, so the store grows by exactly one record per
    // iteration.
    for (int i = 0; i < count; ++i) {
        // Numbering continues from what the store already holds. A second fill after addRecord
        // calls therefore keeps row n paired with stamp(n), and restyleLabels relies on this.
        const int index = t.store.recordCount() + 1;
        // The mission clock 100 + index is never 0, so filled rows are labelled with their
        // reception time and not their row number.
        QByteArray frame = ChannelFrames::frame(static_cast<std::uint32_t>(100 + index));
        // Channels from 61 upwards get 0 or 1, alternating by parity. For channel 61 in row 12,
        // (12 + 61) % 2 is 1, and readoutUnderMouse reads that back as True.
        for (int c = 0; c < ChannelCount; ++c)
            ChannelFrames::setRaw(frame, c, c >= 61 ? (index + c) % 2 : 240 + (index * 61 + c * 7) % 3856);
        // With index 1, channel 0 gets 240 + (61 + 0) % 3856 = 301 and channel 1 gets 240 + 68 =
        // 308. Each value is a distinct raw word, decoded under the stamp of its row.
        decodeFrame(t, frame, stamp(index));
    }
}

// Series are numbered from 1 and QCustomPlot graphs from 0. This assumes the chart creates one
// graph per series in series order, before any other graph.
QCPGraph *graph(const ChannelChart &chart, int series)
{
    // Graphs and bars coexist in the plot; which of them is visible shows the current chart type.
    return chart.plot()->graph(series - 1);
}

// Finds the series-th QCPBars among all plottables, counting only bars so that interleaved graphs
// do not shift the numbering.
QCPBars *bars(const ChannelChart &chart, int series)
{
    // Counts up from 1 as bars are met, so the pre-increment comparison matches series directly.
    int found = 0;
    for (int i = 0; i < chart.plot()->plottableCount(); ++i) {
        if (auto *b = qobject_cast<QCPBars *>(chart.plot()->plottable(i)); b && ++found == series)
            return b;
    }
    // Reached when the plot holds fewer bars than the requested series.
    return nullptr;
}

// Collects the names of plottable legend items in legend order. Any other kind of legend item is
// skipped, so the list holds series names only.
QStringList legendNames(const ChannelChart &chart)
{
    QStringList names;
    for (int i = 0; i < chart.plot()->legend->itemCount(); ++i) {
        if (auto *item = qobject_cast<QCPPlottableLegendItem *>(chart.plot()->legend->item(i)))
            names << item->plottable()->name();
    }
    return names;
}

// Reads the bar heights in the container's order, which QCPDataContainer keeps sorted by key, that
// is, by row.
QVector<double> barValues(const ChannelChart &chart, int series)
{
    QVector<double> values;
    for (const QCPBarsData &d : *bars(chart, series)->data())
        values << d.value;
    return values;
}

// Maps a row to a pixel: x comes from the row axis rounded to the nearest pixel, and y is the
// middle of the axis rect, so the point lies inside the plotting area.
QPoint pointAtRow(const ChannelChart &chart, double row)
{
    const QCustomPlot *plot = chart.plot();
    return QPoint(qRound(plot->xAxis->coordToPixel(row)), plot->axisRect()->center().y());
}

// Mouse and wheel events only reach a laid-out, visible plot. QVERIFY inside this helper returns
// only from the helper on failure, but the failure is still recorded.
void showChart(ChannelChart &chart)
{
    chart.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chart));
}

// An angle delta of 120 is one notch of a standard wheel; the tests use +120 to zoom in and -120
// to zoom out.
void wheel(QWidget *widget, QPoint pos, int delta)
{
    QWheelEvent event(pos, widget->mapToGlobal(pos), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
        Qt::NoScrollPhase, false);
    // sendEvent delivers the event synchronously, so the axis range has changed by the time the
    // call returns.
    QApplication::sendEvent(widget, &event);
}

} // namespace

// QtTest runs each private slot as a test function. A slot ending in _data supplies the rows for
// the slot of the same name, which reads them with QFETCH.
class TestChannelChart final : public QObject
{
    Q_OBJECT

private slots:
    void frameAndControls();
    void titlesAndSeries_data();
    void titlesAndSeries();
    void singleChart();
    void groupChart();
    void groupKeyOnChannelWithoutGroup();
    void labelSpacing_data();
    void labelSpacing();
    void restyleTwice();
    void restyleLabels_data();
    void restyleLabels();
    void restyleOverGroupChart();
    void emptyStore();
    void liveAppendMatchesFullRedraw_data();
    void liveAppendMatchesFullRedraw();
    void refilledStoreIsRedrawnWhole();
    void barsAtManyRows();
    void drawnPointsAreThoseOfTheValues_data();
    void drawnPointsAreThoseOfTheValues();
    void reducedLineKeepsShapeAndBreaks_data();
    void reducedLineKeepsShapeAndBreaks();
    void zoomPanAndDoubleClick();
    void readoutUnderMouse();
};

// Pins the widget's object names, geometry, fonts and initial state, since the other tests find
// the plot and the "B" box by these names.
void TestChannelChart::frameAndControls()
{
    Telemetry t;
    RecordStore &store = t.store;
    ChannelChart chart(store);
    QCOMPARE(chart.objectName(), QStringLiteral("Frame1"));
    QCOMPARE(chart.size(), QSize(721, 329));
    QVERIFY(chart.title().isEmpty());
    QVERIFY(chart.font().bold());
    QCOMPARE(chart.font().pointSizeF(), 9.75);

    // The plot is looked up by object name, so renaming it breaks every findChild lookup in this
    // file.
    auto *plot = chart.findChild<QCustomPlot *>(QStringLiteral("MSChart1"));
    QVERIFY(plot);
    QCOMPARE(plot->geometry(), QRect(8, 16, 705, 305));
    // The tooltip tells how to zoom, pan and reset.
    for (const char *word : { "graphical value", "Wheel: zoom", "pan", "Double-click: reset the zoom" })
        QVERIFY2(plot->toolTip().contains(QLatin1StringView(word)), word);

    // "B" is the box that chooses bars over lines; it starts ticked, so a fresh chart draws bars.
    auto *check = chart.findChild<QCheckBox *>(QStringLiteral("Check1"));
    QVERIFY(check);
    QCOMPARE(check->text(), QStringLiteral("B"));
    QCOMPARE(check->geometry(), QRect(680, 304, 25, 17));
    QVERIFY(check->isChecked());
    QVERIFY(!check->font().bold());
    QCOMPARE(chart.legendPlacement(), Qt::AlignBottom);
}

// Each row gives the channel asked for, whether the group key was used, the expected title and the
// expected series names in order.
void TestChannelChart::titlesAndSeries_data()
{
    QTest::addColumn<int>("channel");
    QTest::addColumn<bool>("group");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("names");

    // The title keeps the unit in parentheses, while the series name drops it.
    QTest::newRow("unit in parentheses") << 0 << false << "Battery #1 Temp (C)" << QStringList { "Battery #1 Temp" };
    QTest::newRow("no unit, no parentheses") << 30 << false << "Magn #1 X" << QStringList { "Magn #1 X" };
    QTest::newRow("hidden channel 59") << 59 << false << "Option1" << QStringList { "Option1" };
    // Channel 37 belongs to a three-member group, and a group chart is titled after the group's
    // first member.
    QTest::newRow("group chart titled by its first channel")
        << 37 << true << "Magn #3 X" << QStringList { "Magn #3 X", "Magn #3 Y", "Magn #3 Z" };
    // Asking by channel 49 still yields the whole group, with the title of its first member, SS6
    // X+.
    QTest::newRow("group asked for by its last member")
        << 49 << true << "SS6 X+ (mV)" << QStringList { "SS6 X+", "SS6 Y+", "SS6 Z+" };
    // Without the group key only the channel itself is drawn, even though it belongs to a group.
    QTest::newRow("group member without the group key") << 37 << false << "Magn #3 Y" << QStringList { "Magn #3 Y" };
}

void TestChannelChart::titlesAndSeries()
{
    QFETCH(int, channel);
    QFETCH(bool, group);
    QFETCH(QString, title);
    QFETCH(QStringList, names);

    Telemetry t;
    RecordStore &store = t.store;
    // Three filled rows give the chart data to draw, since chooseChart on an empty store leaves
    // the chart blank.
    fill(t, 3);
    ChannelChart chart(store);
    chart.chooseChart(channel, group);

    QCOMPARE(chart.title(), title);
    QCOMPARE(chart.model().seriesCount(), names.size());
    for (int s = 1; s <= names.size(); ++s)
        QCOMPARE(chart.seriesName(s), names[s - 1]);
    QCOMPARE(legendNames(chart), names);
    QCOMPARE(chart.legendPlacement(), Qt::AlignBottom);
}

void TestChannelChart::singleChart()
{
    Telemetry t;
    RecordStore &store = t.store;
    // The expected values come from the same conversion the decoder applies to the raw words, not
    // from literals.
    const double low = FrameLayout::batteryTemp(2513); // -3.03
    const double high = FrameLayout::batteryTemp(1271); // 21.47
    addRecord(t, QStringLiteral("2024-05-06 12:34:56.789 UTC"), 1, { { 0, 2513 } });
    // Gives a row with an empty reception time and a temperature word that converts to no value,
    // both edge cases for labels and values.
    addRecord(t, QString(), 1, { { 0, 100 } }); // no reception time; a temperature without a value reads 0
    // A truncated stamp shows that the label is cut from the text rather than parsed as a time.
    addRecord(t, QStringLiteral("2024-05-06 03:4"), 1, { { 0, 1271 } }); // cut short
    ChannelChart chart(store);
    chart.drawChannelChart(0);

    QCOMPARE(chart.model().rowCount(), 3);
    QCOMPARE(chart.model().seriesCount(), 1);
    QCOMPARE(chart.model().value(1, 1), low);
    QCOMPARE(chart.model().value(2, 1), 0.0);
    QCOMPARE(chart.model().value(3, 1), high);
    // The label is the text after the date: mid(11, 8) of the full stamp gives "12:34:56".
    QCOMPARE(chart.model().rowLabel(1), QStringLiteral("12:34:56"));
    QCOMPARE(chart.model().rowLabel(2), QString());
    // Applied to the truncated stamp, the same cut keeps just "03:4" instead of rejecting it.
    QCOMPARE(chart.model().rowLabel(3), QStringLiteral("03:4"));
    // Three rows need no thinning of axis labels, so the step is 0; labelSpacing_data gives the
    // thresholds.
    QCOMPARE(chart.model().labelStep(), 0);

    // "B" ticked: bars with a thin outline; the value axis holds the bars and 0.
    QCOMPARE(chart.model().chartType(), ChartType::Bars);
    // Bars are given series width 1, while lines get 30 or 40.
    QCOMPARE(chart.model().series(0).width, 1);
    QVERIFY(bars(chart, 1)->visible());
    QVERIFY(!graph(chart, 1)->visible());
    QCOMPARE(barValues(chart, 1), (QVector<double> { low, 0.0, high }));
    const QCPRange valueRange = chart.plot()->yAxis->range();
    // The value axis must hold both extremes and 0, because bars are drawn from a zero baseline.
    QVERIFY(std::isfinite(valueRange.lower) && std::isfinite(valueRange.upper));
    QVERIFY(valueRange.contains(low) && valueRange.contains(high) && valueRange.contains(0));

    // "B" not ticked: lines of width 30, drawn a few pixels wide.
    chart.findChild<QCheckBox *>(QStringLiteral("Check1"))->setChecked(false);
    chart.drawChannelChart(0);
    QCOMPARE(chart.model().chartType(), ChartType::Lines);
    QCOMPARE(chart.model().series(0).width, 30);
    QVERIFY(graph(chart, 1)->visible());
    QVERIFY(!bars(chart, 1)->visible());
    QCOMPARE(graph(chart, 1)->data()->size(), 3);
    // Series width 30 is drawn as pen width 3, and restyleTwice shows 40 drawn as 4.
    QCOMPARE(graph(chart, 1)->pen().width(), 3);
    QCOMPARE(legendNames(chart), QStringList { "Battery #1 Temp" });
}

void TestChannelChart::groupChart()
{
    Telemetry t;
    RecordStore &store = t.store;
    fill(t, 5);
    ChannelChart chart(store);
    auto *check = chart.findChild<QCheckBox *>(QStringLiteral("Check1"));

    // The last single chart was lines of width 30; ticking "B" alone does not reach the group chart.
    check->setChecked(false);
    chart.chooseChart(5, false);
    check->setChecked(true);
    // Channel 18's group is 16, 18 and 20, so the title comes from channel 16.
    chart.chooseChart(18, true);

    QCOMPARE(chart.title(), QStringLiteral("PV Temp SP X- (C)"));
    QCOMPARE(chart.model().rowCount(), 5);
    QCOMPARE(chart.model().seriesCount(), 3);
    // The group chart keeps the type and width of the last single chart, not the current state of
    // the box.
    QCOMPARE(chart.model().chartType(), ChartType::Lines);
    QCOMPARE(chart.model().series(0).width, 30);
    const std::array<int, 3> channels = { 16, 18, 20 };
    // The three fixed series colours, in member order.
    const std::array<QColor, 3> colors = { QColor(70, 130, 180), QColor(34, 139, 34), QColor(176, 48, 96) };
    for (int s = 1; s <= 3; ++s) {
        QCOMPARE(chart.seriesName(s), ChannelCatalogue::caption(channels[s - 1]));
        QCOMPARE(chart.model().series(s - 1).color, colors[s - 1]);
        QCOMPARE(graph(chart, s)->pen().color(), colors[s - 1]);
        QVERIFY(graph(chart, s)->visible());
        for (int r = 1; r <= 5; ++r)
            QCOMPARE(chart.model().value(r, s), s == 3 ? 0.0 : store.value(r, channels[s - 1])); // 20 has no field
    }
    // Row 2 of the filled store carries stamp(2), hence 00:02:00.
    QCOMPARE(chart.model().rowLabel(2), QStringLiteral("00:02:00"));

    // A frame source's selection afterwards draws the single chart; series 1 keeps the group's colour.
    chart.chooseChart(18, false);
    QCOMPARE(chart.model().seriesCount(), 1);
    QCOMPARE(chart.title(), QStringLiteral("PV Temp SP Y- (C)"));
    QCOMPARE(chart.model().chartType(), ChartType::Bars);
    QCOMPARE(chart.model().series(0).color, colors[0]);
    QCOMPARE(bars(chart, 1)->brush().color(), colors[0]);
    // After a three-series chart, the second series must be hidden in both its graph and its bar
    // form.
    QVERIFY(!graph(chart, 2)->visible() && !bars(chart, 2)->visible());
}

void TestChannelChart::groupKeyOnChannelWithoutGroup()
{
    Telemetry t;
    RecordStore &store = t.store;
    fill(t, 4);
    ChannelChart chart(store);

    // Channel 4 has no group, and with no earlier chart the group key draws nothing at all.
    chart.chooseChart(4, true); // nothing drawn yet: stays blank
    QVERIFY(chart.title().isEmpty());
    QCOMPARE(chart.model().rowCount(), 0);

    chart.chooseChart(0, false);
    addRecord(t, stamp(5));
    // The store now holds five rows, yet the chart keeps the earlier single chart of channel 0
    // with its four rows. The group key on a channel without a group does not redraw.
    chart.chooseChart(4, true);
    QCOMPARE(chart.title(), QStringLiteral("Battery #1 Temp (C)"));
    QCOMPARE(chart.model().rowCount(), 4);
    QCOMPARE(chart.model().value(4, 1), store.value(4, 0));
}

// Each row names the operation, the number of filled rows and the expected label step, with 0
// meaning no thinning.
void TestChannelChart::labelSpacing_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("step");

    // Single charts keep every label up to 100 rows, then step by about rows / 50: 10000 rows give
    // 200. The halves go to the even step, so 125 rows give 2 and 175 give 4.
    const QList<std::pair<int, int>> single
        = { { 1, 0 }, { 100, 0 }, { 101, 2 }, { 125, 2 }, { 126, 3 }, { 175, 4 }, { 10000, 200 } };
    for (const auto &[rows, step] : single)
        QTest::addRow("channel %d", rows) << "channel" << rows << step;
    // Group and restyled charts thin from 41 rows at about rows / 40, again with halves to the
    // even step: 100 rows give 2 and 140 give 4.
    const QList<std::pair<int, int>> group = { { 40, 0 }, { 41, 1 }, { 60, 2 }, { 100, 2 }, { 140, 4 } };
    for (const auto &[rows, step] : group) {
        QTest::addRow("group %d", rows) << "group" << rows << step;
        QTest::addRow("restyle %d", rows) << "restyle" << rows << step;
    }
}

void TestChannelChart::labelSpacing()
{
    QFETCH(QString, operation);
    QFETCH(int, rows);
    QFETCH(int, step);

    Telemetry t;
    RecordStore &store = t.store;
    // Filled rows all carry stamps, so every tick label checked below is non-empty.
    fill(t, rows);
    ChannelChart chart(store);
    if (operation == QLatin1String("channel"))
        chart.drawChannelChart(7);
    else if (operation == QLatin1String("group"))
        chart.drawGroupChart(0, 1, 2);
    else
        chart.restyleChart(7);
    QCOMPARE(chart.model().labelStep(), step);

    // The axis as drawn: ticks on whole rows, every step-th row from row 1, labelled from the store.
    const QVector<double> ticks = chart.plot()->xAxis->tickVector();
    const QVector<QString> labels = chart.plot()->xAxis->tickVectorLabels();
    QVERIFY(!ticks.isEmpty());
    QCOMPARE(labels.size(), ticks.size());
    // A step of 0 fixes no spacing; the loop below still requires whole-row ticks within 1..rows.
    if (step > 0) {
        QCOMPARE(ticks.first(), 1.0);
        // With 175 rows and step 4, the ticks sit at 1, 5, ... 173, which is (174 / 4) + 1 = 44
        // ticks.
        QCOMPARE(ticks.size(), (rows - 1) / step + 1);
        QCOMPARE(ticks[1] - ticks[0], double(step));
    }
    for (int i = 0; i < ticks.size(); ++i) {
        const int row = int(ticks[i]);
        QCOMPARE(ticks[i], double(row));
        QVERIFY(row >= 1 && row <= rows);
        // Tick labels must match the model's row labels, so the axis ticker and the model agree on
        // each row's text.
        QCOMPARE(labels[i], chart.model().rowLabel(row));
        QVERIFY(!labels[i].isEmpty());
    }
}

void TestChannelChart::restyleTwice()
{
    Telemetry t;
    RecordStore &store = t.store;
    fill(t, 10);
    ChannelChart chart(store);
    showChart(chart);
    // Wires the chart's restyle signal the way a host would, so clicks on "B" restyle channel 5.
    connect(&chart, &ChannelChart::restyleRequested, &chart, [&chart] { chart.restyleChart(5); });
    auto *check = chart.findChild<QCheckBox *>(QStringLiteral("Check1"));
    // Set before the first chart so that chart is drawn as lines.
    check->setChecked(false);
    chart.drawChannelChart(5);
    QCOMPARE(chart.model().chartType(), ChartType::Lines);
    QCOMPARE(chart.model().series(0).width, 30);

    // A real click, not setChecked, so the box emits through the widget and the restyle runs by
    // way of restyleRequested.
    QTest::mouseClick(check, Qt::LeftButton);
    QVERIFY(check->isChecked());
    QCOMPARE(chart.model().chartType(), ChartType::Bars);
    QCOMPARE(chart.model().series(0).width, 1);
    QVERIFY(bars(chart, 1)->visible());
    QCOMPARE(barValues(chart, 1).size(), 10);

    QTest::mouseClick(check, Qt::LeftButton);
    QVERIFY(!check->isChecked());
    QCOMPARE(chart.model().chartType(), ChartType::Lines);
    // A restyle to lines uses width 40, against 30 for a chart drawn by a click.
    QCOMPARE(chart.model().series(0).width, 40);
    QCOMPARE(graph(chart, 1)->pen().width(), 4); // a little thicker than the click's 3
    QCOMPARE(chart.title(), QStringLiteral("PSU Temp (V)"));
    QCOMPARE(chart.model().rowCount(), 10);
    // Restyling redraws from the store, so the last row still holds channel 5's stored value.
    QCOMPARE(chart.model().value(10, 1), store.value(10, 5));
}

void TestChannelChart::restyleLabels_data()
{
    QTest::addColumn<int>("records");
    QTest::addColumn<QString>("label");

    // Up to 200 records a restyled chart labels rows by time of day; above that it labels them by
    // date.
    QTest::newRow("200 records: time of day") << 200 << "00:03:00";
    QTest::newRow("250 records: date") << 250 << "2024-03-01";
}

void TestChannelChart::restyleLabels()
{
    QFETCH(int, records);
    QFETCH(QString, label);

    Telemetry t;
    RecordStore &store = t.store;
    // Rows 1 to 6 come from fill, row 7 is added with mission clock 0, and the second fill
    // continues at row 8 with stamp(8). This works because fill numbers its rows from the store's
    // count.
    fill(t, 6);
    addRecord(t, stamp(7), 0);
    fill(t, records - 7);
    ChannelChart chart(store);

    chart.restyleChart(2);
    QCOMPARE(chart.model().rowLabel(3), label);
    // A mission clock of 0 makes the restyled label fall back to the row number.
    QCOMPARE(chart.model().rowLabel(7), QStringLiteral("7")); // mission clock 0: the row number
    // The last row's label is the time slice of its stamp for 200 rows and the date slice for 250.
    QCOMPARE(chart.model().rowLabel(records), records <= 200 ? stamp(records).mid(11, 8) : stamp(records).left(10));

    chart.drawChannelChart(2); // a click's chart labels the same record with its time
    QCOMPARE(chart.model().rowLabel(7), QStringLiteral("00:07:00"));
    QCOMPARE(chart.model().rowLabel(3), QStringLiteral("00:03:00"));
}

void TestChannelChart::restyleOverGroupChart()
{
    Telemetry t;
    RecordStore &store = t.store;
    fill(t, 6);
    ChannelChart chart(store);
    // Channel 0's group chart draws channels 0, 1 and 2, as readoutUnderMouse shows.
    chart.chooseChart(0, true);
    chart.findChild<QCheckBox *>(QStringLiteral("Check1"))->setChecked(false);
    // Restyling channel 1 replaces the three-series group with that channel alone, drawn as lines
    // of width 40.
    chart.restyleChart(1);

    // The restyled chart is the selected channel's alone, and its legend names that channel.
    QCOMPARE(chart.title(), QStringLiteral("Battery #2 Temp (C)"));
    QCOMPARE(chart.model().seriesCount(), 1);
    QCOMPARE(chart.model().chartType(), ChartType::Lines);
    QCOMPARE(chart.model().series(0).width, 40);
    for (int r = 1; r <= 6; ++r)
        QCOMPARE(chart.model().value(r, 1), store.value(r, 1));
    // The second series keeps no values from the group chart: it reads as NaN.
    QVERIFY(std::isnan(chart.model().value(1, 2)));
    QCOMPARE(chart.seriesName(1), QStringLiteral("Battery #2 Temp"));
    QCOMPARE(legendNames(chart), QStringList { "Battery #2 Temp" });

    // Rows added since are drawn too.
    addRecord(t, stamp(7), 1, { { 1, 1000 } });
    chart.restyleChart(1);
    QCOMPARE(chart.model().rowCount(), 7);
    QCOMPARE(chart.model().value(7, 1), FrameLayout::batteryTemp(1000));
    QCOMPARE(legendNames(chart), QStringList { "Battery #2 Temp" });
}

void TestChannelChart::emptyStore()
{
    Telemetry t;
    RecordStore &store = t.store;
    fill(t, 3);
    ChannelChart chart(store);
    auto *check = chart.findChild<QCheckBox *>(QStringLiteral("Check1"));
    chart.drawChannelChart(0);
    // Read before clearing, so the value the chart kept can be compared after the store is gone.
    const double drawn = store.value(3, 0);
    store.clear();

    // The click's chart changes nothing at all; the values it holds stay.
    check->setChecked(false);
    // On an empty store a click's chart leaves title, type, rows and values as they were, even
    // though "B" is now unticked and channel 30 was asked for.
    chart.drawChannelChart(30);
    QCOMPARE(chart.title(), QStringLiteral("Battery #1 Temp (C)"));
    QCOMPARE(chart.model().rowCount(), 3);
    QCOMPARE(chart.model().chartType(), ChartType::Bars);
    QCOMPARE(chart.model().value(3, 1), drawn);
    QCOMPARE(chart.model().rowLabel(1), QString()); // the store the labels came from is gone

    // The group chart sets title, names and colours and has no rows.
    chart.drawGroupChart(30, 31, 32);
    QCOMPARE(chart.title(), QStringLiteral("Magn #1 X"));
    QCOMPARE(chart.model().rowCount(), 0);
    QCOMPARE(chart.model().seriesCount(), 3);
    QCOMPARE(chart.seriesName(3), QStringLiteral("Magn #1 Z"));
    QCOMPARE(chart.model().series(1).color, QColor(34, 139, 34));
    // The type is still Bars although "B" is unticked, because the group chart inherits the type
    // of the last single chart actually drawn.
    QCOMPARE(chart.model().chartType(), ChartType::Bars);
    QVERIFY(bars(chart, 1)->data()->isEmpty());

    // restyleChart sets type, width and title and has no rows.
    chart.restyleChart(4);
    QCOMPARE(chart.title(), QStringLiteral("Battery Voltage (V)"));
    QCOMPARE(chart.model().chartType(), ChartType::Lines);
    QCOMPARE(chart.model().series(0).width, 40);
    QCOMPARE(chart.model().rowCount(), 0);
    QVERIFY(graph(chart, 1)->data()->isEmpty());
    QVERIFY(chart.plot()->xAxis->tickVector().isEmpty());
}

void TestChannelChart::liveAppendMatchesFullRedraw_data()
{
    // Runs the same check once with bars and once with lines.
    QTest::addColumn<bool>("barsTicked");
    QTest::newRow("bars") << true;
    QTest::newRow("lines") << false;
}

void TestChannelChart::liveAppendMatchesFullRedraw()
{
    QFETCH(bool, barsTicked);

    Telemetry t;
    RecordStore &store = t.store;
    // 90 rows before the live appends start, so the appends cross the 100-row point where label
    // thinning begins.
    fill(t, 90);
    ChannelChart live(store);
    live.findChild<QCheckBox *>(QStringLiteral("Check1"))->setChecked(barsTicked);
    // The first chooseChart draws the whole chart; each later one sees one more row than before.
    live.chooseChart(3, false);
    for (int i = 0; i < 40; ++i) { // one frame at a time, crossing the 100-row threshold of the axis
        // Channel 3 gets raw word 3 * i, which it reads back unchanged as its value; the last
        // append, i = 39, gives 117.
        addRecord(t, stamp(91 + i), 1, { { 3, 3u * static_cast<std::uint32_t>(i) } });
        live.chooseChart(3, false);
    }

    // A second chart draws the same 130 rows in one go. Comparing the two shows that appending row
    // by row leaves the same state as a full redraw.
    ChannelChart full(store);
    full.findChild<QCheckBox *>(QStringLiteral("Check1"))->setChecked(barsTicked);
    full.drawChannelChart(3);

    QCOMPARE(live.model().rowCount(), 130);
    QCOMPARE(live.model().labelStep(), full.model().labelStep());
    // 130 rows at about rows / 50 give a label step of 3.
    QCOMPARE(live.model().labelStep(), 3);
    for (int r = 1; r <= 130; ++r) {
        QCOMPARE(live.model().value(r, 1), full.model().value(r, 1));
        QCOMPARE(live.model().rowLabel(r), full.model().rowLabel(r));
    }
    QCOMPARE(live.plot()->xAxis->range().lower, full.plot()->xAxis->range().lower);
    QCOMPARE(live.plot()->xAxis->range().upper, full.plot()->xAxis->range().upper);
    QCOMPARE(live.plot()->yAxis->range(), full.plot()->yAxis->range());
    QCOMPARE(live.plot()->xAxis->tickVectorLabels(), full.plot()->xAxis->tickVectorLabels());
    if (barsTicked) {
        QCOMPARE(barValues(live, 1), barValues(full, 1));
    } else {
        QCOMPARE(graph(live, 1)->data()->size(), 130);
        QCOMPARE((graph(live, 1)->data()->constEnd() - 1)->value, 117.0);
    }

    // A live frame keeps the rows the user has zoomed into; a full view grows with the new row.
    live.plot()->xAxis->setRange(10.5, 50.5);
    addRecord(t, stamp(131), 1, { { 3, 1 } });
    live.chooseChart(3, false);
    QCOMPARE(live.model().rowCount(), 131);
    // A live append leaves the user's window exactly where it was.
    QCOMPARE(live.plot()->xAxis->range().lower, 10.5);
    QCOMPARE(live.plot()->xAxis->range().upper, 50.5);
    full.chooseChart(3, false);
    // The unzoomed chart widens to row 131 plus half a row, matching the row ± 0.5 extent of each
    // row.
    QCOMPARE(full.plot()->xAxis->range().upper, 131.5);
}

void TestChannelChart::refilledStoreIsRedrawnWhole()
{
    Telemetry t;
    RecordStore &store = t.store;
    fill(t, 5);
    ChannelChart chart(store);
    chart.drawChannelChart(3);

    // Emptied and refilled with more records than before: a new chart, not five old rows plus new ones.
    store.clear();
    for (int i = 1; i <= 8; ++i)
        addRecord(
            t, QStringLiteral("2025-01-01 10:00:0%1 UTC").arg(i), 1, { { 3, 4000u + static_cast<std::uint32_t>(i) } });
    chart.drawChannelChart(3);
    QCOMPARE(chart.model().rowCount(), 8);
    for (int r = 1; r <= 8; ++r)
        QCOMPARE(chart.model().value(r, 1), 4000.0 + r);
    QCOMPARE(chart.model().rowLabel(1), QStringLiteral("10:00:01"));
}

void TestChannelChart::barsAtManyRows()
{
    // Far more rows than the plot has pixel columns, so the bars must be reduced before they reach
    // QCustomPlot.
    constexpr int Rows = 100000;
    Telemetry t;
    RecordStore &store = t.store;
    for (int i = 1; i <= Rows; ++i)
        addRecord(t, QString(), 1,
            { { 10, i == 54321 ? 4095u : (i == 7 ? 0u : 100u + static_cast<std::uint32_t>(i % 13)) } });
    ChannelChart chart(store);
    chart.drawChannelChart(10);

    // At most two bars per pixel column reach QCustomPlot, and the extremes are among them.
    const QVector<double> values = barValues(chart, 1);
    // The reduction keeps at most two bars per pixel column and at least one for every two
    // columns.
    QVERIFY(values.size() <= 2 * chart.plot()->axisRect()->width());
    QVERIFY(values.size() >= chart.plot()->axisRect()->width() / 2);
    // The extremes are checked through the same conversion the decoder applies, so a dropped
    // extreme fails here.
    QCOMPARE(*std::max_element(values.begin(), values.end()), FrameLayout::supplyCurrent(4095));
    QCOMPARE(*std::min_element(values.begin(), values.end()), FrameLayout::supplyCurrent(0));

    // Lines keep at most four points per pixel column, the extremes among them.
    chart.findChild<QCheckBox *>(QStringLiteral("Check1"))->setChecked(false);
    // Redrawn as lines, now with up to four points per pixel column.
    chart.drawChannelChart(10);
    QVector<double> points;
    for (const QCPGraphData &d : *graph(chart, 1)->data())
        points << d.value;
    QVERIFY(points.size() <= 4 * chart.plot()->axisRect()->width());
    QCOMPARE(*std::max_element(points.begin(), points.end()), FrameLayout::supplyCurrent(4095));
    QCOMPARE(*std::min_element(points.begin(), points.end()), FrameLayout::supplyCurrent(0));
}

// However the chart keeps and reduces its columns, what reaches QCustomPlot is the reduction of the
// store's values themselves: on rows and on the time axis (with a gap), as bars and as lines, for a
// channel whose values do not follow its raw values (battery temperature) and for a group.
void TestChannelChart::drawnPointsAreThoseOfTheValues_data()
{
    // Each row chooses bars or lines, the row axis or the time axis, and the number of rows.
    QTest::addColumn<bool>("barsChosen");
    QTest::addColumn<bool>("timeAxis");
    QTest::addColumn<int>("rows");
    QTest::newRow("bars") << true << false << 20000;
    QTest::newRow("lines") << false << false << 20000;
    QTest::newRow("bars on the time axis") << true << true << 20000;
    QTest::newRow("lines on the time axis") << false << true << 20000;
    // Over this many rows the series are reduced on two threads: each must still get its own points.
    QTest::newRow("lines, rows for two threads") << false << false << 140000;
    QTest::newRow("bars on the time axis, rows for two threads") << true << true << 140000;
}

void TestChannelChart::drawnPointsAreThoseOfTheValues()
{
    QFETCH(bool, barsChosen);
    QFETCH(bool, timeAxis);
    QFETCH(int, rows);
    const int Rows = rows;
    Telemetry t;
    const RecordStore &store = t.store;
    // A fixed seed keeps the random raw words, and thus every expected point, the same on every
    // run.
    QRandomGenerator rng(11);
    const QDateTime start(QDate(2025, 1, 1), QTime(10, 0), Qt::UTC);
    for (int i = 0; i < Rows; ++i) {
        // For 20000 rows, rows 12001 onwards are received two hours later than the pace of one a
        // second would give, which leaves a gap on the time axis.
        const QDateTime at = start.addSecs(i + (i >= Rows * 3 / 5 ? 7200 : 0)); // two passes
        const auto raw = [&rng] { return rng.bounded(4096u); };
        // Every fourth row of channel 0 gets a raw word under 240, the range where singleChart's
        // raw 100 read as 0. The group channels 45, 47 and 49 get any 12-bit word.
        addRecord(t, at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), 1,
            { { 0, i % 4 == 0 ? rng.bounded(240u) : raw() }, { 45, raw() }, { 47, raw() }, { 49, raw() } });
    }
    ChannelChart chart(store);
    chart.findChild<QCheckBox *>(QStringLiteral("Check1"))->setChecked(barsChosen);
    // Chooses the time axis before any chart is drawn, so both the single chart and the group
    // chart below use it.
    chart.setTimeAxis(timeAxis);

    // Builds the time index the reductions take: 0-based row numbers with their reception times in
    // seconds.
    ChartTimeIndex index;
    for (int row = 1; row <= Rows; ++row) {
        index.rows.push_back(row - 1);
        index.keys.push_back(static_cast<double>(store.receivedMs(row)) / 1000.0);
    }
    const auto check = [&](int series, int channel) {
        std::vector<double> stored(Rows);
        // Reads channel values through the store's own path, as the reference for the column
        // checked below.
        store.channelValues(channel, 1, Rows, stored.data());
        ChannelColumn values;
        if (Rows <= 65536) {
            values = columnOf(stored);
        } else {
            // Past the raw words' range: the channel's own column, its rows checked against the values.
            values = ChannelColumn(channel);
            values.resize(static_cast<std::size_t>(Rows));
            const int channels[] = { channel };
            std::uint16_t *const outs[] = { values.raw() };
            store.channelRaw(channels, 1, Rows, outs);
            for (int row = 0; row < Rows; ++row)
                QCOMPARE(values[static_cast<std::size_t>(row)], stored[static_cast<std::size_t>(row)]);
        }
        // Uses the plot's actual width and visible range, so the expected points come from the
        // same inputs the chart had.
        const int width = chart.plot()->axisRect()->width();
        const QCPRange range = chart.plot()->xAxis->range();
        const int seriesCount = chart.model().seriesCount();
        ChartPoints expected;
        // Bars split the width among the series: each series gets width / seriesCount columns and
        // its own slot, series - 1.
        if (timeAxis && barsChosen)
            expected
                = chartTimeBars(values, index, range.lower, range.upper, width / seriesCount, series - 1, seriesCount);
        else if (timeAxis)
            expected = chartTimeLine(values, index, range.lower, range.upper, width, 20 * 60);
        else if (barsChosen)
            expected = chartBars(values, static_cast<int>(std::max(1.0, std::floor(range.lower))),
                static_cast<int>(std::min<double>(Rows, std::ceil(range.upper))), width / seriesCount, series - 1,
                seriesCount);
        else
            expected = chartLine(values, 1, Rows, width);
        // Confirms the data was large enough to be reduced, so the comparison exercises the
        // reduction and not a plain copy.
        QVERIFY(expected.reduced);
        QVector<double> keys;
        QVector<double> drawn;
        if (barsChosen) {
            for (const QCPBarsData &d : *bars(chart, series)->data())
                keys << d.key, drawn << d.value;
        } else {
            for (const QCPGraphData &d : *graph(chart, series)->data())
                keys << d.key, drawn << d.value;
        }
        QCOMPARE(keys, expected.keys);
        QCOMPARE(drawn.size(), expected.values.size());
        for (qsizetype i = 0; i < drawn.size(); ++i) {
            // NaN never compares equal to itself, so a break point matches only if both sides are
            // NaN.
            if (std::isnan(expected.values[i]) ? !std::isnan(drawn[i]) : drawn[i] != expected.values[i])
                QFAIL(qPrintable(QStringLiteral("series %1, point %2").arg(series).arg(i)));
        }
    };

    // The single chart uses series 1; the group below maps series s to channel 45 + 2(s - 1).
    chart.drawChannelChart(0);
    check(1, 0);
    chart.drawGroupChart(45, 47, 49);
    for (int s = 1; s <= 3; ++s)
        check(s, 45 + 2 * (s - 1));
}

void TestChannelChart::reducedLineKeepsShapeAndBreaks_data()
{
    // gapShare is the chance that a row starts a run of NaN rows, and gapRun is the length of that
    // run.
    QTest::addColumn<double>("gapShare");
    QTest::addColumn<int>("gapRun");
    QTest::newRow("no gaps") << 0.0 << 1;
    QTest::newRow("scattered gaps") << 0.06 << 1;
    // Runs of 400 rows are longer than a 120-row column, so whole columns fall inside a gap.
    QTest::newRow("long gaps over whole columns") << 0.002 << 400;
}

void TestChannelChart::reducedLineKeepsShapeAndBreaks()
{
    QFETCH(double, gapShare);
    QFETCH(int, gapRun);

    constexpr int Rows = 20000;
    constexpr int Columns = 150;
    QRandomGenerator rng(99);
    std::vector<double> values(Rows);
    for (int i = 0; i < Rows; ++i)
        values[std::size_t(i)] = rng.bounded(1000.0) - 500;
    for (int i = 0; i < Rows; ++i) {
        if (rng.generateDouble() < gapShare) {
            // Runs may overlap or be cut off at the last row; the result is only ever more NaN
            // rows.
            for (int j = i; j < std::min(Rows, i + gapRun); ++j)
                values[std::size_t(j)] = std::nan("");
        }
    }
    // Rows are 1-based, while values is 0-based, hence the r - 1 inside the loop.
    auto gapBetween = [&values](int a, int b) { // rows strictly between a and b
        for (int r = a + 1; r < b; ++r) {
            if (std::isnan(values[std::size_t(r - 1)]))
                return true;
        }
        return false;
    };

    // Rows 1001..19000 on screen: the line also reaches one row beyond each end.
    const ChartPoints line = chartLine(columnOf(values), 1001, 19000, Columns);
    QVERIFY(line.reduced);
    // The bound allows four points per column, the two points reaching beyond the range, and up to
    // five more per column when gaps add break points.
    QVERIFY(line.keys.size() <= 4 * Columns + 2 + (gapShare > 0 ? 5 * Columns : 0));
    // The line starts one row before 1001 and ends one row after 19000, so it runs on to the edges
    // of the view.
    QCOMPARE(line.keys.first(), 1000.0);
    QCOMPARE(line.keys.last(), 19001.0);

    // The points are rows of the series in order; between two points the line is broken exactly where
    // the full line is.
    int previousRow = 0;
    int lastNumberRow = 0;
    bool brokenSince = false;
    for (int i = 0; i < line.keys.size(); ++i) {
        const int row = int(line.keys[i]);
        QCOMPARE(line.keys[i], double(row));
        QVERIFY(row > previousRow);
        previousRow = row;
        const double v = values[std::size_t(row - 1)];
        if (std::isnan(line.values[i])) {
            QVERIFY(std::isnan(v));
            QVERIFY(!brokenSince); // one break point is enough
            brokenSince = true;
            continue;
        }
        QCOMPARE(line.values[i], v);
        if (lastNumberRow > 0)
            QCOMPARE(brokenSince, gapBetween(lastNumberRow, row));
        lastNumberRow = row;
        brokenSince = false;
    }

    // Every run keeps its lowest and highest value.
    QSet<int> kept;
    for (double key : line.keys)
        kept.insert(int(key));
    // The 18000 visible rows, 1001 to 19000, are split into 150 columns of 120 rows each,
    // mirroring the reduction's columns.
    const qint64 rows = 18000;
    for (qint64 c = 0; c < Columns; ++c) {
        const int begin = int(1001 + c * rows / Columns);
        const int end = int(1001 + (c + 1) * rows / Columns);
        double low = qInf();
        double high = -qInf();
        for (int r = begin; r < end; ++r) {
            const double v = values[std::size_t(r - 1)];
            if (!std::isnan(v)) {
                low = std::min(low, v);
                high = std::max(high, v);
            }
        }
        // A column of NaN rows only has no extremes to check.
        if (std::isinf(low))
            continue;
        bool lowKept = false;
        bool highKept = false;
        for (int r = begin; r < end; ++r) {
            if (kept.contains(r)) {
                // Compares the kept rows' values, not the line's points, because one run may hold
                // the same extreme in more than one row.
                lowKept |= values[std::size_t(r - 1)] == low;
                highKept |= values[std::size_t(r - 1)] == high;
            }
        }
        QVERIFY(lowKept && highKept);
    }
}

void TestChannelChart::zoomPanAndDoubleClick()
{
    Telemetry t;
    RecordStore &store = t.store;
    fill(t, 1000);
    ChannelChart chart(store);
    showChart(chart);
    chart.drawChannelChart(5);
    QCustomPlot *plot = chart.plot();
    // 1000 rows span 0.5 to 1000.5, half a row beyond each end.
    QCOMPARE(chart.plot()->xAxis->range().lower, 0.5);
    QCOMPARE(chart.plot()->xAxis->range().upper, 1000.5);
    const QCPRange valueRange = plot->yAxis->range();

    // The wheel zooms the row axis around the mouse and the bars are rebuilt for the rows on screen.
    const QPoint at = pointAtRow(chart, 600);
    // Twelve notches in, narrowing the view to fewer than 200 rows.
    for (int i = 0; i < 12; ++i)
        wheel(plot, at, 120);
    QVERIFY(chart.plot()->xAxis->range().upper - chart.plot()->xAxis->range().lower < 200);
    QVERIFY(chart.plot()->xAxis->range().lower < 600 && chart.plot()->xAxis->range().upper > 600);
    // Zooming keeps row 600 under the mouse to within one row.
    QVERIFY(std::abs(plot->xAxis->pixelToCoord(at.x()) - 600) < 1);
    const QVector<double> zoomedBars = barValues(chart, 1);
    QVERIFY(zoomedBars.size() < 200);
    // The bars are rebuilt for the zoomed rows, so row 600's stored value is among them.
    QVERIFY(zoomedBars.contains(store.value(600, 5)));
    QCOMPARE(plot->yAxis->range(), valueRange); // the value axis is not part of the zoom

    // Dragging pans along the rows: to the left shows later rows.
    const double fromBefore = chart.plot()->xAxis->range().lower;
    const double size = chart.plot()->xAxis->range().upper - chart.plot()->xAxis->range().lower;
    QTest::mousePress(plot, Qt::LeftButton, {}, at);
    QTest::mouseMove(plot, at - QPoint(100, 0));
    QTest::mouseRelease(plot, Qt::LeftButton, {}, at - QPoint(100, 0));
    QVERIFY(chart.plot()->xAxis->range().lower > fromBefore);
    QVERIFY(std::abs(chart.plot()->xAxis->range().upper - chart.plot()->xAxis->range().lower - size) < 1e-6);

    // Neither panning nor zooming out leaves the rows.
    for (int i = 0; i < 20; ++i) {
        QTest::mousePress(plot, Qt::LeftButton, {}, at);
        QTest::mouseMove(plot, at + QPoint(300, 0));
        QTest::mouseRelease(plot, Qt::LeftButton, {}, at + QPoint(300, 0));
    }
    QCOMPARE(chart.plot()->xAxis->range().lower, 0.5);
    QVERIFY(std::abs(chart.plot()->xAxis->range().upper - 0.5 - size) < 1e-6);

    // A double-click shows all rows again.
    QTest::mouseDClick(plot, Qt::LeftButton, {}, at);
    // Ends the double-click with the button released, as real input does.
    QTest::mouseRelease(plot, Qt::LeftButton, {}, at); // a double-click ends with the button let go
    QCOMPARE(chart.plot()->xAxis->range().lower, 0.5);
    QCOMPARE(chart.plot()->xAxis->range().upper, 1000.5);
    // The full view is reduced again, with no more than two bars per pixel column.
    QVERIFY(barValues(chart, 1).size() <= 2 * plot->axisRect()->width());
    // Zooming out at the full view cannot widen it beyond the rows.
    for (int i = 0; i < 5; ++i)
        wheel(plot, at, -120);
    QCOMPARE(chart.plot()->xAxis->range().lower, 0.5);
    QCOMPARE(chart.plot()->xAxis->range().upper, 1000.5);
}

void TestChannelChart::readoutUnderMouse()
{
    Telemetry t;
    RecordStore &store = t.store;
    fill(t, 20);
    ChannelChart chart(store);
    showChart(chart);
    QTest::mouseMove(chart.plot(), pointAtRow(chart, 5));
    // With no chart drawn, moving the mouse over the plot gives no readout.
    QVERIFY(chart.readoutText().isEmpty()); // nothing drawn yet

    // Row 12 of channel 61 holds (12 + 61) % 2 = 1, shown as True.
    chart.drawChannelChart(61); // a flag channel: its value text is True/False
    QTest::mouseMove(chart.plot(), pointAtRow(chart, 12));
    // The readout joins the row number, the time of day and the value text, separated by two
    // spaces.
    QCOMPARE(chart.readoutText(), QStringLiteral("#12  00:12:00  True"));

    chart.drawGroupChart(0, 1, 2);
    QTest::mouseMove(chart.plot(), pointAtRow(chart, 3));
    const QLocale locale = chart.locale();
    // Group values are formatted with ChannelCatalogue::valueText in the chart's locale, each
    // after its series name.
    QCOMPARE(chart.readoutText(),
        QStringLiteral("#3  00:03:00  Battery #1 Temp: %1  Battery #2 Temp: %2  Battery #3 Temp: %3")
            .arg(ChannelCatalogue::valueText(0, store.value(3, 0), locale),
                ChannelCatalogue::valueText(1, store.value(3, 1), locale),
                ChannelCatalogue::valueText(2, store.value(3, 2), locale)));

    // Outside the plot area the readout goes away.
    QTest::mouseMove(chart.plot(), QPoint(2, 2));
    QVERIFY(chart.readoutText().isEmpty());

    // The readout never covers the bars of the row it describes: first, middle and last rows, of a
    // single chart and of a group chart, and of a chart of two wide rows.
    const auto clearOfRow = [&chart](int row) {
        QTest::mouseMove(chart.plot(), pointAtRow(chart, row));
        QVERIFY(!chart.readoutText().isEmpty());
        const QRectF readout = chart.readoutRect();
        const double left = chart.plot()->xAxis->coordToPixel(row - 0.5);
        const double right = chart.plot()->xAxis->coordToPixel(row + 0.5);
        QVERIFY2(readout.right() <= left || readout.left() >= right,
            qPrintable(QStringLiteral("row %1 (%2..%3) under the readout %4..%5")
                           .arg(row)
                           .arg(left)
                           .arg(right)
                           .arg(readout.left())
                           .arg(readout.right())));
        QVERIFY(chart.plot()->rect().contains(readout.toRect()));
    };
    // Covers both ends and the middle of the 20 rows.
    for (int row : { 1, 2, 10, 11, 19, 20 })
        clearOfRow(row);
    chart.drawChannelChart(0);
    for (int row : { 1, 10, 11, 20 })
        clearOfRow(row);
    // Hidden so the second chart's window gets the mouse events.
    chart.hide();
    Telemetry few;
    fill(few, 2);
    // Two rows make each row very wide, which leaves little room beside it for the readout.
    ChannelChart wide(few.store);
    showChart(wide);
    wide.drawGroupChart(0, 1, 2);
    // The mouse is set 7 pixels below the centre of row 1, still inside the row.
    QTest::mouseMove(wide.plot(), pointAtRow(wide, 1) + QPoint(0, 7));
    QVERIFY(!wide.readoutText().isEmpty());
    const QRectF readout = wide.readoutRect();
    // The readout must begin right of row 1's right edge at 1.5, on the side away from the row.
    QVERIFY2(readout.left() >= wide.plot()->xAxis->coordToPixel(1.5),
        qPrintable(QStringLiteral("%1 %2").arg(readout.left()).arg(wide.plot()->xAxis->coordToPixel(1.5))));
}

QTEST_MAIN(TestChannelChart)
#include "tst_channelchart.moc"
