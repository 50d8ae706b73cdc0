// The chart as a viewer of several traces: bars side by side on the time axis, "B" keeping the
// picture, the record marker, time labels that tell ticks apart, compressed gaps between passes, the
// add-channel list, whole legend names and the view state kept for the next start.

#include "core/channelcatalogue.h"
#include "core/receptiontime.h"
#include "tests/support/channelframes.h"
#include "ui/channelchart.h"
#include "ui/chartplot.h"

#include <QCheckBox>
#include <QInputDialog>
#include <QMenu>
#include <QMessageBox>
#include <QSignalSpy>
#include <QtTest>

#include <cmath>

namespace {

const qint64 Evening = parseReceptionTime(u"2026-12-12 17:00:00");

QString stampAt(qint64 ms)
{
    return receptionTimeSecondsText(ms) + QStringLiteral(".000 UTC");
}

struct Pass {
    qint64 startMs;
    int minutes;
};

/** Four passes of 2, 10, 5 and 3 minutes over 14 hours, a record every 5 s, and one record without a
 *  time after the first pass. Channels 0..2 (a group, C), 4 (V), 10 (mA) and 14 (no unit) differ in
 *  every record. */
const Pass Passes[] = { { Evening, 2 }, { Evening + 4 * 3'600'000LL, 10 }, { Evening + 9 * 3'600'000LL, 5 },
    { Evening + 14 * 3'600'000LL, 3 } };

void fillEvening(Telemetry &t)
{
    bool untimed = false;
    for (const Pass &pass : Passes) {
        for (int i = 0; i < pass.minutes * 12; ++i) {
            const auto raw = static_cast<std::uint32_t>(1000 + (t.store.recordCount() * 37) % 2000);
            ChannelFrames::addRecord(t, stampAt(pass.startMs + i * 5000LL), 1,
                { { 0, raw }, { 1, raw + 300 }, { 2, raw + 600 }, { 4, raw }, { 10, raw }, { 14, raw } });
        }
        if (!untimed)
            ChannelFrames::addRecord(t, QString(), 1, { { 0, 2000 } });
        untimed = true;
    }
}

void showChart(ChannelChart &chart)
{
    chart.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chart));
}

QCPBars *barsOf(const ChannelChart &chart, int series)
{
    int found = 0;
    for (int i = 0; i < chart.plot()->plottableCount(); ++i) {
        if (auto *bars = qobject_cast<QCPBars *>(chart.plot()->plottable(i)); bars && ++found == series)
            return bars;
    }
    return nullptr;
}

QCPGraph *graphOf(const ChannelChart &chart, int series)
{
    return chart.plot()->graph(series - 1);
}

/** The key spans of the bars drawn for a series, in pixels. */
QList<std::pair<double, double>> barSpans(const ChannelChart &chart, int series)
{
    QList<std::pair<double, double>> spans;
    QCPBars *bars = barsOf(chart, series);
    QCPAxis *x = chart.plot()->xAxis;
    for (const QCPBarsData &d : *bars->data()) {
        const double left = x->coordToPixel(d.key - bars->width() / 2);
        const double right = x->coordToPixel(d.key + bars->width() / 2);
        spans.append({ left, right });
    }
    return spans;
}

QCPItemStraightLine *marker(const ChannelChart &chart)
{
    for (int i = 0; i < chart.plot()->itemCount(); ++i) {
        if (chart.plot()->item(i)->objectName() == QStringLiteral("recordMarker"))
            return qobject_cast<QCPItemStraightLine *>(chart.plot()->item(i));
    }
    return nullptr;
}

void moveMouse(ChannelChart &chart, QPoint at)
{
    QMouseEvent move(QEvent::MouseMove, QPointF(at), chart.plot()->mapToGlobal(QPointF(at)), Qt::NoButton, Qt::NoButton,
        Qt::NoModifier);
    QApplication::sendEvent(chart.plot(), &move);
}

} // namespace

class TestChartViewer final : public QObject
{
    Q_OBJECT

private slots:
    void timeAxisBarsSideBySide_data();
    void timeAxisBarsSideBySide();
    void barsCheckKeepsThePicture();
    void recordMarkerFollowsTheRecord();
    void timeLabelsDifferAtEveryZoom_data();
    void timeLabelsDifferAtEveryZoom();
    void compressedGapsGivePassesRoom();
    void addChannelListsVisibleChannelsNotDrawn();
    void legendShowsWholeNames();
    void viewStateForTheNextStart();
};

void TestChartViewer::timeAxisBarsSideBySide_data()
{
    QTest::addColumn<bool>("zoomed"); // one pass (a bar per record) or all (reduced per pixel column)
    QTest::newRow("all, reduced") << false;
    QTest::newRow("one pass, every record") << true;
}

// Every series of a group keeps bars of its own on the time axis: no bar of one series covers any of
// another, and each series has bars in every pass shown.
void TestChartViewer::timeAxisBarsSideBySide()
{
    QFETCH(bool, zoomed);
    Telemetry t;
    fillEvening(t);
    ChannelChart chart(t.store);
    showChart(chart);
    chart.drawGroupChart(0, 1, 2);
    QVERIFY(chart.addChannel(4));
    chart.setTimeAxis(true);
    if (zoomed)
        chart.showRows(1, 24); // the first pass: 24 records
    chart.plot()->replot();

    QList<QList<std::pair<double, double>>> spans;
    for (int s = 1; s <= 4; ++s) {
        QVERIFY(barsOf(chart, s)->visible());
        spans << barSpans(chart, s);
        QVERIFY2(!spans.last().isEmpty(), qPrintable(chart.seriesName(s)));
        if (zoomed)
            QCOMPARE(spans.last().size(), 24);
    }
    for (int a = 0; a < 4; ++a) {
        for (int b = a + 1; b < 4; ++b) {
            for (const auto &[left, right] : spans[a]) {
                for (const auto &[otherLeft, otherRight] : spans[b])
                    QVERIFY(std::min(right, otherRight) - std::max(left, otherLeft) < 0.01);
            }
        }
    }
    if (zoomed) {
        // Each record's bars stand left to right in series order, all within the record's place.
        for (int i = 0; i < 24; ++i) {
            for (int s = 1; s < 4; ++s)
                QVERIFY(spans[s][i].first >= spans[s - 1][i].second - 0.01);
        }
    }
}

// "B" switches bars and lines and keeps every trace, the zoom and the axis mode.
void TestChartViewer::barsCheckKeepsThePicture()
{
    Telemetry t;
    fillEvening(t);
    ChannelChart chart(t.store);
    showChart(chart);
    connect(&chart, &ChannelChart::restyleRequested, &chart, [&chart] { chart.restyleChart(0); });
    chart.drawGroupChart(0, 1, 2);
    QVERIFY(chart.addChannel(10));
    chart.setTimeAxis(true);
    chart.showRows(30, 60);
    const double from = chart.plot()->xAxis->range().lower;
    const double to = chart.plot()->xAxis->range().upper;
    const QString title = chart.title();
    QList<QColor> colours;
    for (int s = 1; s <= 4; ++s)
        colours << chart.model().series(s - 1).color;

    auto *check = chart.findChild<QCheckBox *>(QStringLiteral("Check1"));
    for (const ChannelChart::ChartType type : { ChannelChart::ChartType::Lines, ChannelChart::ChartType::Bars }) {
        QTest::mouseClick(check, Qt::LeftButton);
        chart.plot()->replot();
        QCOMPARE(chart.model().chartType(), type);
        QCOMPARE(chart.model().seriesCount(), 4);
        QCOMPARE(chart.model().seriesChannel(4), 10);
        QVERIFY(chart.onSecondAxis(4));
        QVERIFY(chart.timeAxisAction()->isChecked());
        QCOMPARE(chart.plot()->xAxis->range().lower, from);
        QCOMPARE(chart.plot()->xAxis->range().upper, to);
        QCOMPARE(chart.title(), title);
        for (int s = 1; s <= 4; ++s) {
            QCOMPARE(chart.model().series(s - 1).color, colours[s - 1]);
            const bool lines = type == ChannelChart::ChartType::Lines;
            QVERIFY(lines ? !graphOf(chart, s)->data()->isEmpty() : !barsOf(chart, s)->data()->isEmpty());
        }
    }

    // A group on the time axis without added channels stays a group too.
    chart.removeSeries(4);
    QTest::mouseClick(check, Qt::LeftButton);
    QCOMPARE(chart.model().seriesCount(), 3);
}

void TestChartViewer::recordMarkerFollowsTheRecord()
{
    Telemetry t;
    fillEvening(t);
    ChannelChart chart(t.store);
    showChart(chart);
    chart.drawChannelChart(0);
    QCPItemStraightLine *line = marker(chart);
    QVERIFY(line);
    QVERIFY(!line->visible());

    chart.setRecordMarker(5);
    QVERIFY(line->visible());
    QCOMPARE(line->point1->key(), 5.0);
    QCOMPARE(line->point2->key(), 5.0);
    QCOMPARE(line->pen().width(), 1);
    // Moving it redraws its own layer only: the plot shows the line where a whole redraw puts it, and
    // no longer where it was.
    const QImage atFive = chart.plot()->grab().toImage();
    chart.setRecordMarker(7);
    QCOMPARE(line->point1->key(), 7.0);
    const QImage atSeven = chart.plot()->grab().toImage();
    QVERIFY(atSeven != atFive);
    chart.plot()->replot();
    QCOMPARE(chart.plot()->grab().toImage(), atSeven);

    // On the time axis the line stands at the record's time; a record without one has no line.
    chart.setTimeAxis(true);
    QCOMPARE(line->point1->key(), (Evening + 6 * 5000) / 1000.0);
    chart.setRecordMarker(25); // the record without a time
    QVERIFY(!line->visible());
    chart.setRecordMarker(26);
    QVERIFY(line->visible());
    QCOMPARE(line->point1->key(), Passes[1].startMs / 1000.0);
    chart.setRecordMarker(0);
    QVERIFY(!line->visible());
    chart.setRecordMarker(t.store.recordCount() + 1);
    QVERIFY(!line->visible());
}

void TestChartViewer::timeLabelsDifferAtEveryZoom_data()
{
    QTest::addColumn<double>("seconds"); // width of the view
    for (const double seconds : { 4.0, 7.0, 12.0, 45.0, 600.0, 7200.0, 50000.0 })
        QTest::addRow("%g s", seconds) << seconds;
}

void TestChartViewer::timeLabelsDifferAtEveryZoom()
{
    QFETCH(double, seconds);
    Telemetry t;
    fillEvening(t);
    ChannelChart chart(t.store);
    showChart(chart);
    chart.drawChannelChart(0);
    chart.setTimeAxis(true);
    const double start = Passes[1].startMs / 1000.0 + 61.3;
    chart.plot()->xAxis->setRange(start, start + seconds);
    chart.plot()->replot();
    QVERIFY(std::abs(chart.plot()->xAxis->range().upper - chart.plot()->xAxis->range().lower - seconds) < 1e-6);

    const QVector<QString> labels = chart.plot()->xAxis->tickVectorLabels();
    QVERIFY2(labels.size() >= 2, qPrintable(QString::number(labels.size())));
    for (qsizetype i = 1; i < labels.size(); ++i)
        QVERIFY2(labels[i] != labels[i - 1], qPrintable(labels[i]));
    QVERIFY(chart.plot()->xAxis->label().contains(QStringLiteral("UTC")));

    // The readout names UTC too.
    const QRect area = chart.plot()->axisRect()->rect();
    const double key = chart.plot()->xAxis->coordToPixel(Passes[1].startMs / 1000.0 + 65);
    moveMouse(chart, QPoint(static_cast<int>(key), area.center().y()));
    QVERIFY2(chart.readoutText().contains(QStringLiteral(" UTC")), qPrintable(chart.readoutText()));
}

// Compressed, the time axis gives each pass room for its own duration and marks each gap with a
// break and its length; times, readout and marker still tell the real time.
void TestChartViewer::compressedGapsGivePassesRoom()
{
    Telemetry t;
    fillEvening(t);
    ChannelChart chart(t.store);
    showChart(chart);
    chart.findChild<QCheckBox *>(QStringLiteral("Check1"))->setChecked(false); // lines
    chart.drawChannelChart(0);
    QVERIFY(!chart.compressGapsAction()->isEnabled());
    chart.timeAxisAction()->trigger();
    QVERIFY(chart.compressGapsAction()->isEnabled());
    chart.compressGapsAction()->trigger();
    QVERIFY(chart.model().compressGaps());
    chart.plot()->replot();

    // The view spans the passes' own time plus small breaks, far less than the 14 hours.
    const double passesSeconds = (2 + 10 + 5 + 3) * 60;
    const double shown = chart.plot()->xAxis->range().upper - chart.plot()->xAxis->range().lower;
    QVERIFY2(shown > passesSeconds && shown < passesSeconds * 1.4, qPrintable(QString::number(shown)));

    // Each pass keeps its duration on the axis: the 10-minute pass is 5 times as wide as the 2-minute one.
    const auto keysOfRows = [&chart](int first, int last) {
        double low = 1e300, high = -1e300;
        chart.showRows(first, last);
        chart.plot()->replot();
        for (const QCPGraphData &d : *chart.plot()->graph(0)->data()) {
            if (!std::isnan(d.value) && d.key >= chart.plot()->xAxis->range().lower
                && d.key <= chart.plot()->xAxis->range().upper) {
                low = std::min(low, d.key);
                high = std::max(high, d.key);
            }
        }
        return high - low;
    };
    QCOMPARE(keysOfRows(1, 24), 23 * 5.0); // first pass: records 1..24
    QCOMPARE(keysOfRows(26, 145), 119 * 5.0); // second pass: records 26..145 (after the untimed one)

    // One mark per gap with its length; the line breaks in every gap.
    chart.showAllRows();
    chart.plot()->replot();
    const QStringList marks = chart.gapMarks();
    QCOMPARE(marks.size(), 3);
    QCOMPARE(marks[0], QStringLiteral("gap 3 h 58 min")); // 17:01:55 to 21:00:00
    QCOMPARE(marks[1], QStringLiteral("gap 4 h 50 min"));
    int breaks = 0;
    for (const QCPGraphData &d : *chart.plot()->graph(0)->data())
        breaks += std::isnan(d.value) ? 1 : 0;
    QCOMPARE(breaks, 3);

    // Tick labels and readout still give real times: the second pass starts at 21:00:00.
    chart.showRows(26, 145);
    chart.plot()->replot();
    const QVector<QString> labels = chart.plot()->xAxis->tickVectorLabels();
    QVERIFY(!labels.isEmpty());
    for (const QString &label : labels)
        QVERIFY2(label.startsWith(QStringLiteral("21:")), qPrintable(label));
    chart.setRecordMarker(26);
    const double markerKey = marker(chart)->point1->key();
    moveMouse(chart,
        QPoint(static_cast<int>(chart.plot()->xAxis->coordToPixel(markerKey)), chart.plot()->axisRect()->center().y()));
    QVERIFY2(
        chart.readoutText().contains(QStringLiteral("2026-12-12 21:00:00.000 UTC")), qPrintable(chart.readoutText()));

    // Back to plain time: no marks, the whole evening again.
    chart.setCompressGaps(false);
    chart.plot()->replot();
    QVERIFY(chart.gapMarks().isEmpty());
    QVERIFY(chart.plot()->xAxis->range().upper - chart.plot()->xAxis->range().lower > 14 * 3600);
}

void TestChartViewer::addChannelListsVisibleChannelsNotDrawn()
{
    Telemetry t;
    fillEvening(t);
    ChannelChart chart(t.store);
    showChart(chart);
    chart.drawChannelChart(0);
    QVERIFY(chart.addChannel(4));
    QVERIFY(chart.addChannel(10));

    chart.addChannelAction()->trigger();
    auto *dialog = chart.findChild<QInputDialog *>(QStringLiteral("addChannelDialog"));
    QVERIFY(dialog && dialog->isVisible());
    QCOMPARE(dialog->windowModality(), Qt::NonModal); // the window stays usable
    const QStringList items = dialog->comboBoxItems();
    for (const char *absent :
        { "Reserved", "Option1", "PV Temp SP Z-", "Battery #1 Temp", "Battery Voltage", "PSU Ip5V" })
        QVERIFY2(!items.contains(QLatin1StringView(absent)), absent);
    for (const char *present : { "Battery #2 Temp", "PDU IVBUS", "MTS_VBUS" })
        QVERIFY2(items.contains(QLatin1StringView(present)), present);

    // A fourth unit chosen there is refused with a message naming why; the chart stays as it was.
    dialog->setTextValue(QStringLiteral("SS6 X+"));
    dialog->accept();
    auto *refusal = chart.findChild<QMessageBox *>(QStringLiteral("addChannelRefusal"));
    QVERIFY(refusal && refusal->isVisible());
    QVERIFY2(refusal->text().contains(QStringLiteral("mV")), qPrintable(refusal->text()));
    QCOMPARE(chart.model().seriesCount(), 3);
}

// Six long names: every one whole, in the window and in the image saved from it.
void TestChartViewer::legendShowsWholeNames()
{
    Telemetry t;
    fillEvening(t);
    ChannelChart chart(t.store);
    showChart(chart);
    chart.drawGroupChart(15, 17, 19); // PV Temp SP X+, Y+, Z+
    for (int channel : { 0, 44, 43 }) // Battery #1 Temp, BATT Temp INT, BATT Temp EXT
        QVERIFY(chart.addChannel(channel));
    chart.plot()->replot();
    QCOMPARE(chart.plot()->legend->itemCount() >= 6, true);
    QVERIFY(chart.legendShowsWholeNames());
    QVERIFY(chart.plot()->legend->wrap() < 6); // in more than one row
    // The image is drawn with the same layout at the plot's size.
    const QPixmap image = chart.plot()->toPixmap(chart.plot()->width(), chart.plot()->height());
    QVERIFY(!image.isNull());
    QVERIFY(chart.legendShowsWholeNames());

    // The Part's charts keep a single legend row.
    chart.drawGroupChart(0, 1, 2);
    chart.plot()->replot();
    QCOMPARE(chart.plot()->legend->wrap(), 3);
    QVERIFY(chart.legendShowsWholeNames());
}

void TestChartViewer::viewStateForTheNextStart()
{
    Telemetry t;
    fillEvening(t);
    ChannelChart chart(t.store);
    showChart(chart);
    QSignalSpy changed(&chart, &ChannelChart::viewStateChanged);

    // Restored before any chart: the axis mode at once, the channels with the first chart drawn.
    ChannelChart::ViewState restored;
    restored.timeAxis = true;
    restored.compressGaps = true;
    restored.addedChannels = { 4, 10, 4, 99 }; // a repeat and an unknown channel are dropped
    chart.setViewState(restored);
    QVERIFY(chart.timeAxisAction()->isChecked());
    QVERIFY(chart.model().compressGaps());
    QVERIFY(chart.timeAxisAction()->isChecked());
    QCOMPARE(chart.viewState().addedChannels, QList<int>({ 4, 10 }));
    QVERIFY(changed.count() >= 1);

    chart.drawChannelChart(0);
    QCOMPARE(chart.model().seriesCount(), 3);
    QCOMPARE(chart.model().seriesChannel(2), 4);
    QCOMPARE(chart.model().seriesChannel(3), 10);
    QVERIFY(chart.viewState() == (ChannelChart::ViewState { true, true, { 4, 10 } }));

    // Only once: the next chart chosen is drawn alone, and the state says so.
    chart.drawChannelChart(1);
    QCOMPARE(chart.model().seriesCount(), 1);
    QVERIFY(chart.viewState().addedChannels.isEmpty());

    changed.clear();
    QVERIFY(chart.addChannel(4));
    QCOMPARE(changed.count(), 1);
    chart.timeAxisAction()->trigger();
    QCOMPARE(changed.count(), 2);
    QVERIFY(chart.viewState() == (ChannelChart::ViewState { false, true, { 4 } }));

    // The menu bar gets the very actions of the plot's menu, in its order.
    const QList<QAction *> actions = chart.menuActions();
    QCOMPARE(actions.first(), chart.timeAxisAction());
    QVERIFY(actions.contains(chart.resetZoomAction()));
    QVERIFY(actions.contains(chart.removeChannelAction()));
    chart.setTimeAxis(true);
    const double from = chart.plot()->xAxis->range().lower;
    const double to = chart.plot()->xAxis->range().upper;
    chart.showRows(3, 8);
    QVERIFY(chart.plot()->xAxis->range().upper - chart.plot()->xAxis->range().lower < 60);
    chart.resetZoomAction()->trigger();
    QCOMPARE(chart.plot()->xAxis->range().lower, from);
    QCOMPARE(chart.plot()->xAxis->range().upper, to);
}

QTEST_MAIN(TestChartViewer)
#include "tst_chartviewer.moc"
