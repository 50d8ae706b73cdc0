// The channel column: the value tables shared by the chart, the column reads and the exports.

#include "core/channelcolumn.h"
#include "core/framelayout.h"

#include <QTest>

#include <cmath>
#include <limits>

class TestChannelColumn : public QObject
{
    Q_OBJECT

private slots:
    void tablesAreTheCalibration();
    void equalTablesAreShared();
    void columnReadsAndRows();
};

// Every entry of every channel's table is exactly what the channel's calibration gives for that raw
// value, through the field the channel reads.
void TestChannelColumn::tablesAreTheCalibration()
{
    for (int channel = -1; channel <= ChannelCount; ++channel) {
        const ChannelColumn column(channel);
        const FrameLayout::RawFieldOf source = FrameLayout::rawFieldOf(channel);
        const std::span<const double> values = column.values();
        QCOMPARE(column.field(), source.field);
        QCOMPARE(values.size(), std::size_t { 1 } << (source.field >= 0 ? source.width : 0));
        FrameLayout::RawFields raw {};
        for (std::size_t r = 0; r < values.size(); ++r) {
            if (source.field >= 0)
                raw[static_cast<std::size_t>(source.field)] = static_cast<std::uint16_t>(r);
            const double expected = FrameLayout::channelValue(raw, channel);
            if (values[r] != expected)
                QFAIL(qPrintable(
                    QStringLiteral("channel %1, raw %2: %3, not %4").arg(channel).arg(r).arg(values[r]).arg(expected)));
        }
        QCOMPARE(column.channel(), channel >= 0 && channel < ChannelCount ? channel : -1);
        QCOMPARE(column.order(), valueOrder(values));
    }
}

// One table per distinct calibration: the exports share their texts by the table's address.
void TestChannelColumn::equalTablesAreShared()
{
    for (int a = 0; a < ChannelCount; ++a) {
        for (int b = a + 1; b < ChannelCount; ++b) {
            const ValueTable &first = ChannelColumn::tableOf(a);
            const ValueTable &second = ChannelColumn::tableOf(b);
            QCOMPARE(&first == &second, first.values == second.values);
        }
    }
    // Channels 10..13 are supply currents, 61..77 flags: each group one table.
    QCOMPARE(&ChannelColumn::tableOf(10), &ChannelColumn::tableOf(13));
    QCOMPARE(&ChannelColumn::tableOf(61), &ChannelColumn::tableOf(77));
    QVERIFY(&ChannelColumn::tableOf(4) != &ChannelColumn::tableOf(10));
    // A number outside 0..77 is a channel without a field: value 0.
    QCOMPARE(&ChannelColumn::tableOf(500), &ChannelColumn::tableOf(20));

    // The column reads calibrate through the same tables.
    const int channels[] = { 0, 15, 61, 7 };
    const FrameLayout::ColumnReader reader(channels);
    for (std::size_t k = 0; k < std::size(channels); ++k)
        QCOMPARE(reader.valueTable(k).data(), ChannelColumn::tableOf(channels[k]).values.data());
}

void TestChannelColumn::columnReadsAndRows()
{
    // Rows are indices into the table; a new channel keeps the rows to be filled again.
    ChannelColumn column(4);
    column.resize(3);
    column.raw()[1] = 4095;
    QCOMPARE(column[0], FrameLayout::batteryVoltage(0));
    QCOMPARE(column[1], FrameLayout::batteryVoltage(4095));
    QCOMPARE(column.order(), ValueOrder::Rising);
    column.setChannel(61);
    QCOMPARE(column.size(), std::size_t { 3 });
    QCOMPARE(column.values().size(), std::size_t { 2 });
    QCOMPARE(column.field(), FrameLayout::rawFieldOf(61).field);

    // Given values, and none at all: rows of a store emptied since a chart was drawn read NaN.
    const ChannelColumn given(std::vector<double> { 3, 2, std::nan("") });
    QCOMPARE(given.channel(), -1);
    QCOMPARE(given.order(), ValueOrder::None);
    ChannelColumn none;
    none.resize(2);
    QVERIFY(std::isnan(none[1]));
    ChannelColumn copy = none;
    QVERIFY(std::isnan(copy[0]));

    // Orders: strictly rising or falling numbers only.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    QCOMPARE(valueOrder(std::vector<double> { 1, 2, 3 }), ValueOrder::Rising);
    QCOMPARE(valueOrder(std::vector<double> { 3, 2, 1 }), ValueOrder::Falling);
    QCOMPARE(valueOrder(std::vector<double> { 1, 1, 2 }), ValueOrder::None);
    QCOMPARE(valueOrder(std::vector<double> { 1, nan }), ValueOrder::None);
    QCOMPARE(valueOrder(std::vector<double> {}), ValueOrder::None);
}

QTEST_APPLESS_MAIN(TestChannelColumn)
#include "tst_channelcolumn.moc"
