// The chart inside the window: clicks on the channel rows, "B", the selections frame sources make, the
// Chart menu with its shortcuts, the record marker, the image dialog and what the window remembers of the chart.

#include "core/framedecoder.h"
#include "tests/support/testframes.h"
#include "ui/channelchart.h"
#include "ui/chartplot.h"
#include "ui/mainwindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <algorithm>
#include <memory>

class TestChartWindow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void clickChartsTheChannel();
    void shiftOrRightClickChartsTheGroup_data();
    void shiftOrRightClickChartsTheGroup();
    void groupClickOnChannelWithoutGroupKeepsTheChart();
    void barsCheckRestylesTheSelectedChannel();
    void restyleAfterGroupChartNamesTheChannelDrawn();
    void loadSelectsChannel15AndLiveFramesExtendTheChart();
    void chartMenuHoldsTheChartsActions();
    void recordMarkerFollowsTheNavigationBar();
    void saveImageDialog();
    void chartViewRememberedForTheNextStart();
    void addedChannelsSurviveNewLoadsAndTheRestartAfter();
    void timeLabelsNeverOverlap_data();
    void timeLabelsNeverOverlap();
    void emptyChartOnTheTimeAxisLooksEmpty();

private:
    QAbstractButton *option(int i)
    {
        return m_window->findChild<QAbstractButton *>(QStringLiteral("Option1_%1").arg(i));
    }
    ChannelChart *chart() { return m_window->findChild<ChannelChart *>(QStringLiteral("Frame1")); }
    /** The row the chart's record marker stands at (on the row axis), 0 while it is hidden. */
    double markerRow()
    {
        QCustomPlot *plot = chart()->plot();
        for (int i = 0; i < plot->itemCount(); ++i) {
            if (plot->item(i)->objectName() == QStringLiteral("recordMarker")) {
                const auto *line = qobject_cast<QCPItemStraightLine *>(plot->item(i));
                return line && line->visible() ? line->point1->key() : 0;
            }
        }
        return -1;
    }
    /** Decodes count frames straight into the window's store (as a load would) with times 00:00:ss. */
    void fill(int count);
    /** A new window over the same folders, as at the next start of the program. */
    void restart();

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<MainWindow> m_window;
};

void TestChartWindow::init()
{
    QLocale::setDefault(QLocale::c());
    m_dir = std::make_unique<QTemporaryDir>();
    // The window's memory is this test's own, never the user's.
    qputenv("XDG_CONFIG_HOME", m_dir->filePath(QStringLiteral("config")).toLocal8Bit());
    restart();
}

void TestChartWindow::restart()
{
    m_window.reset();
    m_window = std::make_unique<MainWindow>(m_dir->path());
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void TestChartWindow::cleanup()
{
    m_window.reset();
}

void TestChartWindow::fill(int count)
{
    for (int i = 0; i < count; ++i) {
        QByteArray frame = TestFrames::frame(i, 9, 1000 + i);
        for (int word = 0; word < 58; ++word)
            TestFrames::setWord(frame, word, static_cast<std::uint32_t>(1800 + 10 * i + word));
        decodeFrame(m_window->session().telemetry(), frame,
            QStringLiteral("2020-09-09 00:00:%1.000 UTC").arg(i % 60, 2, 10, QLatin1Char('0')));
    }
}

void TestChartWindow::clickChartsTheChannel()
{
    fill(5);
    QTest::mouseClick(option(0), Qt::LeftButton);
    QCOMPARE(chart()->title(), QStringLiteral("Battery #1 Temp (C)"));
    QCOMPARE(chart()->model().seriesCount(), 1);
    QCOMPARE(chart()->model().rowCount(), 5);
    QCOMPARE(chart()->model().value(3, 1), m_window->session().telemetry().store.value(3, 0));
    QCOMPARE(chart()->model().rowLabel(3), QStringLiteral("00:00:02"));
}

void TestChartWindow::shiftOrRightClickChartsTheGroup_data()
{
    QTest::addColumn<int>("channel");
    QTest::addColumn<bool>("rightButton");
    QTest::addColumn<QList<int>>("members");
    QTest::addColumn<QString>("title");

    QTest::newRow("shift on 18") << 18 << false << QList<int> { 16, 18, 20 } << QStringLiteral("PV Temp SP X- (C)");
    QTest::newRow("right on 37") << 37 << true << QList<int> { 36, 37, 38 } << QStringLiteral("Magn #3 X");
    QTest::newRow("right on 47") << 47 << true << QList<int> { 45, 47, 49 } << QStringLiteral("SS6 X+ (mV)");
}

void TestChartWindow::shiftOrRightClickChartsTheGroup()
{
    QFETCH(int, channel);
    QFETCH(bool, rightButton);
    QFETCH(QList<int>, members);
    QFETCH(QString, title);

    fill(4);
    QVERIFY(option(channel)->isVisible());
    if (rightButton)
        QTest::mouseClick(option(channel), Qt::RightButton);
    else
        QTest::mouseClick(option(channel), Qt::LeftButton, Qt::ShiftModifier);

    QCOMPARE(m_window->selectedChannel(), channel);
    QCOMPARE(chart()->title(), title);
    QCOMPARE(chart()->model().seriesCount(), 3);
    for (int s = 1; s <= 3; ++s) {
        const int member = members[s - 1];
        QCOMPARE(chart()->seriesName(s), ChannelCatalogue::caption(member));
        for (int row = 1; row <= 4; ++row)
            QCOMPARE(chart()->model().value(row, s), m_window->session().telemetry().store.value(row, member));
    }
    if (members.contains(20)) {
        for (int row = 1; row <= 4; ++row)
            QCOMPARE(chart()->model().value(row, 3), 0.0);
    }
}

void TestChartWindow::groupClickOnChannelWithoutGroupKeepsTheChart()
{
    fill(3);
    QTest::mouseClick(option(15), Qt::LeftButton);
    QCOMPARE(chart()->title(), QStringLiteral("PV Temp SP X+ (C)"));

    QTest::mouseClick(option(4), Qt::LeftButton, Qt::ShiftModifier);
    QCOMPARE(m_window->selectedChannel(), 4);
    QCOMPARE(chart()->title(), QStringLiteral("PV Temp SP X+ (C)"));
    QCOMPARE(chart()->seriesName(1), QStringLiteral("PV Temp SP X+"));
}

void TestChartWindow::barsCheckRestylesTheSelectedChannel()
{
    fill(3);
    QTest::mouseClick(option(10), Qt::LeftButton);
    QCOMPARE(chart()->model().chartType(), ChannelChart::ChartType::Bars);

    auto *bars = m_window->findChild<QCheckBox *>(QStringLiteral("Check1"));
    QTest::mouseClick(bars, Qt::LeftButton);
    QCOMPARE(chart()->model().chartType(), ChannelChart::ChartType::Lines);
    QCOMPARE(chart()->model().series(0).width, 40);
    QCOMPARE(chart()->title(), QStringLiteral("PSU Ip5V (mA)"));

    // A click's chart with "B" clear is a line chart of width 30.
    QTest::mouseClick(option(11), Qt::LeftButton);
    QCOMPARE(chart()->model().chartType(), ChannelChart::ChartType::Lines);
    QCOMPARE(chart()->model().series(0).width, 30);
}

void TestChartWindow::restyleAfterGroupChartNamesTheChannelDrawn()
{
    fill(5);
    // The group chart of the solar-panel temperatures, then a right click on a channel without a group:
    // it becomes the selected channel while the group chart stays.
    QTest::mouseClick(option(16), Qt::LeftButton, Qt::ShiftModifier);
    QCOMPARE(chart()->model().seriesCount(), 3);
    QTest::mouseClick(option(4), Qt::RightButton);
    QCOMPARE(m_window->selectedChannel(), 4);
    QCOMPARE(chart()->model().seriesCount(), 3);

    QTest::mouseClick(m_window->findChild<QCheckBox *>(QStringLiteral("Check1")), Qt::LeftButton);
    QCOMPARE(chart()->title(), QStringLiteral("Battery Voltage (V)"));
    QCOMPARE(chart()->model().seriesCount(), 1);
    QCOMPARE(chart()->seriesName(1), QStringLiteral("Battery Voltage"));
    QStringList legend;
    for (int i = 0; i < chart()->plot()->legend->itemCount(); ++i) {
        if (auto *item = qobject_cast<QCPPlottableLegendItem *>(chart()->plot()->legend->item(i)))
            legend << item->plottable()->name();
    }
    QCOMPARE(legend, QStringList { "Battery Voltage" });
    QCOMPARE(chart()->model().value(5, 1), m_window->session().telemetry().store.value(5, 4));
}

void TestChartWindow::loadSelectsChannel15AndLiveFramesExtendTheChart()
{
    // A KISS load ends with channel 15 selected and charted; a Shift press meanwhile does not matter.
    QByteArray file;
    for (int i = 0; i < 3; ++i) {
        file += kissFrame(0x09, QByteArrayLiteral("2020-09-09 10:42:3") + QByteArray::number(i) + ".789 UTC");
        file += kissFrame(0x00, TestFrames::frame(i, 9, 500 + i));
    }
    const QString path = m_dir->filePath(QStringLiteral("pass.kss"));
    QVERIFY(TestFrames::writeFile(path, file));
    QVERIFY(m_window->openFiles({ path }));
    QCOMPARE(m_window->selectedChannel(), 15);
    QCOMPARE(chart()->title(), QStringLiteral("PV Temp SP X+ (C)"));
    QCOMPARE(chart()->model().rowCount(), 3);
    QCOMPARE(chart()->model().rowLabel(2), QStringLiteral("10:42:31"));

    // A live frame: decoded, then the window's after-frame steps redraw the selected channel's chart.
    decodeFrame(
        m_window->session().telemetry(), TestFrames::frame(9, 9, 999), QStringLiteral("2020-09-09 10:43:00.000 UTC"));
    m_window->liveFrameDecoded();
    QCOMPARE(chart()->model().rowCount(), 4);
    QCOMPARE(chart()->model().rowLabel(4), QStringLiteral("10:43:00"));
    QCOMPARE(chart()->model().value(4, 1), m_window->session().telemetry().store.value(4, 15));
}

void TestChartWindow::chartMenuHoldsTheChartsActions()
{
    fill(20);
    QTest::mouseClick(option(0), Qt::LeftButton);
    QStringList titles;
    for (QAction *a : m_window->menuBar()->actions())
        titles << a->text();
    QCOMPARE(titles, (QStringList { "File", "TLM File", "View", "Chart", "Info" }));

    // The very actions of the plot's own menu, so a tick in one is a tick in the other.
    auto *menu = m_window->findChild<QMenu *>(QStringLiteral("MnuChart"));
    QVERIFY(menu);
    QCOMPARE(menu->actions(), chart()->menuActions());
    QStringList texts;
    for (QAction *a : menu->actions()) {
        if (!a->isSeparator())
            texts << a->text();
    }
    for (const char *wanted :
        { "Time axis", "Compress gaps", "Add channel…", "Remove channel", "Reset zoom", "Save image…" })
        QVERIFY2(texts.contains(QString::fromUtf8(wanted)), wanted);
    QVERIFY(std::any_of(texts.begin(), texts.end(), [](const QString &t) { return t.startsWith(u"Statistics"); }));

    chart()->timeAxisAction()->trigger();
    QVERIFY(chart()->timeAxisAction()->isChecked());
    QVERIFY(chart()->timeAxisAction()->isChecked());
    chart()->timeAxisAction()->trigger();
    QVERIFY(!chart()->timeAxisAction()->isChecked());

    // Desktop shortcuts, typed into the window: Ctrl+0 shows everything again, Ctrl+S asks for the image's name.
    QCOMPARE(chart()->saveImageAction()->shortcut(), QKeySequence(QKeySequence::Save));
    chart()->showRows(5, 8);
    QVERIFY(chart()->plot()->xAxis->range().upper - chart()->plot()->xAxis->range().lower < 10);
    m_window->activateWindow();
    QTest::keyClick(m_window.get(), Qt::Key_0, Qt::ControlModifier);
    QVERIFY(chart()->plot()->xAxis->range().lower <= 1 && chart()->plot()->xAxis->range().upper >= 20);
    QTest::keyClick(m_window.get(), Qt::Key_S, Qt::ControlModifier);
    QTRY_VERIFY(m_window->findChild<QFileDialog *>(QStringLiteral("saveImageDialog")));
}

void TestChartWindow::recordMarkerFollowsTheNavigationBar()
{
    fill(6);
    m_window->liveFrameDecoded(); // the window's steps after a live frame: the newest record shown
    QCOMPARE(markerRow(), 6.0);
    auto *bar = m_window->findChild<QScrollBar *>(QStringLiteral("HScroll1"));
    bar->setValue(3);
    QCOMPARE(markerRow(), 3.0);
    QTest::keyClick(bar, Qt::Key_Right);
    QCOMPARE(markerRow(), 4.0);
}

void TestChartWindow::saveImageDialog()
{
    // Channel 1 of a recording named pass.kss: the image is offered as pass_Battery_2_Temp.png beside it.
    QByteArray file;
    for (int i = 0; i < 3; ++i) {
        file += kissFrame(0x09, QByteArrayLiteral("2020-09-09 10:42:3") + QByteArray::number(i) + ".789 UTC");
        file += kissFrame(0x00, TestFrames::frame(i, 9, 500 + i));
    }
    const QString path = m_dir->filePath(QStringLiteral("pass.kss"));
    QVERIFY(TestFrames::writeFile(path, file));
    QVERIFY(m_window->openFiles({ path }));
    QTest::mouseClick(option(1), Qt::LeftButton);

    chart()->saveImageAction()->trigger();
    auto *dialog = m_window->findChild<QFileDialog *>(QStringLiteral("saveImageDialog"));
    QVERIFY(dialog && dialog->isVisible());
    // It leaves the window free: no modal widget, and the navigation bar still moves.
    QVERIFY(!dialog->isModal());
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    QCOMPARE(QDir(dialog->directory()).canonicalPath(), QDir(m_dir->path()).canonicalPath());
    auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    QVERIFY(name);
    QCOMPARE(name->text(), QStringLiteral("pass_Battery_2_Temp.png"));

    // A format the chart cannot write: said in the dialog, which stays open with the name as typed.
    dialog->selectFile(m_dir->filePath(QStringLiteral("chart.bmp")));
    static_cast<QDialog *>(dialog)->accept();
    QVERIFY(dialog->isVisible());
    auto *error = dialog->findChild<QLabel *>(QStringLiteral("saveError"));
    QVERIFY(error && error->isVisible());
    QVERIFY2(error->text().contains(u"PNG"), qPrintable(error->text()));
    QVERIFY(!QFile::exists(m_dir->filePath(QStringLiteral("chart.bmp"))));

    QDir().mkpath(m_dir->filePath(QStringLiteral("images")));
    const QString png = m_dir->filePath(QStringLiteral("images/chart.png"));
    dialog->selectFile(png);
    static_cast<QDialog *>(dialog)->accept();
    QTRY_VERIFY(!m_window->findChild<QFileDialog *>(QStringLiteral("saveImageDialog")));
    QVERIFY(QImage(png).width() > 100);
    QCOMPARE(m_window->findChild<QLineEdit *>(QStringLiteral("Text4"))->text(), png + QStringLiteral(" saved"));

    // The next image dialog opens where the last image went.
    chart()->saveImageAction()->trigger();
    dialog = m_window->findChild<QFileDialog *>(QStringLiteral("saveImageDialog"));
    QVERIFY(dialog);
    QCOMPARE(QDir(dialog->directory()).canonicalPath(), QDir(QFileInfo(png).path()).canonicalPath());
    dialog->reject();
}

void TestChartWindow::chartViewRememberedForTheNextStart()
{
    fill(5);
    QTest::mouseClick(option(1), Qt::LeftButton);
    chart()->setTimeAxis(true);
    QVERIFY(chart()->addChannel(4));
    QCOMPARE(chart()->model().seriesCount(), 2);

    // Kept with QSettings in the user's configuration folder, never in conf.ini.
    const QString memory = m_dir->filePath(QStringLiteral("config/korvex7/window.conf"));
    QCOMPARE(m_window->memory().fileName(), memory);
    QVERIFY(QFile::exists(memory));
    QVERIFY(!QFile::exists(m_dir->filePath(QStringLiteral("config/korvex7/conf.ini"))));
    QVERIFY(!QFile::exists(m_dir->filePath(QStringLiteral("conf.ini"))));

    restart();
    QVERIFY(chart()->timeAxisAction()->isChecked());
    // The added channel joins the first chart drawn once there are records.
    fill(5);
    QTest::mouseClick(option(1), Qt::LeftButton);
    QCOMPARE(chart()->model().seriesCount(), 2);
    QCOMPARE(chart()->model().seriesChannel(2), 4);

    // Removing it and leaving the time axis is remembered too.
    QVERIFY(chart()->removeSeries(2));
    chart()->setTimeAxis(false);
    restart();
    QVERIFY(!chart()->timeAxisAction()->isChecked());
    fill(5);
    QTest::mouseClick(option(1), Qt::LeftButton);
    QCOMPARE(chart()->model().seriesCount(), 1);
}

void TestChartWindow::addedChannelsSurviveNewLoadsAndTheRestartAfter()
{
    QByteArray recording;
    for (int i = 0; i < 4; ++i)
        recording += TestFrames::kissRecord(TestFrames::frame(i, 9, 1000 + i),
            QStringLiteral("2020-09-09 00:00:%1.000 UTC").arg(i, 2, 10, QLatin1Char('0')));
    const QString pass = m_dir->filePath(QStringLiteral("pass.kss"));
    QVERIFY(TestFrames::writeFile(pass, recording));
    QVERIFY(m_window->openFiles({ pass }));
    chart()->setTimeAxis(true);
    QVERIFY(chart()->addChannel(4));
    QVERIFY(chart()->addChannel(10));

    // Open again, and open after an emptied store (a cancelled open): the mode and the channels stay.
    QVERIFY(m_window->openFiles({ pass }));
    QCOMPARE(chart()->model().seriesCount(), 3);
    QCOMPARE(chart()->model().seriesChannel(2), 4);
    QCOMPARE(chart()->model().seriesChannel(3), 10);
    QVERIFY(chart()->timeAxisAction()->isChecked());
    m_window->session().clearRecords();
    QVERIFY(m_window->openFiles({ pass, pass }));
    QCOMPARE(chart()->model().seriesCount(), 3);
    QCOMPARE(chart()->model().rowCount(), 8);

    restart();
    QVERIFY(m_window->openFiles({ pass }));
    QCOMPARE(chart()->model().seriesCount(), 3);
    QCOMPARE(chart()->model().seriesChannel(3), 10);

    // No channel added: the memory holds an empty value, never an invalid one, and the next start has none.
    QVERIFY(chart()->removeSeries(3));
    QVERIFY(chart()->removeSeries(2));
    QFile memory(m_window->memory().fileName());
    QVERIFY(memory.open(QIODevice::ReadOnly));
    const QByteArray text = memory.readAll();
    QVERIFY2(!text.contains("Invalid"), text.constData());
    restart();
    QVERIFY(m_window->openFiles({ pass }));
    QCOMPARE(chart()->model().seriesCount(), 1);
}

void TestChartWindow::timeLabelsNeverOverlap_data()
{
    QTest::addColumn<qint64>("spanMs");
    QTest::newRow("a second") << qint64(1000);
    QTest::newRow("ten minutes") << qint64(10 * 60 * 1000);
    QTest::newRow("three days") << qint64(3 * 24 * 3600 * 1000LL);
    QTest::newRow("two years") << qint64(2 * 365 * 24 * 3600 * 1000LL);
}

void TestChartWindow::timeLabelsNeverOverlap()
{
    QFETCH(qint64, spanMs);
    const QDateTime start(QDate(2026, 12, 12), QTime(23, 55), QTimeZone::utc());
    constexpr int Records = 60;
    for (int i = 0; i < Records; ++i) {
        const QDateTime at = start.addMSecs(spanMs * i / (Records - 1));
        decodeFrame(m_window->session().telemetry(), TestFrames::frame(i, 9, 1000 + i),
            at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz 'UTC'")));
    }
    QTest::mouseClick(option(1), Qt::LeftButton);
    chart()->setTimeAxis(true);
    QCustomPlot *plot = chart()->plot();
    plot->replot();
    QCPAxis *axis = plot->xAxis;
    const QVector<double> ticks = axis->tickVector();
    const QVector<QString> labels = axis->tickVectorLabels();
    QVERIFY(ticks.size() >= 2);
    const QFontMetrics metrics(axis->tickLabelFont());
    double lastRight = -1e9;
    int dates = 0;
    for (qsizetype i = 0; i < ticks.size(); ++i) {
        int width = 0;
        for (const QString &line : labels[i].split(u'\n'))
            width = std::max(width, metrics.horizontalAdvance(line));
        const double centre = axis->coordToPixel(ticks[i]);
        QVERIFY2(centre - width / 2.0 > lastRight + 2, qPrintable(labels.toList().join(u" | ")));
        lastRight = centre + width / 2.0;
        dates += labels[i].contains(QLatin1StringView("20"));
    }
    // The date once where it changes, not on every tick (a span over midnight shows two).
    QVERIFY2(spanMs > 24 * 3600 * 1000LL || dates <= 2, qPrintable(labels.toList().join(u" | ")));
    QVERIFY(dates >= 1);
}

void TestChartWindow::emptyChartOnTheTimeAxisLooksEmpty()
{
    chart()->setTimeAxis(true);
    restart(); // remembered, nothing loaded
    QVERIFY(chart()->timeAxisAction()->isChecked());
    QCustomPlot *plot = chart()->plot();
    plot->replot();
    QVERIFY(!plot->xAxis->tickLabels()); // no 1970 overprinted
    const int emptyHeight = plot->axisRect()->height();
    chart()->setTimeAxis(false);
    plot->replot();
    // As tall as the plain chart's plot area, its axis title whole inside the plot.
    QVERIFY2(emptyHeight >= plot->axisRect()->height() - 30, qPrintable(QString::number(emptyHeight)));
    chart()->setTimeAxis(true);
    plot->replot();
    QVERIFY(plot->xAxis->axisRect()->outerRect().bottom() <= plot->height());
    QVERIFY(plot->axisRect()->bottom() + plot->xAxis->offset() + plot->xAxis->labelPadding()
            + QFontMetrics(plot->xAxis->labelFont()).height()
        <= plot->height());
}

QTEST_MAIN(TestChartWindow)
#include "tst_chartwindow.moc"
