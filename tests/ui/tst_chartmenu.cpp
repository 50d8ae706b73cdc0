// The chart menu: time axis with gaps between passes, added and removed channels on two value axes,
// statistics of the visible range, and saved images; all through the menu, its dialogs and the plot.

#include "core/channelcatalogue.h"
#include "core/receptiontime.h"
#include "tests/support/channelframes.h"
#include "ui/channelchart.h"
#include "ui/chartplot.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QImage>
#include <QInputDialog>
#include <QMenu>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

namespace {

const qint64 Start = parseReceptionTime(u"2026-12-12 10:00:00");

QString stampAt(qint64 ms)
{
    return receptionTimeSecondsText(ms) + QStringLiteral(".000 UTC");
}

/** Two passes of ten records 10 s apart, two hours apart, and a record without a time between them.
 *  Channel 0 (C) and 1 (C) and 4 (V) hold values that differ in every record. */
void fillPasses(Telemetry &t)
{
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < 10; ++i) {
            const int n = t.store.recordCount() + 1;
            const auto raw = static_cast<std::uint32_t>(2000 + 37 * n);
            ChannelFrames::addRecord(t, stampAt(Start + pass * 7'200'000 + i * 10'000), static_cast<std::uint32_t>(n),
                { { 0, raw }, { 1, raw + 5 }, { 4, raw + 9 }, { 10, raw + 11 } });
        }
        if (pass == 0)
            ChannelFrames::addRecord(t, QString(), 999, { { 0, 2500 } });
    }
}

/** Opens the chart menu with a right click on the plot (a context menu event, as the platform sends). */
QMenu *openMenu(ChannelChart &chart)
{
    QWidget *plot = chart.plot();
    const QPoint pos = plot->rect().center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, pos, plot->mapToGlobal(pos));
    QApplication::sendEvent(plot, &event);
    auto *menu = chart.findChild<QMenu *>(QStringLiteral("chartMenu"));
    return menu && menu->isVisible() ? menu : nullptr;
}

QAction *menuAction(ChannelChart &chart, const char *name)
{
    QMenu *menu = openMenu(chart);
    if (!menu)
        return nullptr;
    for (QAction *action : menu->actions()) {
        if (action->objectName() == QLatin1StringView(name))
            return action;
    }
    return nullptr;
}

/** The dialog a menu entry opened (they open at once, without blocking). */
template <typename Dialog> Dialog *openDialog(ChannelChart &chart, const char *name)
{
    auto *dialog = chart.findChild<Dialog *>(QLatin1StringView(name));
    return dialog && dialog->isVisible() ? dialog : nullptr;
}

void showChart(ChannelChart &chart)
{
    chart.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chart));
}

} // namespace

class TestChartMenu final : public QObject
{
    Q_OBJECT

private slots:
    void timeAxisShowsGapBetweenPasses();
    void timeAxisBarsAndBackToRows();
    void addAndRemoveChannels();
    void liveFrameKeepsAddedChannels();
    void statisticsOfVisibleRows();
    void saveImage_data();
    void saveImage();
    void saveImageThroughDialog();
    void saveImageReplacesPlantedLink();
};

void TestChartMenu::timeAxisShowsGapBetweenPasses()
{
    Telemetry t;
    fillPasses(t);
    ChannelChart chart(t.store);
    showChart(chart);
    chart.findChild<QCheckBox *>(QStringLiteral("Check1"))->setChecked(false); // lines
    chart.drawChannelChart(0);

    QAction *time = menuAction(chart, "timeAxisAction");
    QVERIFY(time);
    QCOMPARE(time->text(), QStringLiteral("Time axis"));
    QVERIFY(!time->isChecked());
    time->trigger();
    QVERIFY(chart.timeAxisAction()->isChecked());
    QVERIFY(menuAction(chart, "timeAxisAction")->isChecked());

    auto ticker = chart.plot()->xAxis->ticker().dynamicCast<QCPAxisTickerDateTime>();
    QVERIFY(ticker);
    QCOMPARE(ticker->dateTimeSpec(), Qt::UTC);
    chart.plot()->replot();

    // The view spans both passes in seconds since 1970; the labels are UTC times of day.
    const double first = Start / 1000.0;
    const double last = first + 7200 + 90;
    QVERIFY(chart.plot()->xAxis->range().lower <= first && chart.plot()->xAxis->range().upper >= last);
    QVERIFY(chart.plot()->xAxis->range().upper - chart.plot()->xAxis->range().lower < 7290 * 1.1);
    const QVector<QString> labels = chart.plot()->xAxis->tickVectorLabels();
    QVERIFY(!labels.isEmpty());
    QVERIFY2(labels.first().endsWith(QStringLiteral("2026-12-12")), qPrintable(labels.first()));

    // Twenty points at their times; the record without a time is not drawn; the line breaks in the gap.
    int finite = 0;
    bool brokenInGap = false;
    for (const QCPGraphData &d : *chart.plot()->graph(0)->data()) {
        if (std::isnan(d.value)) {
            brokenInGap = brokenInGap || (d.key > first + 90 && d.key < first + 7200);
            continue;
        }
        ++finite;
        QVERIFY2(d.key <= first + 90 || d.key >= first + 7200, "a point inside the gap");
    }
    QCOMPARE(finite, 20);
    QVERIFY(brokenInGap);

    // The points carry the values of their rows: the first point of the second pass is record 12.
    const auto data = chart.plot()->graph(0)->data();
    const auto second = data->findBegin(first + 7200, false);
    QCOMPARE(second->key, first + 7200);
    QCOMPARE(second->value, t.store.value(12, 0));

    // A gap wider than the two passes apart joins them.
    chart.setPassGap(3 * 3'600'000);
    for (const QCPGraphData &d : *chart.plot()->graph(0)->data())
        QVERIFY(!std::isnan(d.value));
}

void TestChartMenu::timeAxisBarsAndBackToRows()
{
    Telemetry t;
    fillPasses(t);
    ChannelChart chart(t.store);
    showChart(chart);
    chart.drawChannelChart(0); // bars
    chart.setTimeAxis(true);
    chart.plot()->replot();
    const double first = Start / 1000.0;
    int count = 0;
    QCPBars *bars = nullptr;
    for (int i = 0; i < chart.plot()->plottableCount() && !bars; ++i)
        bars = qobject_cast<QCPBars *>(chart.plot()->plottable(i));
    QVERIFY(bars && bars->visible());
    for (const QCPBarsData &d : *bars->data()) {
        ++count;
        QVERIFY(d.key <= first + 90 || d.key >= first + 7200);
    }
    QCOMPARE(count, 20);

    // Double-click shows everything; zooming cannot go past the times there are.
    chart.plot()->xAxis->setRange(first - 1e6, first + 1e7);
    QVERIFY(
        chart.plot()->xAxis->range().lower >= first - 100 && chart.plot()->xAxis->range().upper <= first + 7290 + 100);

    chart.setTimeAxis(false);
    QVERIFY(!chart.plot()->xAxis->ticker().dynamicCast<QCPAxisTickerDateTime>());
    QCOMPARE(chart.plot()->xAxis->range().lower, 0.5);
    QCOMPARE(chart.plot()->xAxis->range().upper, 21.5);
}

void TestChartMenu::addAndRemoveChannels()
{
    Telemetry t;
    fillPasses(t);
    ChannelChart chart(t.store);
    showChart(chart);
    chart.drawChannelChart(0); // Battery #1 Temp (C)

    QAction *add = menuAction(chart, "addChannelAction");
    QVERIFY(add && add->isEnabled());
    add->trigger();
    auto *dialog = openDialog<QInputDialog>(chart, "addChannelDialog");
    QVERIFY(dialog);
    dialog->setTextValue(QStringLiteral("Battery Voltage"));
    dialog->accept();

    QCOMPARE(chart.model().seriesCount(), 2);
    QCOMPARE(chart.seriesName(2), QStringLiteral("Battery Voltage"));
    QCOMPARE(chart.model().seriesChannel(2), 4);
    QVERIFY(chart.onSecondAxis(2)); // volts beside degrees
    QVERIFY(chart.plot()->yAxis2->visible());
    QCOMPARE(chart.plot()->yAxis2->label(), QStringLiteral("V"));
    for (int row = 1; row <= t.store.recordCount(); ++row)
        QCOMPARE(chart.model().value(row, 2), t.store.value(row, 4));
    QVERIFY(chart.model().series(1).color != chart.model().series(0).color);

    QVERIFY(chart.addChannel(1)); // also degrees: the first axis
    QVERIFY(!chart.onSecondAxis(3));
    QSignalSpy refused(&chart, &ChannelChart::refused);
    QVERIFY(!chart.addChannel(1)); // shown already
    QCOMPARE(refused.size(), 1);
    QVERIFY(refused.last().at(0).toString().contains(QStringLiteral("already")));
    QVERIFY(chart.addChannel(10)); // milliamperes: a third axis of their own
    QCPAxis *third = chart.plot()->axisRect()->axis(QCPAxis::atRight, 1);
    QVERIFY(third && third->visible());
    QCOMPARE(third->label(), QStringLiteral("mA"));
    QCOMPARE(chart.plot()->yAxis2->label(), QStringLiteral("V"));
    QCOMPARE(chart.plot()->yAxis->label(), QStringLiteral("C"));
    const double current = chart.model().value(1, 4);
    QVERIFY(third->range().contains(current) && !chart.plot()->yAxis2->range().contains(current));

    // A fourth unit is refused, and the message says why.
    QVERIFY(!chart.addChannel(45)); // SS6 X+ in mV
    QCOMPARE(refused.count(), 2);
    const QString why = refused.last().first().toString();
    QVERIFY2(why.contains(QStringLiteral("mV")) && why.contains(QStringLiteral("3 units"))
            && why.contains(QStringLiteral("C, V, mA")),
        qPrintable(why));
    QCOMPARE(chart.model().seriesCount(), 4);

    QVERIFY(chart.addChannel(11));
    QVERIFY(chart.addChannel(12));
    QCOMPARE(chart.model().seriesCount(), ChannelChart::MaxSeries);
    QVERIFY(!chart.addChannel(13));
    QVERIFY(!menuAction(chart, "addChannelAction")->isEnabled());
    QList<QColor> colors;
    for (int s = 1; s <= 6; ++s)
        colors << chart.model().series(s - 1).color;
    for (int s = 1; s <= 6; ++s)
        QCOMPARE(colors.count(colors[s - 1]), 1);

    // Removing series 2 (the volts) through the menu; the others move up in order with their colours,
    // and the milliamperes take the second axis.
    auto *remove = menuAction(chart, "removeChannelAction")->menu();
    emit remove->aboutToShow();
    QVERIFY(remove && remove->isEnabled());
    QCOMPARE(remove->actions().size(), 5);
    QCOMPARE(remove->actions().first()->text(), QStringLiteral("Battery Voltage"));
    remove->actions().first()->trigger();
    QCOMPARE(chart.model().seriesCount(), 5);
    QCOMPARE(chart.model().seriesChannel(2), 1);
    QCOMPARE(chart.model().seriesChannel(3), 10);
    for (int s = 2; s <= 5; ++s)
        QCOMPARE(chart.model().series(s - 1).color, colors[s]);
    QCOMPARE(chart.plot()->yAxis2->label(), QStringLiteral("mA"));
    QVERIFY(!third->visible());
    for (int row = 1; row <= t.store.recordCount(); ++row)
        QCOMPARE(chart.model().value(row, 3), t.store.value(row, 10));
    for (int s = 5; s >= 2; --s)
        QVERIFY(chart.removeSeries(s));
    QVERIFY(!chart.removeSeries(1));
    QCOMPARE(chart.model().seriesCount(), 1);
    QVERIFY(!chart.plot()->yAxis2->visible());
    QVERIFY(!menuAction(chart, "removeChannelAction")->isEnabled());
}

void TestChartMenu::liveFrameKeepsAddedChannels()
{
    Telemetry t;
    fillPasses(t);
    ChannelChart chart(t.store);
    showChart(chart);
    chart.drawChannelChart(0);
    QVERIFY(chart.addChannel(4));
    const int row = ChannelFrames::addRecord(t, stampAt(Start + 7'300'000), 77, { { 0, 3000 }, { 4, 3100 } });
    chart.chooseChart(0, false); // what a frame source does after a live frame
    QCOMPARE(chart.model().rowCount(), row);
    QCOMPARE(chart.model().seriesCount(), 2);
    QCOMPARE(chart.model().value(row, 1), t.store.value(row, 0));
    QCOMPARE(chart.model().value(row, 2), t.store.value(row, 4));

    // A click on another channel draws that channel alone.
    chart.chooseChart(1, false);
    QCOMPARE(chart.model().seriesCount(), 1);
}

void TestChartMenu::statisticsOfVisibleRows()
{
    Telemetry t;
    fillPasses(t);
    ChannelChart chart(t.store);
    showChart(chart);
    chart.drawChannelChart(0);
    QVERIFY(chart.addChannel(4));
    chart.showRows(3, 6);
    QVERIFY(chart.statisticsText().isEmpty());

    QAction *statistics = menuAction(chart, "statisticsAction");
    QVERIFY(statistics);
    QCOMPARE(statistics->text(), QStringLiteral("Statistics of what is shown"));
    statistics->trigger();
    QVERIFY(chart.statisticsAction()->isChecked());
    chart.plot()->replot();

    const QLocale here = chart.locale();
    const auto expected = [&](int channel) {
        double low = 1e300, high = -1e300, sum = 0;
        for (int row = 3; row <= 6; ++row) {
            const double v = t.store.value(row, channel);
            low = std::min(low, v);
            high = std::max(high, v);
            sum += v;
        }
        // The record view's format: one decimal, no grouping.
        return QStringLiteral("%1: n 4  min %2  max %3  mean %4")
            .arg(ChannelCatalogue::caption(channel), ChannelCatalogue::valueText(channel, low, here),
                ChannelCatalogue::valueText(channel, high, here), ChannelCatalogue::valueText(channel, sum / 4, here));
    };
    QCOMPARE(chart.statisticsText(), QStringLiteral("Rows 3 to 6\n") + expected(0) + u'\n' + expected(4));

    // In a strip of its own under the plot area, clear of the data and of the hover readout.
    const QRectF strip = chart.statisticsRect();
    const QRect area = chart.plot()->axisRect()->outerRect();
    QVERIFY(!strip.isEmpty());
    QVERIFY(strip.top() >= area.bottom() - 1);
    QVERIFY(chart.plot()->rect().contains(strip.toRect()));
    const QRect inner = chart.plot()->axisRect()->rect();
    for (const double x : { 0.05, 0.5, 0.95 }) {
        const QPoint at(inner.left() + static_cast<int>(inner.width() * x), inner.bottom() - 5);
        QMouseEvent move(QEvent::MouseMove, QPointF(at), chart.plot()->mapToGlobal(QPointF(at)), Qt::NoButton,
            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(chart.plot(), &move);
        QVERIFY(!chart.readoutText().isEmpty());
        QVERIFY(!chart.readoutRect().intersects(strip));
    }
    // The saved image holds the strip: its pixels there are not all background.
    const QImage image = chart.plot()->toPixmap().toImage();
    QSet<QRgb> colours;
    for (int x = static_cast<int>(strip.left()); x < static_cast<int>(strip.right()); ++x)
        colours.insert(image.pixel(x, static_cast<int>(strip.center().y())));
    QVERIFY(colours.size() > 1);

    // On the time axis the same view by time: the first pass only, the record without a time left
    // out with a note that says so, and the times it covers in UTC.
    chart.setTimeAxis(true);
    chart.showRows(1, 11);
    chart.plot()->replot();
    const QStringList lines = chart.statisticsText().split(u'\n');
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines[0], QStringLiteral("2026-12-12 10:00:00 to 10:01:30 UTC (1 min 30 s)"));
    QVERIFY2(lines[1].contains(QStringLiteral(": n 10  ")), qPrintable(lines[1]));
    QCOMPARE(lines[3], QStringLiteral("1 record without a time is left out"));

    menuAction(chart, "statisticsAction")->trigger();
    chart.plot()->replot();
    QVERIFY(chart.statisticsText().isEmpty());
}

void TestChartMenu::saveImage_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("start"); // first bytes of a good file, empty for a refused name
    QTest::newRow("png") << "chart.png" << QByteArray("\x89PNG");
    QTest::newRow("pdf") << "chart.PDF" << QByteArray("%PDF");
    if (ChannelChart::svgAvailable())
        QTest::newRow("svg") << "chart.svg" << QByteArray("<?xml");
    QTest::newRow("other format") << "chart.gif" << QByteArray();
    QTest::newRow("no folder") << "missing/chart.png" << QByteArray();
}

void TestChartMenu::saveImage()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, start);
    Telemetry t;
    fillPasses(t);
    ChannelChart chart(t.store);
    showChart(chart);
    chart.drawChannelChart(0);
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    QSignalSpy saved(&chart, &ChannelChart::imageSaved);
    const QString error = chart.saveImage(path);
    if (start.isEmpty()) {
        QVERIFY(!error.isEmpty());
        QVERIFY(error.startsWith(path));
        QVERIFY(!QFile::exists(path));
        QCOMPARE(saved.count(), 0);
        return;
    }
    QCOMPARE(error, QString());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.read(start.size()) == start);
    QCOMPARE(saved.count(), 1);
    if (name.endsWith(u".png")) {
        QCOMPARE(QImage(path).size(), chart.plot()->size());
        // Byte for byte the file QCustomPlot's own PNG writer makes of the chart.
        const QString own = dir.filePath(QStringLiteral("own.png"));
        QVERIFY(chart.plot()->savePng(own, chart.plot()->width(), chart.plot()->height()));
        QFile ownFile(own);
        QVERIFY(ownFile.open(QIODevice::ReadOnly));
        QVERIFY(file.seek(0));
        QVERIFY(file.readAll() == ownFile.readAll());
    }
    if (name.endsWith(u".svg"))
        QVERIFY(file.readAll().contains("Battery #1 Temp"));
}

void TestChartMenu::saveImageThroughDialog()
{
    Telemetry t;
    fillPasses(t);
    ChannelChart chart(t.store);
    showChart(chart);
    chart.drawChannelChart(0);
    QTemporaryDir dir;
    QSignalSpy saved(&chart, &ChannelChart::imageSaved);

    menuAction(chart, "saveImageAction")->trigger();
    auto *dialog = openDialog<QFileDialog>(chart, "saveImageDialog");
    QVERIFY(dialog);
    QVERIFY(dialog->nameFilters().contains(QStringLiteral("PDF document (*.pdf)")));
    dialog->selectNameFilter(QStringLiteral("PDF document (*.pdf)"));
    dialog->setDirectory(dir.path());
    dialog->selectFile(dir.filePath(QStringLiteral("pass")));
    static_cast<QDialog *>(dialog)->accept();
    QCOMPARE(saved.count(), 1);
    QCOMPARE(saved.first().first().toString(), dir.filePath(QStringLiteral("pass.pdf")));
    QVERIFY(QFileInfo(dir.filePath(QStringLiteral("pass.pdf"))).size() > 0);
}

// A symbolic link planted under the image's name is replaced by the image, never written through.
void TestChartMenu::saveImageReplacesPlantedLink()
{
    Telemetry t;
    fillPasses(t);
    ChannelChart chart(t.store);
    showChart(chart);
    chart.drawChannelChart(0);
    QTemporaryDir dir;
    const QString victim = dir.filePath(QStringLiteral("victim.txt"));
    const QByteArray kept = "not an image\n";
    QStringList names { QStringLiteral("chart.png"), QStringLiteral("chart.pdf") };
    if (ChannelChart::svgAvailable())
        names << QStringLiteral("chart.svg");
    for (const QString &name : names) {
        QFile victimFile(victim);
        QVERIFY(victimFile.open(QIODevice::WriteOnly | QIODevice::Truncate));
        victimFile.write(kept);
        victimFile.close();
        const QString path = dir.filePath(name);
        QVERIFY(QFile::link(victim, path));

        QCOMPARE(chart.saveImage(path), QString());
        QVERIFY2(!QFileInfo(path).isSymLink(), qPrintable(name));
        QVERIFY(QFileInfo(path).size() > 0);
        QVERIFY(victimFile.open(QIODevice::ReadOnly));
        QCOMPARE(victimFile.readAll(), kept);
    }
}

QTEST_MAIN(TestChartMenu)
#include "tst_chartmenu.moc"
