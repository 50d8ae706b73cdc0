// The record view on its own: the channel grid's places, the texts of a record and the clicks it reports.

#include "core/framedecoder.h"
#include "core/telemetry.h"
#include "tests/support/testframes.h"
#include "ui/recordview.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

// Checks the record view on its own, built from a Telemetry's dump: where each channel's option,
// value box and unit label sit, which texts showRecord, clearValues and valueText give for decoded
// frames, and which channel and group flag channelClicked reports. Each test makes its own
// Telemetry and RecordView, so no state passes from one test to the next. Widgets are found by
// object name through child, so the names Option1_n, Text1_n and Label1_n are part of what is
// checked.
class TestRecordView : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void gridOrder_data();
    void gridOrder();
    void showRecordTexts();
    void clicksReportChannelAndGroup();

private:
    // Looks a child up by object name; a missing one ends the whole run through qFatal instead of
    // failing one check, so callers never dereference null.
    template <typename T> static T *child(const QWidget &view, const QString &name)
    {
        T *widget = view.findChild<T *>(name);
        if (!widget)
            qFatal("no %s", qPrintable(name));
        return widget;
    }
};

void TestRecordView::initTestCase()
{
    // The C locale makes numbers use a decimal point, as the expected texts such as 19.6 and -15.0
    // do.
    QLocale::setDefault(QLocale::c());
}

void TestRecordView::gridOrder_data()
{
    QTest::addColumn<int>("channel");
    QTest::addColumn<QString>("frame");
    QTest::addColumn<QPoint>("origin");
    // Places step 232 px across and 16 px down, three to a row; hidden channels take no place, so
    // 4 opens row 2 after hidden 3.
    QTest::newRow("row 1: 0") << 0 << "Frame2" << QPoint(8, 16);
    QTest::newRow("row 1: 1") << 1 << "Frame2" << QPoint(240, 16);
    QTest::newRow("row 1: 2") << 2 << "Frame2" << QPoint(472, 16);
    QTest::newRow("row 2 starts with 4") << 4 << "Frame2" << QPoint(8, 32);
    // Example: with 3 skipped, 19 is shown analog index 18, so row 18 / 3 = 6, y = 16 + 6 × 16 =
    // 112, column 0, x = 8.
    QTest::newRow("row 7: 19") << 19 << "Frame2" << QPoint(8, 112);
    QTest::newRow("row 7: 21") << 21 << "Frame2" << QPoint(240, 112);
    QTest::newRow("row 7: 22") << 22 << "Frame2" << QPoint(472, 112);
    // With 3 and 20 skipped, 58 is index 56: row 18, y = 16 + 18 × 16 = 304, column 2, x = 8 + 2 ×
    // 232 = 472.
    QTest::newRow("last analog") << 58 << "Frame2" << QPoint(472, 304);
    QTest::newRow("first digital") << 60 << "Frame3" << QPoint(8, 16);
    QTest::newRow("digital 61") << 61 << "Frame3" << QPoint(240, 16);
    QTest::newRow("digital 62") << 62 << "Frame3" << QPoint(472, 16);
    QTest::newRow("digital 63") << 63 << "Frame3" << QPoint(8, 32);
    // Digital places count from 60 on their own frame: 70 is index 10, row 3 (y = 64), column 1 (x
    // = 240).
    QTest::newRow("digital 70") << 70 << "Frame3" << QPoint(240, 64);
    QTest::newRow("digital 74") << 74 << "Frame3" << QPoint(472, 80);
    QTest::newRow("last digital") << 77 << "Frame3" << QPoint(472, 96);
}

void TestRecordView::gridOrder()
{
    QFETCH(int, channel);
    QFETCH(QString, frame);
    QFETCH(QPoint, origin);
    Telemetry telemetry;
    RecordView view(telemetry.dump);
    view.show();
    auto *option = child<QAbstractButton>(view, QStringLiteral("Option1_%1").arg(channel));
    auto *value = child<QLineEdit>(view, QStringLiteral("Text1_%1").arg(channel));
    auto *unit = child<QLabel>(view, QStringLiteral("Label1_%1").arg(channel));
    QCOMPARE(option->parentWidget()->objectName(), frame);
    QCOMPARE(option->geometry(), QRect(origin, QSize(121, 17)));
    // The value box sits 128 px and the unit label 184 px right of the option, all three on the
    // option's top line.
    QCOMPARE(value->geometry(), QRect(origin + QPoint(128, 0), QSize(49, 19)));
    QCOMPARE(unit->geometry(), QRect(origin + QPoint(184, 0), QSize(33, 17)));
    QVERIFY(!option->isHidden() && !value->isHidden() && !unit->isHidden());

    // The hidden rows exist but are never shown.
    for (int hidden : { 3, 20, 59 }) {
        QVERIFY(child<QAbstractButton>(view, QStringLiteral("Option1_%1").arg(hidden))->isHidden());
        QVERIFY(child<QLineEdit>(view, QStringLiteral("Text1_%1").arg(hidden))->isHidden());
        QVERIFY(child<QLabel>(view, QStringLiteral("Label1_%1").arg(hidden))->isHidden());
    }
}

void TestRecordView::showRecordTexts()
{
    Telemetry t;
    RecordView view(t.dump);
    const auto text = [&](const char *name) { return child<QLineEdit>(view, QLatin1StringView(name))->text(); };
    const auto label = [&](const char *name) { return child<QLabel>(view, QLatin1StringView(name))->text(); };
    QByteArray first = TestFrames::frame(17, 9, 987);
    TestFrames::setWord(first, 4, 1127); // battery voltage
    TestFrames::setField(first, 977, 2, 2); // warning level CRIT
    TestFrames::setField(first, 979, 1, 1); // DAS_p3V on
    TestFrames::setWord(first, 3, 42); // hidden channel 3
    decodeFrame(t, first, QStringLiteral("2020-09-09 10:42:38.789 UTC"));
    // Shifting 4294967295 right by one gives 2147483647, the clock Label4 must show for record 2.
    decodeFrame(t, TestFrames::frame(18, 11, 4294967295u >> 1), QString()); // unnamed mode, largest clock

    // Records count from 1: record 1 is the first decoded frame, and with two records both 0 and 3
    // fall outside the range.
    view.showRecord(t.store, 1);
    QCOMPARE(label("Label3"), QStringLiteral("Sequence:      17"));
    QCOMPARE(label("Label4"), QStringLiteral("Mission Clock: 987"));
    QCOMPARE(label("Label6"), QStringLiteral("NOMINAL"));
    QCOMPARE(text("Text1_4"), QStringLiteral("19.6"));
    QCOMPARE(text("Text1_6"), QStringLiteral("3.3"));
    QCOMPARE(text("Text1_9"), QStringLiteral("-15.0"));
    QCOMPARE(text("Text1_60"), QStringLiteral("CRIT"));
    QCOMPARE(text("Text1_61"), QStringLiteral("True"));
    QCOMPARE(text("Text1_62"), QStringLiteral("False"));
    // Hidden rows get their texts like every other row.
    QCOMPARE(text("Text1_3"), QStringLiteral("42.0"));
    QCOMPARE(text("Text1_20"), QStringLiteral("0.0"));
    QCOMPARE(text("Text1_59"), QStringLiteral("0.0"));
    // valueText gives the same text as the row's value box.
    QCOMPARE(view.valueText(60), QStringLiteral("CRIT"));

    // opMode 11 has no name: the previous name stays, the rest changes.
    view.showRecord(t.store, 2);
    QCOMPARE(label("Label6"), QStringLiteral("NOMINAL"));
    QCOMPARE(label("Label3"), QStringLiteral("Sequence:      18"));
    QCOMPARE(label("Label4"), QStringLiteral("Mission Clock: 2147483647"));
    QCOMPARE(text("Text1_61"), QStringLiteral("False"));

    // Out of range: nothing changes.
    view.showRecord(t.store, 3);
    view.showRecord(t.store, 0);
    QCOMPARE(label("Label3"), QStringLiteral("Sequence:      18"));

    // clearValues empties the value boxes only; the sequence and clock labels keep the last record
    // shown.
    view.clearValues();
    QCOMPARE(text("Text1_61"), QString());
    QCOMPARE(label("Label3"), QStringLiteral("Sequence:      18"));
}

void TestRecordView::clicksReportChannelAndGroup()
{
    Telemetry t;
    RecordView view(t.dump);
    // labelChannels fills the captions and units from ChannelCatalogue, so they can be compared
    // with it.
    view.labelChannels();
    view.show();
    // Clicks are sent only once the window is exposed, so they reach the buttons.
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QSignalSpy clicked(&view, &RecordView::channelClicked);
    const auto option = [&](int i) { return child<QAbstractButton>(view, QStringLiteral("Option1_%1").arg(i)); };
    QCOMPARE(option(4)->text(), ChannelCatalogue::caption(4));
    QCOMPARE(view.unitText(4), ChannelCatalogue::unit(4));

    QTest::mouseClick(option(4), Qt::LeftButton);
    // Each signal carries the channel and whether its group is asked for; a plain left click asks
    // for no group, Shift or a right click does.
    QCOMPARE(clicked.takeFirst(), (QVariantList { 4, false }));
    QTest::mouseClick(option(4), Qt::LeftButton); // again: reported again
    QCOMPARE(clicked.takeFirst(), (QVariantList { 4, false }));
    QTest::mouseClick(option(18), Qt::LeftButton, Qt::ShiftModifier);
    QCOMPARE(clicked.takeFirst(), (QVariantList { 18, true }));
    // A right click chooses the button and asks for the group.
    QTest::mouseClick(option(30), Qt::RightButton);
    QCOMPARE(clicked.takeFirst(), (QVariantList { 30, true }));
    QVERIFY(option(30)->isChecked());
    // The Shift state of one click does not carry over to the next.
    QTest::mouseClick(option(5), Qt::LeftButton);
    QCOMPARE(clicked.takeFirst(), (QVariantList { 5, false }));
    QVERIFY(clicked.isEmpty());

    // The view marks what the window selects; it does not select on its own.
    view.markSelected(5);
    // Marking only tints the value box light yellow; other rows stay white, and checking an option
    // is left to chooseOption.
    QCOMPARE(child<QLineEdit>(view, QStringLiteral("Text1_5"))->palette().color(QPalette::Base), QColor(255, 255, 192));
    QCOMPARE(child<QLineEdit>(view, QStringLiteral("Text1_30"))->palette().color(QPalette::Base), QColor(Qt::white));
    view.markSelected(61);
    QVERIFY(!option(5)->isChecked());
    view.chooseOption(61);
    QVERIFY(option(61)->isChecked());
}

// QTEST_MAIN builds the application object and runs every private slot in turn, each data function
// feeding its test row by row.
QTEST_MAIN(TestRecordView)
#include "tst_recordview.moc"
