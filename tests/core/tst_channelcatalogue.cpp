// Channel catalogue: grid places, hidden channels, chart groups, captions and units, value texts.

#include "core/channelcatalogue.h"

#include <QTest>

using Triple = QList<int>;

// A test class with no QApplication (QTEST_APPLESS_MAIN) that checks the catalogue only through
// its static look-ups, so the tests share no state except the default locale, which
// valueTextFollowsTheDefaultLocale changes and puts back.
class TestChannelCatalogue : public QObject
{
    Q_OBJECT

private slots:
    void tableIsInIndexOrderWithKinds();
    void visibleChannelsFillTheGridsInIndexOrder();
    void gridRows_data();
    void gridRows();
    void emptyPlaces();
    void groups_data();
    void groups();
    void captionsAndUnits_data();
    void captionsAndUnits();
    void titles();
    void valueText_data();
    void valueText();
    void valueTextFollowsTheDefaultLocale();
};

void TestChannelCatalogue::tableIsInIndexOrderWithKinds()
{
    // The table is indexed by position, and each entry must carry its own index, so a look-up by
    // slot and by channel number give the same entry.
    const auto &channels = ChannelCatalogue::channels();
    for (int i = 0; i < ChannelCount; ++i) {
        QCOMPARE(channels[i].index, i);
        QVERIFY(!ChannelCatalogue::caption(i).isEmpty());
        // Kind follows from the index alone: 59 is Analog, 60 the single Warning channel, and 61
        // onward are Flags.
        const ChannelKind expected = i <= 59 ? ChannelKind::Analog : i == 60 ? ChannelKind::Warning : ChannelKind::Flag;
        QVERIFY2(ChannelCatalogue::kind(i) == expected, qPrintable(QString::number(i)));
    }
}

// The places follow from the rule "visible channels one after another in index order, three to a
// row"; this checks every channel's place and the reverse look-up against that rule.
void TestChannelCatalogue::visibleChannelsFillTheGridsInIndexOrder()
{
    // Separate running counts per tab hold how many visible channels that tab has placed so far,
    // so a hidden channel leaves no gap in the grid.
    QList<int> hidden;
    int analog = 0;
    int digital = 0;
    for (int i = 0; i < ChannelCount; ++i) {
        const ChannelPlace place = ChannelCatalogue::channel(i).place;
        if (place.tab == ChannelTab::Hidden) {
            hidden << i;
            continue;
        }
        // k is a reference to the counter of this channel's tab, so the ++k below advances only
        // that tab's count.
        int &k = place.tab == ChannelTab::Analog ? analog : digital;
        // The k-th visible channel of a tab, counted from 0, goes to row k/3+1 and column k%3+1.
        // For example, channel 4 is the fourth analog channel seen (3 is hidden), so k=3, which
        // gives row 2, column 1.
        QCOMPARE(place.row, k / 3 + 1);
        QCOMPARE(place.column, k % 3 + 1);
        // The reverse look-up must lead from the place back to the same channel, so the two
        // directions cannot drift apart.
        QCOMPARE(ChannelCatalogue::channelAt(place.tab, place.row, place.column), i);
        QCOMPARE(place.tab, i <= 59 ? ChannelTab::Analog : ChannelTab::Digital);
        ++k;
    }
    // Exactly three channels are hidden. The analog tab holds 60 channels less the three hidden,
    // giving 57 visible and 19 full rows. The digital tab's 18 fill 6 rows with no partial row, so
    // each grid ends on a full row.
    QCOMPARE(hidden, (QList<int> { 3, 20, 59 }));
    QCOMPARE(analog, 19 * 3);
    QCOMPARE(digital, 6 * 3);
    QCOMPARE(ChannelCatalogue::gridRows(ChannelTab::Analog), 19);
    QCOMPARE(ChannelCatalogue::gridRows(ChannelTab::Digital), 6);
}

void TestChannelCatalogue::gridRows_data()
{
    QTest::addColumn<ChannelTab>("tab");
    QTest::addColumn<int>("row");
    QTest::addColumn<Triple>("channels");
    QTest::newRow("analog row 1") << ChannelTab::Analog << 1 << Triple { 0, 1, 2 };
    QTest::newRow("analog row 2 skips 3") << ChannelTab::Analog << 2 << Triple { 4, 5, 6 };
    QTest::newRow("analog row 7 skips 20") << ChannelTab::Analog << 7 << Triple { 19, 21, 22 };
    QTest::newRow("analog row 19") << ChannelTab::Analog << 19 << Triple { 56, 57, 58 };
    QTest::newRow("digital row 1") << ChannelTab::Digital << 1 << Triple { 60, 61, 62 };
    QTest::newRow("digital row 6") << ChannelTab::Digital << 6 << Triple { 75, 76, 77 };
}

void TestChannelCatalogue::gridRows()
{
    QFETCH(ChannelTab, tab);
    QFETCH(int, row);
    QFETCH(Triple, channels);
    Triple actual;
    for (int column = 1; column <= 3; ++column)
        actual << ChannelCatalogue::channelAt(tab, row, column);
    QCOMPARE(actual, channels);
}

// channelAt gives -1 for places off the grid: row 20 past the 19 analog rows, row 0 and column 4
// outside the 1-based 1..3, digital row 7 past its 6 rows, and any place on the Hidden tab.
void TestChannelCatalogue::emptyPlaces()
{
    QCOMPARE(ChannelCatalogue::channelAt(ChannelTab::Analog, 20, 1), -1);
    QCOMPARE(ChannelCatalogue::channelAt(ChannelTab::Analog, 0, 1), -1);
    QCOMPARE(ChannelCatalogue::channelAt(ChannelTab::Analog, 1, 4), -1);
    QCOMPARE(ChannelCatalogue::channelAt(ChannelTab::Digital, 7, 1), -1);
    QCOMPARE(ChannelCatalogue::channelAt(ChannelTab::Hidden, 0, 0), -1);
}

void TestChannelCatalogue::groups_data()
{
    QTest::addColumn<Triple>("group");
    // Group members need not be next to each other: 15,17,19 and 16,18,20 interleave, and 16,18,20
    // includes hidden channel 20.
    const Triple groups[] = { { 0, 1, 2 }, { 15, 17, 19 }, { 16, 18, 20 }, { 30, 31, 32 }, { 33, 34, 35 },
        { 36, 37, 38 }, { 45, 47, 49 }, { 46, 48, 50 } };
    for (const Triple &g : groups)
        QTest::addRow("%d %d %d", g[0], g[1], g[2]) << g;
}

void TestChannelCatalogue::groups()
{
    QFETCH(Triple, group);
    // Each member is looked up, not only the first, so every member must return the same triple in
    // the same order.
    for (int member : group) {
        const auto found = ChannelCatalogue::group(member);
        QVERIFY2(found.has_value(), qPrintable(QString::number(member)));
        QCOMPARE((Triple { (*found)[0], (*found)[1], (*found)[2] }), group);
    }
}

void TestChannelCatalogue::captionsAndUnits_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<bool>("inGroup");
    // These rows pin captions and units that the name alone would not suggest: 5 is a temperature
    // measured in V, 27 and 28 have no unit while 29 has C, and hidden 20 still has a caption, a
    // unit and a group.
    QTest::newRow("0") << 0 << "Battery #1 Temp"
                       << "C" << true;
    QTest::newRow("3 hidden") << 3 << "Reserved"
                              << "" << false;
    QTest::newRow("4 no group") << 4 << "Battery Voltage"
                                << "V" << false;
    QTest::newRow("5 temperature in V") << 5 << "PSU Temp"
                                        << "V" << false;
    QTest::newRow("20 hidden, in group 3") << 20 << "PV Temp SP Z-"
                                           << "C" << true;
    QTest::newRow("21") << 21 << "PV Curr SP X+"
                        << "mA" << false;
    QTest::newRow("27 no unit") << 27 << "Magn #1 Temp"
                                << "" << false;
    QTest::newRow("28 no unit") << 28 << "Magn #2 Temp"
                                << "" << false;
    QTest::newRow("29 unit C") << 29 << "Magn #3 Temp"
                               << "C" << false;
    QTest::newRow("45") << 45 << "SS6 X+"
                        << "mV" << true;
    QTest::newRow("59 hidden") << 59 << "Option1"
                               << "" << false;
    QTest::newRow("60") << 60 << "Battery_Warning"
                        << "" << false;
    QTest::newRow("77") << 77 << "MTS_VBUS"
                        << "" << false;
}

void TestChannelCatalogue::captionsAndUnits()
{
    QFETCH(int, index);
    QFETCH(QString, caption);
    QFETCH(QString, unit);
    QFETCH(bool, inGroup);
    QCOMPARE(ChannelCatalogue::caption(index), caption);
    QCOMPARE(ChannelCatalogue::unit(index), unit);
    QCOMPARE(ChannelCatalogue::group(index).has_value(), inGroup);
}

void TestChannelCatalogue::titles()
{
    // A title is the caption followed by the unit in parentheses. It is the caption alone when the
    // unit is empty, as for 30 and 59.
    QCOMPARE(ChannelCatalogue::title(0), QStringLiteral("Battery #1 Temp (C)"));
    QCOMPARE(ChannelCatalogue::title(18), QStringLiteral("PV Temp SP Y- (C)"));
    QCOMPARE(ChannelCatalogue::title(30), QStringLiteral("Magn #1 X"));
    QCOMPARE(ChannelCatalogue::title(59), QStringLiteral("Option1"));
}

void TestChannelCatalogue::valueText_data()
{
    // The text always has one decimal, rounded, and no thousands separator, with only the decimal
    // mark taken from the locale. So 0.04 gives "0.0", -0.3696 gives "-0.4", and 17603.5254 gives
    // "17603.5".
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<int>("channel");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");

    const QLocale c = QLocale::c();
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    const QLocale de(QLocale::German, QLocale::Germany);

    QTest::newRow("C rounds 71.76 up") << c << 0 << 71.76 << "71.8";
    QTest::newRow("C negative") << c << 15 << -0.3696 << "-0.4";
    QTest::newRow("C whole number") << c << 8 << 15.0 << "15.0";
    QTest::newRow("C zero") << c << 20 << 0.0 << "0.0";
    QTest::newRow("C below one") << c << 45 << 0.04 << "0.0";
    QTest::newRow("C hidden raw channel") << c << 3 << 4095.0 << "4095.0";
    QTest::newRow("en_US no grouping") << us << 21 << 1234.5 << "1234.5";
    QTest::newRow("en_US large") << us << 10 << 17603.5254 << "17603.5";
    QTest::newRow("en_US negative thousands") << us << 22 << -2472.9429 << "-2472.9";
    QTest::newRow("de_DE 71.76") << de << 0 << 71.76 << "71,8";
    QTest::newRow("de_DE negative") << de << 15 << -0.3696 << "-0,4";
    QTest::newRow("de_DE whole number") << de << 8 << 15.0 << "15,0";
    QTest::newRow("de_DE no grouping") << de << 21 << 1234.5 << "1234,5";

    const char *levels[] = { "NONE", "LOW", "CRIT", "HIGH" };
    // Warning levels 0..3 map to fixed words and flags to True/False. The German locale shows that
    // these words do not depend on the locale.
    for (int level = 0; level <= 3; ++level)
        QTest::addRow("warning %d", level) << de << 60 << double(level) << levels[level];
    QTest::newRow("flag 1") << de << 61 << 1.0 << "True";
    QTest::newRow("flag 0") << de << 77 << 0.0 << "False";
}

void TestChannelCatalogue::valueText()
{
    QFETCH(QLocale, locale);
    QFETCH(int, channel);
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(ChannelCatalogue::valueText(channel, value, locale), text);
}

void TestChannelCatalogue::valueTextFollowsTheDefaultLocale()
{
    // The default is saved first and restored before any QCOMPARE. A failing compare returns at
    // once, and the tests that follow would otherwise run under a changed default.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // valueText without a locale uses QLocale's default, so the same 15.2934 reads "15,3" in
    // German and "15.3" in US English.
    const QString german = ChannelCatalogue::valueText(4, 15.2934);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const QString english = ChannelCatalogue::valueText(4, 15.2934);
    QLocale::setDefault(saved);
    QCOMPARE(german, QStringLiteral("15,3"));
    QCOMPARE(english, QStringLiteral("15.3"));
}

QTEST_APPLESS_MAIN(TestChannelCatalogue)
#include "tst_channelcatalogue.moc"
