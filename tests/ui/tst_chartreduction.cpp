// The chart's pure helpers without a display: bar and line reduction, the label step, the row ticker and
// the split of the series over two threads.

#include "core/channelcolumn.h"
#include "tests/ui/valuecolumn.h"
#include "ui/chartreduction.h"
#include "ui/chartrowticker.h"

#include <QRandomGenerator>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

namespace {

// A quiet NaN marks a row without a value: bars leave such a row out, while lines keep it as a
// break at its own key.
constexpr double Gap = std::numeric_limits<double>::quiet_NaN();

/** Equal element by element to within rounding, a NaN matching only a NaN. */
bool samePoints(const QVector<double> &actual, const QVector<double> &expected)
{
    // Lengths that differ fail at once, so the loop below can index both vectors with the same i.
    if (actual.size() != expected.size())
        return false;
    for (qsizetype i = 0; i < actual.size(); ++i) {
        // Where the expected point is NaN the actual one must be NaN too; otherwise the two may
        // differ by up to 1e-9, because keys such as 1.2 come out of arithmetic on row numbers and
        // widths.
        if (std::isnan(expected[i]) ? !std::isnan(actual[i]) : std::abs(actual[i] - expected[i]) > 1e-9)
            return false;
    }
    return true;
}

/** The same points exactly, a NaN matching only a NaN. */
bool identical(const ChartPoints &a, const ChartPoints &b)
{
    // With four iterators, std::equal also returns false when the lengths differ; two NaNs count
    // as equal, and any other pair must be exactly equal.
    const auto same = [](const QVector<double> &x, const QVector<double> &y) {
        return std::equal(x.begin(), x.end(), y.begin(), y.end(),
            [](double p, double q) { return std::isnan(p) ? std::isnan(q) : p == q; });
    };
    // All four fields are compared exactly, so a result that differs only in its bar width or in
    // its reduced flag still fails.
    return same(a.keys, b.keys) && same(a.values, b.values) && a.width == b.width && a.reduced == b.reduced;
}

/** The value table of a channel, as the chart's columns have it. */
std::vector<double> channelTable(int channel)
{
    // The channel's table is a span of doubles, one entry per raw value; copying it into a vector
    // lets the data rows change entries, such as negating them or putting a NaN at one index.
    const std::span<const double> table = ChannelColumn::tableOf(channel).values;
    return { table.begin(), table.end() };
}

} // namespace

// QTest runs each private slot as a test, and a slot named with _data fills the table of rows that
// its partner slot reads with QFETCH.
class TestChartReduction : public QObject
{
    Q_OBJECT

private slots:
    void bars_data();
    void bars();
    void line_data();
    void line();
    void rawColumnReducesAsItsValues_data();
    void rawColumnReducesAsItsValues();
    void labelStep_data();
    void labelStep();
    void tickerRows_data();
    void tickerRows();
    void timeBarsSideBySide_data();
    void timeBarsSideBySide();
    void compressedGaps();
    void failingHelperThreadFallsBack_data();
    void failingHelperThreadFallsBack();
    void callersExceptionWaitsForTheHelper();
};

// Rows count from 1, so row r is values[r - 1]. With 2 series a row's 0.8 is split into bars of
// 0.4, and the second bar sits 0.2 right of its row (1.2, 2.2). With 4 rows in 2 columns each run
// of 2 rows gives one bar at its middle (1.5, 3.5) as wide as the run; a run holding both signs
// gives two bars.
void TestChartReduction::bars_data()
{
    QTest::addColumn<std::vector<double>>("values");
    QTest::addColumn<int>("firstRow");
    QTest::addColumn<int>("lastRow");
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("series");
    QTest::addColumn<int>("seriesCount");
    QTest::addColumn<QVector<double>>("keys");
    QTest::addColumn<QVector<double>>("heights");
    QTest::addColumn<double>("width");
    QTest::addColumn<bool>("reduced");

    using V = std::vector<double>;
    using P = QVector<double>;
    QTest::newRow("a bar per row") << V { 1, 2, 3 } << 1 << 3 << 10 << 0 << 1 << P { 1, 2, 3 } << P { 1, 2, 3 } << 0.8
                                   << false;
    QTest::newRow("second of two series, shifted right")
        << V { 5, -5 } << 1 << 2 << 10 << 1 << 2 << P { 1.2, 2.2 } << P { 5, -5 } << 0.4 << false;
    QTest::newRow("no bar for a value that is not a number")
        << V { 1, Gap, 3 } << 1 << 3 << 10 << 0 << 1 << P { 1, 3 } << P { 1, 3 } << 0.8 << false;
    QTest::newRow("rows outside the series are left out")
        << V { 1, 2, 3 } << 0 << 9 << 10 << 0 << 1 << P { 1, 2, 3 } << P { 1, 2, 3 } << 0.8 << false;
    // Rows 1 and 2 (1 and -2) give a bar up to 1 and a bar down to -2 at 1.5; rows 3 and 4 (3 and
    // 4) give only their highest, 4, at 3.5.
    QTest::newRow("runs: highest above and lowest below 0")
        << V { 1, -2, 3, 4 } << 1 << 4 << 2 << 0 << 1 << P { 1.5, 1.5, 3.5 } << P { 1, -2, 4 } << 2.0 << true;
    QTest::newRow("runs: all zero gives one bar of 0, all gaps none")
        << V { 0, 0, Gap, Gap } << 1 << 4 << 2 << 0 << 1 << P { 1.5 } << P { 0 } << 2.0 << true;
    // A first row after the last row gives no points and a width of 0.
    QTest::newRow("no rows") << V { 1, 2, 3 } << 3 << 2 << 10 << 0 << 1 << P {} << P {} << 0.0 << false;
}

void TestChartReduction::bars()
{
    QFETCH(std::vector<double>, values);
    QFETCH(int, firstRow);
    QFETCH(int, lastRow);
    QFETCH(int, columns);
    QFETCH(int, series);
    QFETCH(int, seriesCount);
    QFETCH(QVector<double>, keys);
    QFETCH(QVector<double>, heights);
    QFETCH(double, width);
    QFETCH(bool, reduced);

    // The bars of one series out of seriesCount, over rows firstRow..lastRow, for a plot that has
    // room for the given number of columns.
    const ChartPoints bars = chartBars(columnOf(values), firstRow, lastRow, columns, series, seriesCount);
    // The failure message gives the number of keys, since a length mismatch alone makes samePoints
    // fail.
    QVERIFY2(samePoints(bars.keys, keys), qPrintable(QStringLiteral("%1 keys").arg(bars.keys.size())));
    QVERIFY(samePoints(bars.values, heights));
    QCOMPARE(bars.width, width);
    QCOMPARE(bars.reduced, reduced);
}

void TestChartReduction::line_data()
{
    QTest::addColumn<std::vector<double>>("values");
    QTest::addColumn<int>("firstRow");
    QTest::addColumn<int>("lastRow");
    QTest::addColumn<int>("columns");
    QTest::addColumn<QVector<double>>("keys");
    QTest::addColumn<QVector<double>>("points");
    QTest::addColumn<bool>("reduced");

    using V = std::vector<double>;
    using P = QVector<double>;
    // Rows 2..4 are asked for, yet rows 1 and 5 come too, so the line runs on past both edges of
    // the view.
    QTest::newRow("every row, and one beyond each end")
        << V { 1, 2, 3, 4, 5 } << 2 << 4 << 10 << P { 1, 2, 3, 4, 5 } << P { 1, 2, 3, 4, 5 } << false;
    QTest::newRow("a gap stays a gap") << V { 1, Gap, 3 } << 1 << 3 << 10 << P { 1, 2, 3 } << P { 1, Gap, 3 } << false;
    // Ten rows in 2 columns make runs of 5. Rows 1..5 (0, 5, -3, 2, 1) keep first 0, highest 5,
    // lowest -3 and last 1 at keys 1, 2, 3, 5; rows 6..10 keep 1, 9, 0 (its first row, 8) and the
    // last 0.
    QTest::newRow("runs keep first, lowest, highest and last in row order")
        << V { 0, 5, -3, 2, 1, 1, 9, 0, 0, 0 } << 1 << 10 << 2 << P { 1, 2, 3, 5, 6, 7, 8, 10 }
        << P { 0, 5, -3, 1, 1, 9, 0, 0 } << true;
    // The NaN at row 3 stays at its own key. The lowest finite value of rows 1..5 is then 0, at
    // row 1, which is already kept as the first point.
    QTest::newRow("a run with a gap keeps the break")
        << V { 0, 5, Gap, 2, 1, 1, 9, 0, 0, 0 } << 1 << 10 << 2 << P { 1, 2, 3, 5, 6, 7, 8, 10 }
        << P { 0, 5, Gap, 1, 1, 9, 0, 0 } << true;
    // Rows 5..9 lie wholly beyond a column of 2 values, so nothing is drawn.
    QTest::newRow("no rows") << V { 1, 2 } << 5 << 9 << 10 << P {} << P {} << false;
}

void TestChartReduction::line()
{
    QFETCH(std::vector<double>, values);
    QFETCH(int, firstRow);
    QFETCH(int, lastRow);
    QFETCH(int, columns);
    QFETCH(QVector<double>, keys);
    QFETCH(QVector<double>, points);
    QFETCH(bool, reduced);

    const ChartPoints line = chartLine(columnOf(values), firstRow, lastRow, columns);
    // Keys have no NaN and are compared exactly; values go through samePoints because of the gaps.
    QCOMPARE(line.keys, keys);
    QVERIFY2(samePoints(line.values, points), qPrintable(QStringLiteral("%1 points").arg(line.values.size())));
    QCOMPARE(line.reduced, reduced);
}

// A chart keeps raw values and a table; whatever path its reduction takes (the extremes found among
// the raw values when the table is ordered), the points are exactly those of the values themselves:
// of a column where every row has a table entry of its own, which is not ordered.
void TestChartReduction::rawColumnReducesAsItsValues_data()
{
    QTest::addColumn<std::vector<double>>("table");
    QTest::addColumn<ValueOrder>("order");

    // Negating every entry of a rising table gives a table that falls.
    std::vector<double> falling = channelTable(4);
    for (double &v : falling)
        v = -v;
    std::vector<double> withNaN = channelTable(10);
    // Index 100 is one of the raw values 99..101 that the rows below cycle through, so the NaN
    // really turns up in the data.
    withNaN[100] = std::numeric_limits<double>::quiet_NaN();
    QTest::newRow("battery temperature (falling, 0 below raw 240)") << channelTable(0) << ValueOrder::None;
    QTest::newRow("battery voltage (rising)") << channelTable(4) << ValueOrder::Rising;
    QTest::newRow("supply current (rising through 0)") << channelTable(10) << ValueOrder::Rising;
    QTest::newRow("temperature curve (two branches)") << channelTable(15) << ValueOrder::Rising;
    QTest::newRow("falling") << falling << ValueOrder::Falling;
    QTest::newRow("constant") << channelTable(6) << ValueOrder::Rising;
    QTest::newRow("a value that is no number") << withNaN << ValueOrder::None;
    // A table with one entry makes every raw value 0: bounded(1) gives 0, and the min with top - 1
    // gives 0. Every row's value is then NaN.
    QTest::newRow("no values (emptied store)") << std::vector<double> { Gap } << ValueOrder::None;
}

void TestChartReduction::rawColumnReducesAsItsValues()
{
    QFETCH(std::vector<double>, table);
    QFETCH(ValueOrder, order);
    // The order is checked on the table first, so each data row exercises the path that its name
    // claims.
    QCOMPARE(valueOrder(table), order);

    // Noise, runs of one raw value, and stretches over few raw values so extremes repeat.
    constexpr int Rows = 30000;
    // The fixed seed gives the same raw sequence on every run, so a failing window can be
    // repeated.
    QRandomGenerator rng(7);
    std::vector<std::uint16_t> raw(Rows);
    const auto top = static_cast<std::uint32_t>(table.size());
    for (int i = 0; i < Rows; ++i) {
        // In each block of 5000 rows, the first 700 cycle over raw values 99, 100 and 101 (held
        // below top for short tables), the next 200 repeat the last of these, and the rest are
        // uniform in [0, top).
        if (i % 5000 < 700)
            raw[i] = static_cast<std::uint16_t>(std::min<std::uint32_t>(top - 1, 99 + i % 3));
        else if (i % 5000 < 900)
            raw[i] = raw[i - 1];
        else
            raw[i] = static_cast<std::uint16_t>(rng.bounded(top));
    }
    // The same raw values are written through raw() into a column that keeps the table, and its
    // order must match the table's.
    ChannelColumn column(table);
    column.resize(Rows);
    std::copy(raw.begin(), raw.end(), column.raw());
    QCOMPARE(column.order(), order);
    // The reference column is built from the decoded values themselves, so its order is None and
    // its reduction takes the general path, which the other column's result must match.
    std::vector<double> values(Rows);
    for (int i = 0; i < Rows; ++i)
        values[i] = table[raw[i]];
    const ChannelColumn reference = columnOf(values);
    QCOMPARE(reference.order(), ValueOrder::None);

    // The windows are the whole column, an uneven window, rows 4999..5003 across the edge of a
    // pattern block in 2 columns, and 36 rows with 100 columns.
    struct View {
        int firstRow, lastRow, columns;
    };
    for (const View v :
        { View { 1, Rows, 640 }, View { 137, 15011, 211 }, View { 4999, 5003, 2 }, View { 5, 40, 100 } }) {
        const QByteArray where = QByteArray::number(v.firstRow) + ".." + QByteArray::number(v.lastRow);
        // The bars are those of series 1 of 3, so the shift and width of side-by-side bars are
        // compared as well.
        QVERIFY2(identical(chartBars(column, v.firstRow, v.lastRow, v.columns, 1, 3),
                     chartBars(reference, v.firstRow, v.lastRow, v.columns, 1, 3)),
            where);
        QVERIFY2(identical(chartLine(column, v.firstRow, v.lastRow, v.columns),
                     chartLine(reference, v.firstRow, v.lastRow, v.columns)),
            where);
    }

    // On a time axis: rows 100 .. Rows - 1 in time order with a gap, and the same rows with a hole.
    ChartTimeIndex direct;
    // Keys run 0.5 s apart from row 100, and after row 20000 they jump by a further 5000 s, which
    // makes a gap in time.
    for (int row = 100; row < Rows; ++row) {
        direct.rows.push_back(row);
        direct.keys.push_back(1e9 + row * 0.5 + (row > 20000 ? 5000 : 0));
    }
    ChartTimeIndex holed = direct;
    // Erasing position 500 takes row 600 out of the index, leaving a hole in rows that the time
    // functions must step over.
    holed.rows.erase(holed.rows.begin() + 500);
    holed.keys.erase(holed.keys.begin() + 500);
    for (const ChartTimeIndex *index : { &direct, &holed }) {
        // The second window starts at 3000.25, between the keys at 3000 and 3000.5; the third
        // covers only 20 s, rows 200..240.
        for (const auto &[from, to, columns] : { std::tuple { 1e9, 1e9 + 25000, 640 },
                 std::tuple { 1e9 + 3000.25, 1e9 + 9000, 300 }, std::tuple { 1e9 + 100, 1e9 + 120, 100 } }) {
            const QByteArray where = QByteArray::number(from - 1e9) + (index == &direct ? " direct" : " holed");
            QVERIFY2(identical(chartTimeBars(column, *index, from, to, columns),
                         chartTimeBars(reference, *index, from, to, columns)),
                where);
            QVERIFY2(identical(chartTimeLine(column, *index, from, to, columns, 600),
                         chartTimeLine(reference, *index, from, to, columns, 600)),
                where);
        }
    }

    // The value range from any row on: the extremes of the finite values.
    for (std::size_t from : { std::size_t { 0 }, std::size_t { 29000 }, std::size_t { Rows } }) {
        // Starting low at max and high at lowest means low <= high holds only once a finite value
        // has been seen; from = Rows reads no row at all, so extent.any must be false.
        double low = std::numeric_limits<double>::max();
        double high = std::numeric_limits<double>::lowest();
        for (std::size_t i = from; i < values.size(); ++i) {
            if (std::isfinite(values[i])) {
                low = std::min(low, values[i]);
                high = std::max(high, values[i]);
            }
        }
        const ValueExtent extent = valueExtent(column, from);
        QCOMPARE(extent.any, low <= high);
        if (extent.any) {
            QCOMPARE(extent.low, low);
            QCOMPARE(extent.high, high);
        }
    }
}

void TestChartReduction::labelStep_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("automaticUpTo");
    QTest::addColumn<int>("divisor");
    QTest::addColumn<int>("step");
    // A step of 0 means automatic, and it holds while rows do not exceed automaticUpTo. Above that
    // the step is rows / divisor rounded half to even: 125 / 50 = 2.5 gives 2, 175 / 50 = 3.5
    // gives 4, and 10 / 50 = 0.2 is raised to 1.
    QTest::newRow("at the threshold: automatic") << 100 << 100 << 50 << 0;
    QTest::newRow("just above") << 101 << 100 << 50 << 2;
    QTest::newRow("half rounds down to even") << 125 << 100 << 50 << 2;
    QTest::newRow("half rounds up to even") << 175 << 100 << 50 << 4;
    QTest::newRow("whole") << 150 << 100 << 50 << 3;
    QTest::newRow("never below 1") << 10 << 5 << 50 << 1;
    // A divisor of 0 gives automatic whatever the row count.
    QTest::newRow("no divisor: automatic") << 500 << 100 << 0 << 0;
}

void TestChartReduction::labelStep()
{
    QFETCH(int, rows);
    QFETCH(int, automaticUpTo);
    QFETCH(int, divisor);
    QFETCH(int, step);
    QCOMPARE(chartLabelStep(rows, automaticUpTo, divisor), step);
}

void TestChartReduction::tickerRows_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("step");
    QTest::addColumn<double>("lower");
    QTest::addColumn<double>("upper");
    QTest::addColumn<QVector<double>>("ticks");
    // Ticks start at row 1 and go up by the step while they stay within the rows, even when the
    // range reaches further.
    QTest::newRow("fixed step from row 1") << 10 << 3 << 0.5 << 10.5 << QVector<double> { 1, 4, 7, 10 };
    QTest::newRow("range beyond the rows") << 10 << 3 << -5.0 << 50.0 << QVector<double> { 1, 4, 7, 10 };
    QTest::newRow("no rows") << 0 << 3 << 0.5 << 10.5 << QVector<double> {};
}

void TestChartReduction::tickerRows()
{
    QFETCH(int, rows);
    QFETCH(int, step);
    QFETCH(double, lower);
    QFETCH(double, upper);
    QFETCH(QVector<double>, ticks);

    // The label of a row is "r" followed by its number, so each label can be checked against its
    // tick.
    ChartRowTicker ticker([](int row) { return QStringLiteral("r%1").arg(row); });
    ticker.setRows(rows, step, 100, 50);
    QVector<double> generated;
    // The sub-ticks start with one entry, so the test can show that generate empties the list.
    QVector<double> subTicks { 99 };
    QVector<QString> labels;
    ticker.generate(QCPRange(lower, upper), QLocale::c(), QLatin1Char('g'), 6, generated, &subTicks, &labels);
    QCOMPARE(generated, ticks);
    QVERIFY(subTicks.isEmpty());
    QStringList expected;
    for (double tick : ticks)
        expected << QStringLiteral("r%1").arg(int(tick));
    // There must be one label per tick, in tick order, each made by the label function.
    QCOMPARE(QStringList(labels.begin(), labels.end()), expected);
}

void TestChartReduction::timeBarsSideBySide_data()
{
    QTest::addColumn<int>("points");
    QTest::addColumn<int>("places");
    // 5 points fit in 20 places one each; 400 points must be reduced.
    QTest::newRow("a place per point") << 5 << 20;
    QTest::newRow("reduced to places") << 400 << 20;
}

// Bars of three series on a time axis share each place left to right and never overlap.
void TestChartReduction::timeBarsSideBySide()
{
    QFETCH(int, points);
    QFETCH(int, places);
    ChartTimeIndex index;
    std::vector<double> values;
    for (int i = 0; i < points; ++i) {
        index.rows.push_back(i);
        // Keys lie 3 s apart from 1000, and values cycle from -3 to 3.
        index.keys.push_back(1000.0 + 3 * i);
        values.push_back(i % 7 - 3);
    }
    const ChannelColumn column = columnOf(values);
    const double from = 999;
    // The window runs from just before the first key to past the last one, which sits at 1000 + 3
    // * (points - 1).
    const double to = 1000.0 + 3 * points;
    QList<ChartPoints> series;
    for (int s = 0; s < 3; ++s)
        series << chartTimeBars(column, index, from, to, places, s, 3);
    // Reduction takes place exactly when there are more points than places.
    QCOMPARE(series[0].reduced, points > places);
    for (int s = 0; s < 3; ++s) {
        QCOMPARE(series[s].keys.size(), series[0].keys.size());
        QVERIFY(series[s].width > 0);
    }
    // At each place, the left edge of a series' bar may not lie left of the right edge of the
    // series before it, beyond 1e-9.
    for (qsizetype i = 0; i < series[0].keys.size(); ++i) {
        for (int s = 1; s < 3; ++s) {
            const double previousRight = series[s - 1].keys[i] + series[s - 1].width / 2;
            const double left = series[s].keys[i] - series[s].width / 2;
            QVERIFY2(left >= previousRight - 1e-9, qPrintable(QString::number(i)));
        }
    }
    // One series alone keeps the bars it had before series shared places.
    const ChartPoints alone = chartTimeBars(column, index, from, to, places);
    // Leaving out the last two arguments must give the same bars as series 0 of 1.
    QVERIFY(identical(alone, chartTimeBars(column, index, from, to, places, 0, 1)));
}

// Compressed gaps: the keys of each pass keep their spacing, each gap shrinks to a break that loses
// whole minutes, and keys and times convert both ways.
void TestChartReduction::compressedGaps()
{
    ChartTimeIndex index;
    // Three passes of 60 keys, 2 s apart, start hours apart, far more than the 1200 passed to
    // compressGaps.
    const double starts[] = { 0, 3 * 3600 + 17, 9 * 3600 + 31 };
    for (const double start : starts) {
        for (int i = 0; i < 60; ++i) {
            index.rows.push_back(static_cast<int>(index.rows.size()));
            index.keys.push_back(1e9 + start + 2 * i);
        }
    }
    // The real times are saved, because compressGaps rewrites the keys in place.
    const std::vector<double> times = index.keys;
    index.compressGaps(1200);
    QCOMPARE(index.gaps.size(), std::size_t { 2 });
    for (std::size_t i = 1; i < times.size(); ++i) {
        const double step = index.keys[i] - index.keys[i - 1];
        // Inside a pass the spacing stays 2 s; the first key of each later pass (i a multiple of
        // 60) follows its gap, and the step there equals the gap's width.
        if (i % 60 != 0) {
            QCOMPARE(step, 2.0);
            continue;
        }
        const ChartGap &gap = index.gaps[i / 60 - 1];
        QCOMPARE(step, gap.width);
        QVERIFY(gap.width >= 4 && gap.width < 4 + 60); // at least twice the longest step inside a pass
        // What a gap removes is whole minutes, so every real time minus its key is a multiple of
        // 60 s.
        QCOMPARE(std::fmod(times[i] - index.keys[i], 60.0), 0.0);
        // A gap's from and to are the real times of the keys on either side of it.
        QCOMPARE(gap.to - gap.from, times[i] - times[i - 1]);
    }
    for (std::size_t i = 0; i < times.size(); ++i) {
        // keyOf and timeOf undo each other at every key.
        QCOMPARE(index.timeOf(index.keys[i]), times[i]);
        QCOMPARE(index.keyOf(times[i]), index.keys[i]);
    }
    // A time inside a gap lands inside its break.
    const ChartGap &first = index.gaps[0];
    const double middle = index.keyOf((first.from + first.to) / 2);
    QVERIFY(middle > first.key && middle < first.key + first.width);
    // Nothing to compress: the keys stay the times.
    ChartTimeIndex close;
    // Steps of 1 s leave nothing to compress: there are no gaps and the keys stay the times.
    close.keys = { 5, 6, 7 };
    close.rows = { 0, 1, 2 };
    close.compressGaps(1200);
    QVERIFY(close.gaps.empty());
    QCOMPARE(close.keys, std::vector<double>({ 5, 6, 7 }));
}

void TestChartReduction::failingHelperThreadFallsBack_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("helperFailsAt"); // how many items the helper finishes before running out of memory

    // The helper throws std::bad_alloc once it has finished helperFailsAt items; 99 is above any
    // count here, so that row never throws.
    QTest::newRow("helper fails at once") << 6 << 0;
    QTest::newRow("helper fails part way") << 6 << 1;
    QTest::newRow("helper never fails") << 5 << 99;
    QTest::newRow("one item, no helper") << 1 << 0;
}

void TestChartReduction::failingHelperThreadFallsBack()
{
    QFETCH(int, count);
    QFETCH(int, helperFailsAt);
    // The caller's id lets the work function tell the helper thread's calls apart.
    const std::thread::id caller = std::this_thread::get_id();
    std::mutex mutex;
    int helperDone = 0;
    std::vector<int> calls(static_cast<std::size_t>(count), 0);
    std::vector<int> results(static_cast<std::size_t>(count), -1);
    splitOverTwoThreads(count, [&](int i) {
        if (std::this_thread::get_id() != caller) {
            // The mutex guards helperDone; the lock_guard releases it as the exception leaves the
            // function.
            const std::lock_guard lock(mutex);
            if (helperDone == helperFailsAt)
                throw std::bad_alloc();
            ++helperDone;
        }
        // Every item must be done once and only once: what the helper failed on is done on the
        // caller, and what it finished is not repeated.
        ++calls[static_cast<std::size_t>(i)];
        results[static_cast<std::size_t>(i)] = i * i;
    });
    for (int i = 0; i < count; ++i) {
        QCOMPARE(results[static_cast<std::size_t>(i)], i * i);
        QCOMPARE(calls[static_cast<std::size_t>(i)], 1); // what the helper finished is not done again
    }
}

void TestChartReduction::callersExceptionWaitsForTheHelper()
{
    const std::thread::id caller = std::this_thread::get_id();
    // Atomic because only the helper thread writes it, while the caller reads it after the call.
    std::atomic<int> helperItems = 0;
    // Left joinable, the helper thread would end the program while the exception unwinds.
    QVERIFY_THROWS_EXCEPTION(std::bad_alloc, splitOverTwoThreads(4, [&](int) {
        if (std::this_thread::get_id() == caller)
            throw std::bad_alloc();
        ++helperItems;
    }));
    // The helper still does its 2 of the 4 items before the exception reaches the test, so
    // splitOverTwoThreads waits for it before passing the exception on.
    QCOMPARE(helperItems.load(), 2);
}

// QTEST_APPLESS_MAIN makes a main that creates no QApplication, so these pure helpers run without
// a display.
QTEST_APPLESS_MAIN(TestChartReduction)
#include "tst_chartreduction.moc"
