// What the channel chart shows, tested without a plot: the time index, the x ranges, the value
// ranges and the statistics of what is on screen.

#include "core/channelcatalogue.h"
#include "core/receptiontime.h"
#include "tests/support/channelframes.h"
#include "ui/chartmodel.h"

#include <QDateTime>
#include <QTest>

#include <cmath>
#include <vector>

namespace {

using Type = ChartModel::ChartType;

/** Seconds since 1970 of 2025-01-01 10:00:00 UTC plus s. */
double at(int s)
{
    return static_cast<double>(QDateTime(QDate(2025, 1, 1), QTime(10, 0), Qt::UTC).toSecsSinceEpoch() + s);
}

QString stampAt(int s)
{
    return QDateTime(QDate(2025, 1, 1), QTime(10, 0), Qt::UTC)
        .addSecs(s)
        .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

/**
 * Five records loaded out of time order: at 30, 10, (no time), 10 and 20 s, channel 3 (raw) reading
 * 10, 20, 30, 40, 50 and channel 4 (battery volts) raw 0.
 */
void fillOutOfOrder(Telemetry &t)
{
    const int seconds[] = { 30, 10, -1, 10, 20 };
    for (int i = 0; i < 5; ++i)
        ChannelFrames::addRecord(t, seconds[i] < 0 ? QStringLiteral("not a time") : stampAt(seconds[i]), 1,
            { { 3, static_cast<std::uint32_t>(10 * (i + 1)) } });
}

} // namespace

class TestChartModel : public QObject
{
    Q_OBJECT

private slots:
    void timeIndexAndXRanges();
    void valueRanges_data();
    void valueRanges();
    void statistics();
    void valueAxisPerUnit();
    void seriesOfAnEmptiedStore();
};

void TestChartModel::timeIndexAndXRanges()
{
    Telemetry t;
    fillOutOfOrder(t);
    ChartModel model(t.store);
    QVERIFY(model.drawChannel(3, Type::Lines));

    // Time order, equal times in store order, the record without a time left out.
    const ChartTimeIndex &index = model.timeIndex();
    QCOMPARE(index.rows, (std::vector<int> { 1, 3, 4, 0 }));
    QCOMPARE(index.keys, (std::vector<double> { at(10), at(10), at(20), at(30) }));

    QCOMPARE(model.fullRange(false).lower, 0.5);
    QCOMPARE(model.fullRange(false).upper, 5.5);
    QCOMPARE(model.fullRange(true).lower, at(10) - 1); // 1 % of 20 s is below the least pad of 1 s
    QCOMPARE(model.fullRange(true).upper, at(30) + 1);

    const auto pass = model.timesOfRows(1, 2);
    QVERIFY(pass);
    QCOMPARE(pass->lower, at(10) - 1);
    QCOMPARE(pass->upper, at(30) + 1);
    QVERIFY(!model.timesOfRows(3, 3)); // no time in these rows

    // A live record appended makes the index again, in time order.
    ChannelFrames::addRecord(t, stampAt(15), 1, { { 3, 60 } });
    QVERIFY(model.appendNewRows(3, Type::Lines));
    QCOMPARE(model.timeIndex().rows, (std::vector<int> { 1, 3, 5, 4, 0 }));
    QVERIFY(!model.appendNewRows(3, Type::Bars)); // another chart type is a new drawing
}

void TestChartModel::valueRanges_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<std::vector<std::uint32_t>>("raws");
    QTest::addColumn<double>("lower");
    QTest::addColumn<double>("upper");
    using R = std::vector<std::uint32_t>;
    QTest::newRow("bars stand on 0") << int(Type::Bars) << R { 10, 50 } << 0.0 << 52.5;
    QTest::newRow("lines pad 5 % both ways") << int(Type::Lines) << R { 10, 50 } << 8.0 << 52.0;
    QTest::newRow("one value: 10 % of it") << int(Type::Lines) << R { 20, 20 } << 18.0 << 22.0;
    QTest::newRow("all 0: one either way") << int(Type::Bars) << R { 0, 0 } << -1.0 << 1.0;
}

void TestChartModel::valueRanges()
{
    QFETCH(int, type);
    QFETCH(std::vector<std::uint32_t>, raws);
    QFETCH(double, lower);
    QFETCH(double, upper);
    Telemetry t;
    for (const std::uint32_t raw : raws)
        ChannelFrames::addRecord(t, stampAt(0), 1, { { 3, raw } });
    ChartModel model(t.store);
    QVERIFY(model.drawChannel(3, Type(type)));
    QCOMPARE(model.valueRange(0).lower, lower);
    QCOMPARE(model.valueRange(0).upper, upper);
    QVERIFY(!model.hasSecondAxis());

    // A channel of another unit goes on the second axis, with a range of its own.
    QVERIFY(model.addChannel(4));
    QVERIFY(model.hasSecondAxis());
    QCOMPARE(model.unitOf(1), ChannelCatalogue::unit(4));
    QCOMPARE(model.valueRange(0).upper, upper);
    const double volts = FrameLayout::batteryVoltage(0);
    QVERIFY(model.valueRange(1).lower <= volts && model.valueRange(1).upper >= volts);
    QVERIFY(model.valueRange(1).upper < 17);
}

void TestChartModel::statistics()
{
    Telemetry t;
    fillOutOfOrder(t);
    ChartModel model(t.store);
    QVERIFY(model.drawChannel(3, Type::Bars));
    const QString name = ChannelCatalogue::caption(3);
    const QLocale c = QLocale::c();

    // The rows whose middle is on screen: 2..4; numbers as the record view writes them (one decimal).
    QCOMPARE(model.statisticsText(false, 1.6, 4.4, c),
        QStringLiteral("Rows 2 to 4\n") + name + QStringLiteral(": n 3  min 20.0  max 40.0  mean 30.0"));
    QCOMPARE(model.statisticsText(false, 5.6, 9, c),
        QStringLiteral("No row in view\n") + name + QStringLiteral(": no values"));
    // The records whose time is on screen: 10 s (twice) and 20 s, whatever their rows; the record
    // without a time is left out, and the text says so.
    QCOMPARE(model.statisticsText(true, at(5), at(25), c),
        QStringLiteral("2025-01-01 10:00:10 to 10:00:20 UTC (10 s)\n") + name
            + QStringLiteral(": n 3  min 20.0  max 50.0  mean 36.7\n1 record without a time is left out"));

    // One line per series; the decimal point is the locale's, never a group separator.
    QVERIFY(model.addChannel(5));
    const QStringList lines = model.statisticsText(false, 0, 9, QLocale(QLocale::German)).split(u'\n');
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines[1], name + QStringLiteral(": n 5  min 10,0  max 50,0  mean 30,0"));
    QCOMPARE(
        lines[2].left(ChannelCatalogue::caption(5).size() + 5), ChannelCatalogue::caption(5) + QStringLiteral(": n 5"));

    // Thousands are written without grouping, as in the value boxes.
    Telemetry big;
    for (int i = 0; i < 3; ++i)
        ChannelFrames::addRecord(big, stampAt(i), 1, { { 3, 1628 } });
    ChartModel wide(big.store);
    QVERIFY(wide.drawChannel(3, Type::Bars));
    QVERIFY2(wide.statisticsText(false, 0, 9, QLocale(QLocale::English)).endsWith(u"mean 1628.0"),
        qPrintable(wide.statisticsText(false, 0, 9, QLocale(QLocale::English))));
}

// One value axis per unit, a channel without a unit counting as one of its own; at most three.
void TestChartModel::valueAxisPerUnit()
{
    Telemetry t;
    fillOutOfOrder(t);
    ChartModel model(t.store);
    QVERIFY(model.drawChannel(0, Type::Lines)); // C
    QVERIFY(model.addChannel(14)); // no unit
    QVERIFY(model.addChannel(1)); // C again: the first axis
    QVERIFY(model.addChannel(10)); // mA
    QCOMPARE(model.axisCount(), 3);
    QCOMPARE(model.series(1).axis, 1);
    QCOMPARE(model.series(2).axis, 0);
    QCOMPARE(model.series(3).axis, 2);
    QCOMPARE(model.axisUnit(1), QString());
    QCOMPARE(model.axisUnit(2), QStringLiteral("mA"));
    QVERIFY(model.addRefusal(11).isEmpty()); // mA has its axis
    const QString why = model.addRefusal(4);
    QVERIFY2(why.contains(QStringLiteral("in V")) && why.contains(QStringLiteral("C, (no unit), mA")), qPrintable(why));
    QVERIFY(!model.addChannel(4));
    QCOMPARE(model.seriesCount(), 4);

    // Without the unitless channel, volts find room; each series keeps its colour.
    const QColor currentColour = model.series(3).color;
    QVERIFY(model.removeSeries(2));
    QCOMPARE(model.series(2).color, currentColour);
    QCOMPARE(model.axisUnit(1), QStringLiteral("mA"));
    QVERIFY(model.addChannel(4));
    QCOMPARE(model.axisUnit(2), QStringLiteral("V"));
    for (int s = 0; s < model.seriesCount(); ++s) {
        for (int other = s + 1; other < model.seriesCount(); ++other)
            QVERIFY(model.series(s).color != model.series(other).color);
    }

    // The group's three series share the first axis as drawn.
    QVERIFY(model.drawGroup({ 0, 1, 2 }));
    QCOMPARE(model.axisCount(), 1);
    QVERIFY(!model.hasAddedSeries());
}

// A store emptied since the chart was drawn: the chart keeps what it drew, a channel added now has no
// values, and nothing is read from the store's new content.
void TestChartModel::seriesOfAnEmptiedStore()
{
    Telemetry t;
    fillOutOfOrder(t);
    ChartModel model(t.store);
    QVERIFY(model.drawChannel(3, Type::Lines));
    t.store.clear();
    ChannelFrames::addRecord(t, stampAt(99), 1, { { 3, 4000 } });

    QCOMPARE(model.value(2, 1), 20.0);
    QVERIFY(model.addChannel(4));
    QCOMPARE(model.seriesChannel(2), 4);
    QVERIFY(std::isnan(model.value(1, 2)));
    QCOMPARE(model.rowLabel(1), QString());
    QVERIFY(model.timeIndex().rows.empty());
    QVERIFY(!model.appendNewRows(3, Type::Lines));

    QVERIFY(model.removeSeries(2));
    QCOMPARE(model.seriesCount(), 1);
    QCOMPARE(model.seriesChannel(2), -1);
    QVERIFY(!model.removeSeries(1));
}

QTEST_APPLESS_MAIN(TestChartModel)
#include "tst_chartmodel.moc"
