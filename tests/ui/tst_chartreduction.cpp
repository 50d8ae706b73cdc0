// The chart's pure helpers without a display: bar and line reduction, the label step and the row ticker.

#include "ui/chartreduction.h"
#include "ui/chartrowticker.h"

#include <QTest>

#include <cmath>
#include <limits>

namespace {

constexpr double Gap = std::numeric_limits<double>::quiet_NaN();

/** Equal element by element to within rounding, a NaN matching only a NaN. */
bool samePoints(const QVector<double> &actual, const QVector<double> &expected)
{
    if (actual.size() != expected.size())
        return false;
    for (qsizetype i = 0; i < actual.size(); ++i) {
        if (std::isnan(expected[i]) ? !std::isnan(actual[i]) : std::abs(actual[i] - expected[i]) > 1e-9)
            return false;
    }
    return true;
}

} // namespace

class TestChartReduction : public QObject
{
    Q_OBJECT

private slots:
    void bars_data();
    void bars();
    void line_data();
    void line();
    void labelStep_data();
    void labelStep();
    void tickerRows_data();
    void tickerRows();
};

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
    QTest::newRow("runs: highest above and lowest below 0")
        << V { 1, -2, 3, 4 } << 1 << 4 << 2 << 0 << 1 << P { 1.5, 1.5, 3.5 } << P { 1, -2, 4 } << 2.0 << true;
    QTest::newRow("runs: all zero gives one bar of 0, all gaps none")
        << V { 0, 0, Gap, Gap } << 1 << 4 << 2 << 0 << 1 << P { 1.5 } << P { 0 } << 2.0 << true;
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

    const ChartPoints bars = chartBars(values, firstRow, lastRow, columns, series, seriesCount);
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
    QTest::newRow("every row, and one beyond each end")
        << V { 1, 2, 3, 4, 5 } << 2 << 4 << 10 << P { 1, 2, 3, 4, 5 } << P { 1, 2, 3, 4, 5 } << false;
    QTest::newRow("a gap stays a gap") << V { 1, Gap, 3 } << 1 << 3 << 10 << P { 1, 2, 3 } << P { 1, Gap, 3 } << false;
    QTest::newRow("runs keep first, lowest, highest and last in row order")
        << V { 0, 5, -3, 2, 1, 1, 9, 0, 0, 0 } << 1 << 10 << 2 << P { 1, 2, 3, 5, 6, 7, 8, 10 }
        << P { 0, 5, -3, 1, 1, 9, 0, 0 } << true;
    QTest::newRow("a run with a gap keeps the break")
        << V { 0, 5, Gap, 2, 1, 1, 9, 0, 0, 0 } << 1 << 10 << 2 << P { 1, 2, 3, 5, 6, 7, 8, 10 }
        << P { 0, 5, Gap, 1, 1, 9, 0, 0 } << true;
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

    const ChartPoints line = chartLine(values, firstRow, lastRow, columns);
    QCOMPARE(line.keys, keys);
    QVERIFY2(samePoints(line.values, points), qPrintable(QStringLiteral("%1 points").arg(line.values.size())));
    QCOMPARE(line.reduced, reduced);
}

void TestChartReduction::labelStep_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("automaticUpTo");
    QTest::addColumn<int>("divisor");
    QTest::addColumn<int>("step");
    QTest::newRow("at the threshold: automatic") << 100 << 100 << 50 << 0;
    QTest::newRow("just above") << 101 << 100 << 50 << 2;
    QTest::newRow("half rounds down to even") << 125 << 100 << 50 << 2;
    QTest::newRow("half rounds up to even") << 175 << 100 << 50 << 4;
    QTest::newRow("whole") << 150 << 100 << 50 << 3;
    QTest::newRow("never below 1") << 10 << 5 << 50 << 1;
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

    ChartRowTicker ticker([](int row) { return QStringLiteral("r%1").arg(row); });
    ticker.setRows(rows, step, 100, 50);
    QVector<double> generated;
    QVector<double> subTicks { 99 };
    QVector<QString> labels;
    ticker.generate(QCPRange(lower, upper), QLocale::c(), QLatin1Char('g'), 6, generated, &subTicks, &labels);
    QCOMPARE(generated, ticks);
    QVERIFY(subTicks.isEmpty());
    QStringList expected;
    for (double tick : ticks)
        expected << QStringLiteral("r%1").arg(int(tick));
    QCOMPARE(QStringList(labels.begin(), labels.end()), expected);
}

QTEST_APPLESS_MAIN(TestChartReduction)
#include "tst_chartreduction.moc"
