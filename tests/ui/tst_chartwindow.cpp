// The chart inside the window: clicks on the channel rows, "B", and the selections frame sources make.

#include "core/framedecoder.h"
#include "tests/ui/testframes.h"
#include "ui/channelchart.h"
#include "ui/chartplot.h"
#include "ui/mainwindow.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QTemporaryDir>
#include <QTest>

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

private:
    QAbstractButton *option(int i)
    {
        return m_window->findChild<QAbstractButton *>(QStringLiteral("Option1_%1").arg(i));
    }
    ChannelChart *chart() { return m_window->findChild<ChannelChart *>(QStringLiteral("Frame1")); }
    /** Decodes count frames straight into the window's store (as a load would) with times 00:00:ss. */
    void fill(int count);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<MainWindow> m_window;
};

void TestChartWindow::init()
{
    QLocale::setDefault(QLocale::c());
    m_dir = std::make_unique<QTemporaryDir>();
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
    QCOMPARE(chart()->seriesCount(), 1);
    QCOMPARE(chart()->rowCount(), 5);
    QCOMPARE(chart()->value(3, 1), m_window->session().telemetry().store.value(3, 0));
    QCOMPARE(chart()->rowLabel(3), QStringLiteral("00:00:02"));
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
    QCOMPARE(chart()->seriesCount(), 3);
    for (int s = 1; s <= 3; ++s) {
        const int member = members[s - 1];
        QCOMPARE(chart()->seriesName(s), ChannelCatalogue::caption(member));
        for (int row = 1; row <= 4; ++row)
            QCOMPARE(chart()->value(row, s), m_window->session().telemetry().store.value(row, member));
    }
    if (members.contains(20)) {
        for (int row = 1; row <= 4; ++row)
            QCOMPARE(chart()->value(row, 3), 0.0);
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
    QCOMPARE(chart()->chartType(), ChannelChart::ChartType::Bars);

    auto *bars = m_window->findChild<QCheckBox *>(QStringLiteral("Check1"));
    QTest::mouseClick(bars, Qt::LeftButton);
    QCOMPARE(chart()->chartType(), ChannelChart::ChartType::Lines);
    QCOMPARE(chart()->lineWidth(), 40);
    QCOMPARE(chart()->title(), QStringLiteral("PSU Ip5V (mA)"));

    // A click's chart with "B" clear is a line chart of width 30.
    QTest::mouseClick(option(11), Qt::LeftButton);
    QCOMPARE(chart()->chartType(), ChannelChart::ChartType::Lines);
    QCOMPARE(chart()->lineWidth(), 30);
}

void TestChartWindow::restyleAfterGroupChartNamesTheChannelDrawn()
{
    fill(5);
    // The group chart of the solar-panel temperatures, then a right click on a channel without a group:
    // it becomes the selected channel while the group chart stays.
    QTest::mouseClick(option(16), Qt::LeftButton, Qt::ShiftModifier);
    QCOMPARE(chart()->seriesCount(), 3);
    QTest::mouseClick(option(4), Qt::RightButton);
    QCOMPARE(m_window->selectedChannel(), 4);
    QCOMPARE(chart()->seriesCount(), 3);

    QTest::mouseClick(m_window->findChild<QCheckBox *>(QStringLiteral("Check1")), Qt::LeftButton);
    QCOMPARE(chart()->title(), QStringLiteral("Battery Voltage (V)"));
    QCOMPARE(chart()->seriesCount(), 1);
    QCOMPARE(chart()->seriesName(1), QStringLiteral("Battery Voltage"));
    QStringList legend;
    for (int i = 0; i < chart()->plot()->legend->itemCount(); ++i) {
        if (auto *item = qobject_cast<QCPPlottableLegendItem *>(chart()->plot()->legend->item(i)))
            legend << item->plottable()->name();
    }
    QCOMPARE(legend, QStringList { "Battery Voltage" });
    QCOMPARE(chart()->value(5, 1), m_window->session().telemetry().store.value(5, 4));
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
    QCOMPARE(chart()->rowCount(), 3);
    QCOMPARE(chart()->rowLabel(2), QStringLiteral("10:42:31"));

    // A live frame: decoded, then the window's after-frame steps redraw the selected channel's chart.
    decodeFrame(
        m_window->session().telemetry(), TestFrames::frame(9, 9, 999), QStringLiteral("2020-09-09 10:43:00.000 UTC"));
    m_window->liveFrameDecoded();
    QCOMPARE(chart()->rowCount(), 4);
    QCOMPARE(chart()->rowLabel(4), QStringLiteral("10:43:00"));
    QCOMPARE(chart()->value(4, 1), m_window->session().telemetry().store.value(4, 15));
}

QTEST_MAIN(TestChartWindow)
#include "tst_chartwindow.moc"
