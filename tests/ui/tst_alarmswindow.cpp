// Limits and alarms in the window, through its widgets: value box colours and marks, tab titles, the
// chart's limit lines, View › Alarms (rows, going to a record, acknowledging), the red alarm count,
// bad limits entries, the limits file chosen in View › Limits… and remembered, live alarms from a KISS
// server on 127.0.0.1 in the open alarms window and the title, and the tab strip that follows a title.

#include "core/frameencoder.h"
#include "sources/kissframing.h"
#include "tests/support/testframes.h"
#include "tests/ui/whenmodal.h"
#include "ui/alarmscontroller.h"
#include "ui/alarmswindow.h"
#include "ui/channelchart.h"
#include "ui/mainwindow.h"
#include "ui/recordview.h"
#include "ui/windowmemory.h"

#include "ui/chartplot.h"
#include "ui/fetchdialog.h"
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QSet>
#include <QSettings>
#include <QTabBar>
#include <QTableView>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>

#include <functional>
#include <memory>

namespace {

constexpr int Voltage = 4; // Analog tab; raw 1371 is 20.48 V, 2000 22.87 V, 3500 28.55 V
constexpr int Warning = 60; // Battery_Warning, Digital tab

constexpr char LimitsText[] = "[Battery Voltage]\nRED_LOW = 20.5\nYELLOW_LOW = 22\nYELLOW_HIGH = 28\nRED_HIGH = 29.5\n"
                              "[Battery_Warning]\nRED_WHEN = 2, 3\n";

QByteArray frameWith(std::initializer_list<std::pair<int, std::uint32_t>> raws)
{
    QByteArray frame = FrameLayout::encodeFrame({});
    for (const auto &[channel, raw] : raws)
        FrameLayout::setChannelRaw(frame, channel, raw);
    return frame;
}

/** 1: voltage red low; 2: ok; 3: voltage yellow high, warning CRIT; 4: ok. */
QByteArray recording()
{
    QByteArray out;
    const std::uint32_t raws[][2] = { { 1371, 0 }, { 2000, 0 }, { 3500, 2 }, { 2000, 0 } };
    for (int i = 0; i < 4; ++i)
        out += TestFrames::kissRecord(frameWith({ { Voltage, raws[i][0] }, { Warning, raws[i][1] } }),
            QStringLiteral("2026-12-12 10:00:%1.000 UTC").arg(i * 10, 2, 10, QLatin1Char('0')));
    return out;
}

QStringList rowTexts(const QTableView *table, int row)
{
    QStringList texts;
    for (int column = 0; column < table->model()->columnCount(); ++column)
        texts << table->model()->index(row, column).data().toString();
    return texts;
}

} // namespace

class TestAlarmsWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    // First: the offscreen file dialog behaves best before any window of the run has gone.
    void limitsChosenInTheDialogAreUsedAndRemembered();
    void withoutLimitsNothingChanges();
    void valueBoxesAndTabTitles();
    void chartLimitLines();
    void alarmsWindowRowsAndAcknowledge();
    void badEntriesWarnWithoutBlocking();
    void chosenFileIsRemembered();
    void liveRedAlarmInTitleUntilAcknowledged();
    void liveAlarmsComeOnTopOfTheOpenTable();
    void tabStripFollowsTheTitles();
    void everyStoreChangeLeavesNoStaleLevel();
    void countIsWholeAndOpensTheList();
    void listSortsFiltersAndJumpsToTheChannel();
    void valueBoxTooltipSaysWhy();

private:
    MainWindow &window(const QByteArray &conf = {});
    void load(MainWindow &w);
    QLineEdit *valueBox(int channel) const;

    QTemporaryDir m_config; // the user's folders (and QSettings) of the whole run
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<MainWindow> m_window;
};

void TestAlarmsWindow::initTestCase()
{
    QVERIFY(m_config.isValid());
    qputenv("XDG_CONFIG_HOME", m_config.path().toLocal8Bit());
    qputenv("XDG_DATA_HOME", m_config.filePath(QStringLiteral("data")).toLocal8Bit());
}

void TestAlarmsWindow::init()
{
    QLocale::setDefault(QLocale::c());
    WindowMemory().setLimitsFile(QString());
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(TestFrames::writeFile(m_dir->filePath(QStringLiteral("pass.kss")), recording()));
}

void TestAlarmsWindow::cleanup()
{
    m_window.reset();
    m_dir.reset();
}

MainWindow &TestAlarmsWindow::window(const QByteArray &conf)
{
    if (!conf.isEmpty())
        TestFrames::writeFile(m_dir->filePath(QStringLiteral("conf.ini")), conf);
    m_window = std::make_unique<MainWindow>(m_dir->path());
    m_window->show();
    return *m_window;
}

void TestAlarmsWindow::load(MainWindow &w)
{
    QVERIFY(w.openFiles({ m_dir->filePath(QStringLiteral("pass.kss")) }));
    QTRY_VERIFY(!w.session().isLoading());
    QTRY_VERIFY(!w.session().alarms().isBehind());
}

QLineEdit *TestAlarmsWindow::valueBox(int channel) const
{
    return m_window->findChild<QLineEdit *>(QStringLiteral("Text1_%1").arg(channel));
}

void TestAlarmsWindow::withoutLimitsNothingChanges()
{
    MainWindow &w = window();
    load(w);
    auto *tabs = w.findChild<RecordView *>(QStringLiteral("SSTab1"));
    QCOMPARE(tabs->tabText(0), QStringLiteral("Analog Telemetry"));
    QCOMPARE(valueBox(Voltage)->palette().color(QPalette::Base), QColor(Qt::white));
    QVERIFY(w.findChildren<QLabel *>(QRegularExpression(QStringLiteral("^AlarmMark_"))).isEmpty());
    QVERIFY(!w.findChild<QToolButton *>(QStringLiteral("alarmCount"))->isVisible());
}

void TestAlarmsWindow::valueBoxesAndTabTitles()
{
    TestFrames::writeFile(m_dir->filePath(QStringLiteral("limits.ini")), LimitsText);
    MainWindow &w = window();
    load(w);
    auto *tabs = w.findChild<RecordView *>(QStringLiteral("SSTab1"));
    auto *navigator = w.findChild<QScrollBar *>(QStringLiteral("HScroll1"));

    struct Expected {
        int record;
        QColor voltageBase;
        QColor voltageText;
        QString voltageMark;
        QString warningMark;
        QString analogTab;
        QString digitalTab;
    };
    const Expected table[] = {
        { 1, QColor(192, 0, 0), Qt::white, "\u25BC\u25BC", "", "Analog Telemetry \u2014 RED", "Digital Telemetry" },
        { 2, Qt::white, Qt::black, "", "", "Analog Telemetry", "Digital Telemetry" },
        { 3, QColor(255, 214, 0), Qt::black, "\u25B2", "\u25CF\u25CF", "Analog Telemetry \u2014 YELLOW",
            "Digital Telemetry \u2014 RED" },
    };
    for (const Expected &e : table) {
        navigator->setValue(e.record);
        QCOMPARE(valueBox(Voltage)->palette().color(QPalette::Base), e.voltageBase);
        QCOMPARE(valueBox(Voltage)->palette().color(QPalette::Text), e.voltageText);
        QCOMPARE(tabs->alarmMark(Voltage), e.voltageMark);
        QCOMPARE(tabs->alarmMark(Warning), e.warningMark);
        // Steps in quick succession: the titles follow within RecordView::TitleIntervalMs.
        QTRY_COMPARE(tabs->tabText(0), e.analogTab);
        QTRY_COMPARE(tabs->tabText(1), e.digitalTab);
    }
    // The mark is a label of its own beside the box: the value text stays the number.
    QVERIFY(!valueBox(Voltage)->text().contains(u'\u25B2'));
    auto *mark = w.findChild<QLabel *>(QStringLiteral("AlarmMark_%1").arg(Voltage));
    QVERIFY(mark && mark->isVisible());
    // Apart from the unit, in its font, wide enough for a red double mark.
    auto *unit = w.findChild<QLabel *>(QStringLiteral("Label1_%1").arg(Voltage));
    QVERIFY(mark->x() > unit->x() + unit->fontMetrics().horizontalAdvance(unit->text()));
    QCOMPARE(mark->font().pointSizeF(), unit->font().pointSizeF());
    navigator->setValue(1);
    QVERIFY(mark->width() >= mark->fontMetrics().horizontalAdvance(mark->text()));
    QVERIFY(mark->geometry().right() < valueBox(Voltage)->x() + 232 - 128); // before the next column

    // The selection comes back once the alarm is gone, light blue while limits are in use: its light
    // yellow would look like a yellow alarm.
    navigator->setValue(3);
    w.selectChannel(Voltage);
    QCOMPARE(valueBox(Voltage)->palette().color(QPalette::Base), QColor(255, 214, 0));
    navigator->setValue(2);
    QCOMPARE(valueBox(Voltage)->palette().color(QPalette::Base), QColor(204, 228, 255));
}

void TestAlarmsWindow::chartLimitLines()
{
    TestFrames::writeFile(m_dir->filePath(QStringLiteral("limits.ini")), LimitsText);
    MainWindow &w = window();
    load(w);
    auto *chart = w.findChild<ChannelChart *>(QStringLiteral("Frame1"));
    w.selectChannel(Voltage);
    const std::vector<ChannelChart::LimitLine> lines = chart->limitLines();
    QCOMPARE(lines.size(), std::size_t(4));
    // By level: colour, dash pattern and label; never the trace's colour.
    const struct {
        double value;
        Level level;
        const char *label;
    } expected[] = { { 20.5, Level::Red, "red 20.5" }, { 22, Level::Yellow, "yellow 22" },
        { 28, Level::Yellow, "yellow 28" }, { 29.5, Level::Red, "red 29.5" } };
    for (std::size_t i = 0; i < 4; ++i) {
        QCOMPARE(lines[i].value, expected[i].value);
        QCOMPARE(lines[i].level, expected[i].level);
        QCOMPARE(lines[i].label, QString::fromLatin1(expected[i].label));
        QVERIFY(lines[i].color != chart->model().series(0).color);
    }
    QVERIFY(lines[0].color == lines[3].color && lines[0].style == lines[3].style);
    QVERIFY(lines[0].color != lines[1].color && lines[0].style != lines[1].style);
    QVERIFY(lines[0].color.red() > 150 && lines[0].color.green() < 50); // red
    QVERIFY(lines[1].color.red() > 150 && lines[1].color.green() > 100 && lines[1].color.blue() < 50); // yellow

    // The value axis shows every bound, with bars too, and bars do not pull it down to 0.
    for (const bool bars : { false, true }) {
        auto *b = chart->findChild<QCheckBox *>(QStringLiteral("Check1"));
        if (b->isChecked() != bars)
            QTest::mouseClick(b, Qt::LeftButton);
        const QCPRange range = chart->plot()->yAxis->range();
        QVERIFY2(range.lower < 20.5 && range.upper > 29.5, qPrintable(QString::number(range.lower)));
        QVERIFY(range.lower > 10);
    }
    // No added trace takes a level's colour.
    for (const int channel : { 0, 1, 2, 3, 5 })
        chart->addChannel(channel);
    for (int series = 1; series <= chart->model().seriesCount(); ++series) {
        const QColor colour = chart->model().series(series - 1).color;
        const bool reddish = colour.red() > 150 && colour.green() < 80;
        const bool yellowish = colour.red() > 180 && colour.green() > 100 && colour.blue() < 80;
        QVERIFY2(!reddish && !yellowish, qPrintable(colour.name()));
    }
    // A channel without analog limits draws none.
    w.selectChannel(0);
    QVERIFY(chart->limitLines().empty());
}

void TestAlarmsWindow::alarmsWindowRowsAndAcknowledge()
{
    TestFrames::writeFile(m_dir->filePath(QStringLiteral("limits.ini")), LimitsText);
    MainWindow &w = window();
    load(w);
    auto *count = w.findChild<QToolButton *>(QStringLiteral("alarmCount"));
    QVERIFY(count->isVisible());
    QCOMPARE(count->text(), QStringLiteral("2 red alarms"));

    w.findChild<QAction *>(QStringLiteral("MnuAlarms"))->trigger();
    AlarmsWindow *alarms = w.alarms()->alarmsWindow();
    QVERIFY(alarms && alarms->isVisible() && !alarms->isModal());
    auto *table = alarms->findChild<QTableView *>(QStringLiteral("alarmTable"));
    QVERIFY(table);
    // Newest first.
    QCOMPARE(table->model()->rowCount(), 6);
    QCOMPARE(
        rowTexts(table, 0), (QStringList { "4", "2026-12-12 10:00:30.000", "Battery_Warning", "NONE", "ok", "1", "" }));
    QCOMPARE(
        rowTexts(table, 1), (QStringList { "4", "2026-12-12 10:00:30.000", "Battery Voltage", "22.9", "ok", "1", "" }));
    QCOMPARE(rowTexts(table, 5),
        (QStringList { "1", "2026-12-12 10:00:00.000", "Battery Voltage", "20.5", "red", "1", "" }));

    // Enter and a double click go to the row's record.
    auto *navigator = w.findChild<QScrollBar *>(QStringLiteral("HScroll1"));
    table->setFocus();
    table->setCurrentIndex(table->model()->index(3, 0)); // record 3, the warning red
    QTest::keyClick(table, Qt::Key_Return);
    QCOMPARE(navigator->value(), 3);
    const QRect cell = table->visualRect(table->model()->index(5, 2));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, cell.center());
    QCOMPARE(navigator->value(), 1);

    // Acknowledge the selected row (record 1's red), then all.
    table->selectRow(5);
    QTest::mouseClick(alarms->findChild<QPushButton *>(QStringLiteral("acknowledgeSelected")), Qt::LeftButton);
    QVERIFY(!rowTexts(table, 5).last().isEmpty());
    QCOMPARE(rowTexts(table, 3).last(), QString());
    QCOMPARE(count->text(), QStringLiteral("1 red alarm"));
    QTest::mouseClick(alarms->findChild<QPushButton *>(QStringLiteral("acknowledgeAll")), Qt::LeftButton);
    QCOMPARE(count->text(), QStringLiteral("0 red alarms"));
    for (int row = 0; row < 6; ++row)
        QVERIFY(!rowTexts(table, row).last().isEmpty());

    // A new load starts the list again and the window follows it.
    load(w);
    QCOMPARE(table->model()->rowCount(), 6);
    QCOMPARE(count->text(), QStringLiteral("2 red alarms"));
}

void TestAlarmsWindow::badEntriesWarnWithoutBlocking()
{
    MainWindow &w = window();
    TestFrames::writeFile(m_dir->filePath(QStringLiteral("bad.ini")),
        "[Battery Voltage]\nRED_LOW = 20.5\nYELLOW_HIGH = lots\n[Nowhere]\nRED_LOW = 1\n");
    QVERIFY(w.alarms()->loadLimits(m_dir->filePath(QStringLiteral("bad.ini")), false));
    const QString status = w.findChild<QLineEdit *>(QStringLiteral("Text4"))->text();
    QVERIFY2(status.contains(u"bad.ini, line 3") && status.contains(u"1 more"), qPrintable(status));
    QMessageBox *box = nullptr;
    QTRY_VERIFY((box = w.findChild<QMessageBox *>(QStringLiteral("LimitsWarning"))) && box->isVisible());
    QVERIFY(!box->isModal());
    QVERIFY(box->detailedText().contains(u"line 4"));
    // The good entry is used, and the window still takes input.
    load(w);
    QCOMPARE(w.session().alarms().entries().size(), std::size_t(2)); // red at 1, ok at 2
    QVERIFY(QApplication::activeModalWidget() == nullptr);
}

void TestAlarmsWindow::chosenFileIsRemembered()
{
    const QString chosen = m_dir->filePath(QStringLiteral("chosen.ini"));
    TestFrames::writeFile(chosen, "[Battery_Warning]\nYELLOW_WHEN = 2\n");
    {
        MainWindow &w = window();
        QVERIFY(!w.session().alarms().hasLimits());
        QVERIFY(w.findChild<QAction *>(QStringLiteral("MnuLimits")));
        QVERIFY(w.alarms()->loadLimits(chosen, true));
        // A file that cannot be read is not remembered.
        QVERIFY(!w.alarms()->loadLimits(m_dir->filePath(QStringLiteral("none.ini")), true));
    }
    MainWindow &again = window();
    QCOMPARE(again.session().limitsPath(), chosen);
    QCOMPARE(again.session().alarms().limits().channels.size(), std::size_t(1));
    // Kept with the rest of what the window remembers, in one file.
    QCOMPARE(WindowMemory().limitsFile(), chosen);
    QVERIFY(!QFile::exists(m_config.filePath(QStringLiteral("korvex7/korvex7.conf"))));
    QCOMPARE(again.session().alarms().limits().channels[0].channel, Warning);
}

void TestAlarmsWindow::liveRedAlarmInTitleUntilAcknowledged()
{
    TestFrames::writeFile(m_dir->filePath(QStringLiteral("limits.ini")), LimitsText);
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    MainWindow &w = window("TCP_SERVER=127.0.0.1\r\nTCP_PORT=" + QByteArray::number(server.serverPort()) + "\r\n");
    const QString title = w.windowTitle();
    QTest::mouseClick(w.findChild<QCheckBox *>(QStringLiteral("Check5")), Qt::LeftButton);
    QVERIFY(server.waitForNewConnection(5000));
    QTcpSocket *peer = server.nextPendingConnection();
    peer->write(kissFrame(0x00, frameWith({ { Voltage, 2000 } })));
    peer->flush();
    QTRY_COMPARE_WITH_TIMEOUT(w.session().telemetry().store.recordCount(), 1, 5000);
    QCOMPARE(w.windowTitle(), title);

    peer->write(kissFrame(0x00, frameWith({ { Voltage, 1371 } })));
    peer->flush();
    QTRY_COMPARE_WITH_TIMEOUT(w.windowTitle(), title + QStringLiteral(" \u2014 RED ALARM: Battery Voltage"), 5000);
    // It stays in the status line while frames are logged.
    auto *status = w.findChild<QLineEdit *>(QStringLiteral("Text4"));
    QTRY_VERIFY(status->text().startsWith(u"RED ALARM: Battery Voltage = 20.48466 at "));
    QTRY_COMPARE(valueBox(Voltage)->palette().color(QPalette::Base), QColor(192, 0, 0));
    QCOMPARE(w.findChild<QToolButton *>(QStringLiteral("alarmCount"))->text(), QStringLiteral("1 red alarm"));

    // Going back to ok leaves the title as it is: the alarm waits for the operator.
    peer->write(kissFrame(0x00, frameWith({ { Voltage, 2000 } })));
    peer->flush();
    QTRY_COMPARE_WITH_TIMEOUT(w.session().telemetry().store.recordCount(), 3, 5000);
    QVERIFY(w.windowTitle().contains(u"RED ALARM"));
    QTRY_VERIFY(status->text().startsWith(u"RED ALARM: Battery Voltage"));
    w.findChild<QAction *>(QStringLiteral("MnuAlarms"))->trigger();
    QTest::mouseClick(
        w.alarms()->alarmsWindow()->findChild<QPushButton *>(QStringLiteral("acknowledgeAll")), Qt::LeftButton);
    QCOMPARE(w.windowTitle(), title);
    QTest::mouseClick(w.findChild<QCheckBox *>(QStringLiteral("Check5")), Qt::LeftButton);
}

void TestAlarmsWindow::limitsChosenInTheDialogAreUsedAndRemembered()
{
    const QString chosen = m_dir->filePath(QStringLiteral("picked/station.ini"));
    QVERIFY(QDir().mkpath(QFileInfo(chosen).path()));
    QVERIFY(TestFrames::writeFile(chosen, LimitsText));
    {
        MainWindow &w = window();
        load(w);
        QCOMPARE(valueBox(Voltage)->palette().color(QPalette::Base), QColor(Qt::white));

        QString filter;
        whenModal([&](QWidget *modal) {
            auto *dialog = qobject_cast<QFileDialog *>(modal);
            QVERIFY(dialog);
            filter = dialog->selectedNameFilter();
            dialog->setDirectory(QFileInfo(chosen).path());
            dialog->selectFile(chosen);
            // done(), not accept(): accept() waits for the dialog's file model.
            static_cast<QDialog *>(dialog)->done(QDialog::Accepted);
        });
        w.findChild<QAction *>(QStringLiteral("MnuLimits"))->trigger();
        QCOMPARE(filter, QStringLiteral("Limits files (*.ini)"));
        QCOMPARE(w.session().limitsPath(), chosen);

        // The record shown takes its colours at once, and the alarms of the load are listed.
        QTRY_VERIFY(!w.session().alarms().isBehind());
        QCOMPARE(w.findChild<QScrollBar *>(QStringLiteral("HScroll1"))->value(), 1);
        QCOMPARE(valueBox(Voltage)->palette().color(QPalette::Base), QColor(192, 0, 0));
        QCOMPARE(
            w.findChild<RecordView *>(QStringLiteral("SSTab1"))->alarmMark(Voltage), QStringLiteral("\u25BC\u25BC"));
        QCOMPARE(w.findChild<QToolButton *>(QStringLiteral("alarmCount"))->text(), QStringLiteral("2 red alarms"));
        w.findChild<QAction *>(QStringLiteral("MnuAlarms"))->trigger();
        QCOMPARE(w.alarms()->alarmsWindow()->table()->model()->rowCount(), 6);
        const QString status = w.findChild<QLineEdit *>(QStringLiteral("Text4"))->text();
        QVERIFY2(status.contains(u"Limits of 2 channels"), qPrintable(status));
    }

    // The next start uses the chosen file, not the one the program would find by itself.
    QVERIFY(TestFrames::writeFile(m_dir->filePath(QStringLiteral("limits.ini")), "[Battery_Warning]\nRED_WHEN = 0\n"));
    MainWindow &again = window();
    QCOMPARE(again.session().limitsPath(), chosen);
    load(again);
    QCOMPARE(valueBox(Voltage)->palette().color(QPalette::Base), QColor(192, 0, 0));
    QCOMPARE(again.findChild<QToolButton *>(QStringLiteral("alarmCount"))->text(), QStringLiteral("2 red alarms"));
}

void TestAlarmsWindow::liveAlarmsComeOnTopOfTheOpenTable()
{
    TestFrames::writeFile(m_dir->filePath(QStringLiteral("limits.ini")), LimitsText);
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    MainWindow &w = window("TCP_SERVER=127.0.0.1\r\nTCP_PORT=" + QByteArray::number(server.serverPort()) + "\r\n");
    w.findChild<QAction *>(QStringLiteral("MnuAlarms"))->trigger();
    AlarmsWindow *alarms = w.alarms()->alarmsWindow();
    QVERIFY(alarms && alarms->isVisible());
    QTableView *table = alarms->table();
    auto *count = w.findChild<QToolButton *>(QStringLiteral("alarmCount"));
    QCOMPARE(table->model()->rowCount(), 0);
    QCOMPARE(count->text(), QStringLiteral("0 red alarms"));

    QTest::mouseClick(w.findChild<QCheckBox *>(QStringLiteral("Check5")), Qt::LeftButton);
    QVERIFY(server.waitForNewConnection(5000));
    QTcpSocket *peer = server.nextPendingConnection();
    const auto send = [peer](const QByteArray &frame) {
        peer->write(kissFrame(0x00, frame));
        peer->flush();
    };

    // Within limits: no row.
    send(frameWith({ { Voltage, 2000 } }));
    QTRY_COMPARE_WITH_TIMEOUT(w.session().telemetry().store.recordCount(), 1, 5000);
    QCOMPARE(table->model()->rowCount(), 0);

    send(frameWith({ { Voltage, 1371 } }));
    QTRY_COMPARE_WITH_TIMEOUT(table->model()->rowCount(), 1, 5000);
    QCOMPARE(rowTexts(table, 0).mid(2, 3), (QStringList { "Battery Voltage", "20.5", "red" }));
    QCOMPARE(rowTexts(table, 0).first(), QStringLiteral("2"));
    QTRY_COMPARE(count->text(), QStringLiteral("1 red alarm"));

    // The operator has the red row selected while two more changes come in one frame: they go on top,
    // the later channel first, and the selection stays on the row it was on.
    table->selectRow(0);
    send(frameWith({ { Voltage, 3500 }, { Warning, 2 } }));
    QTRY_COMPARE_WITH_TIMEOUT(table->model()->rowCount(), 3, 5000);
    QCOMPARE(rowTexts(table, 0).mid(0, 1) + rowTexts(table, 0).mid(2, 3),
        (QStringList { "3", "Battery_Warning", "CRIT", "red" }));
    QCOMPARE(rowTexts(table, 1).mid(2, 3), (QStringList { "Battery Voltage", "28.5", "yellow" }));
    QCOMPARE(rowTexts(table, 2).first(), QStringLiteral("2"));
    QTRY_COMPARE(count->text(), QStringLiteral("2 red alarms"));

    QTest::mouseClick(alarms->findChild<QPushButton *>(QStringLiteral("acknowledgeSelected")), Qt::LeftButton);
    QVERIFY(!rowTexts(table, 2).last().isEmpty());
    QCOMPARE(rowTexts(table, 0).last(), QString());
    QCOMPARE(count->text(), QStringLiteral("1 red alarm"));
    QTest::mouseClick(w.findChild<QCheckBox *>(QStringLiteral("Check5")), Qt::LeftButton);
}

void TestAlarmsWindow::tabStripFollowsTheTitles()
{
    // A tab title that changes with the level moves the strip without a layout of the whole tab
    // control: the strip must stand where that layout puts it, and the screen show what a fresh
    // paint shows.
    TestFrames::writeFile(m_dir->filePath(QStringLiteral("limits.ini")), LimitsText);
    MainWindow &w = window();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    load(w);
    auto *tabs = w.findChild<RecordView *>(QStringLiteral("SSTab1"));
    QTabBar *strip = tabs->tabBar();
    auto *navigator = w.findChild<QScrollBar *>(QStringLiteral("HScroll1"));
    const QRect band(tabs->mapTo(&w, QPoint(0, 0)), QSize(tabs->width(), strip->geometry().bottom() + 4));

    QSet<int> widths;
    for (const int record : { 2, 1, 2, 3, 4 }) {
        QTest::qWait(RecordView::TitleIntervalMs); // the titles change with this step, not later
        navigator->setValue(record);
        QApplication::processEvents(); // the strip's layout request, then the paint
        QApplication::processEvents();
        const QRect moved = strip->geometry();
        widths.insert(moved.width());
        // The offscreen platform's grab of the screen is cut at the window's size in device-independent
        // pixels: at a display scale other than 1 only the strip's place can be compared.
        if (w.devicePixelRatio() == 1) {
            const QImage onScreen
                = w.screen()->grabWindow(w.winId(), band.x(), band.y(), band.width(), band.height()).toImage();
            const QImage painted = w.grab(band).toImage();
            QCOMPARE(onScreen.convertToFormat(QImage::Format_RGB32), painted.convertToFormat(QImage::Format_RGB32));
        }
        tabs->setTabText(0, tabs->tabText(0)); // QTabWidget's own layout of the whole control
        QCOMPARE(strip->geometry(), moved);
    }
    QCOMPARE(widths.size(), 3); // plain, "— RED", "— YELLOW" titles all shown
}

void TestAlarmsWindow::everyStoreChangeLeavesNoStaleLevel()
{
    // Each way the store is emptied or refilled: no box, mark, title, count or row of the records
    // that are gone stays behind.
    TestFrames::writeFile(m_dir->filePath(QStringLiteral("limits.ini")), LimitsText);
    const QString calm = m_dir->filePath(QStringLiteral("calm.kss"));
    TestFrames::writeFile(
        calm, TestFrames::kissRecord(frameWith({ { Voltage, 2000 } }), "2026-12-12 11:00:00.000 UTC"));
    const auto chooseInDialog = [](const QString &path) {
        whenModal([path](QWidget *modal) {
            auto *dialog = qobject_cast<QFileDialog *>(modal);
            QVERIFY(dialog);
            if (path.isEmpty()) {
                dialog->reject();
                return;
            }
            dialog->selectFile(path);
            static_cast<QDialog *>(dialog)->done(QDialog::Accepted);
        });
    };
    struct Way {
        const char *name;
        std::function<void(MainWindow &)> change;
        int records; // in the store afterwards
    };
    const Way ways[] = {
        { "cancelled open",
            [&](MainWindow &w) {
                chooseInDialog({});
                w.findChild<QAction *>(QStringLiteral("MnuOpenKISSFile"))->trigger();
            },
            0 },
        { "refused open",
            [&](MainWindow &w) {
                chooseInDialog(QStringLiteral("/dev/zero"));
                w.findChild<QAction *>(QStringLiteral("MnuOpenKISSFile"))->trigger();
                QTRY_VERIFY(w.findChild<QMessageBox *>(QStringLiteral("NotAFileMessage")));
                w.findChild<QMessageBox *>(QStringLiteral("NotAFileMessage"))->close();
            },
            0 },
        { "new batch", [&](MainWindow &w) { QVERIFY(w.openFiles({ calm })); }, 1 },
        { "fetch",
            [&](MainWindow &w) {
                w.findChild<QAction *>(QStringLiteral("MnuFetchSatnogs"))->trigger();
                auto *fetch = w.findChild<FetchDialog *>();
                QVERIFY(fetch);
                // Loaded as the open command would load a SatNOGS export.
                const QString fetched = m_dir->filePath(QStringLiteral("satnogs-99871.csv"));
                TestFrames::writeFile(
                    fetched, "2026-12-12 11:00:00," + frameWith({ { Voltage, 2000 } }).toHex().toUpper() + "\n");
                emit fetch->fetched(fetched);
                fetch->close();
            },
            1 },
    };
    for (const Way &way : ways) {
        MainWindow &w = window();
        load(w);
        w.findChild<QAction *>(QStringLiteral("MnuAlarms"))->trigger();
        QTableView *table = w.alarms()->alarmsWindow()->table();
        auto *tabs = w.findChild<RecordView *>(QStringLiteral("SSTab1"));
        auto *count = w.findChild<QToolButton *>(QStringLiteral("alarmCount"));
        QCOMPARE(table->model()->rowCount(), 6);
        QTRY_COMPARE(tabs->tabText(0), QStringLiteral("Analog Telemetry \u2014 RED"));

        way.change(w);
        QTRY_VERIFY(!w.session().isLoading());
        QTRY_VERIFY(!w.session().alarms().isBehind());
        QVERIFY2(w.session().telemetry().store.recordCount() == way.records, way.name);
        QVERIFY2(valueBox(Voltage)->palette().color(QPalette::Base) != QColor(192, 0, 0), way.name);
        QVERIFY2(tabs->alarmMark(Voltage).isEmpty(), way.name);
        QTRY_COMPARE(tabs->tabText(0), QStringLiteral("Analog Telemetry"));
        QCOMPARE(tabs->tabText(1), QStringLiteral("Digital Telemetry"));
        QVERIFY2(count->text() == QStringLiteral("0 red alarms"), qPrintable(count->text()));
        QVERIFY2(table->model()->rowCount() == 0, way.name);
        m_window.reset();
    }
}

void TestAlarmsWindow::countIsWholeAndOpensTheList()
{
    TestFrames::writeFile(m_dir->filePath(QStringLiteral("limits.ini")), LimitsText);
    MainWindow &w = window();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    load(w);
    auto *count = w.findChild<QToolButton *>(QStringLiteral("alarmCount"));
    QVERIFY(count->isVisible());
    QMenuBar *bar = w.menuBar();
    // Whole at every count up to a million, inside the bar and clear of the last menu.
    const QRect lastMenu = bar->actionGeometry(bar->actions().last());
    for (const int red : { 1, 62, 62500, 1'000'000 }) {
        count->setText(AlarmsController::countText(red));
        QApplication::processEvents();
        QVERIFY2(
            count->width() >= count->fontMetrics().horizontalAdvance(count->text()) + 4, qPrintable(count->text()));
        QVERIFY2(bar->rect().contains(count->geometry()),
            qPrintable(QStringLiteral("%1,%2 %3x%4 in %5x%6")
                           .arg(count->x())
                           .arg(count->y())
                           .arg(count->width())
                           .arg(count->height())
                           .arg(bar->width())
                           .arg(bar->height())));
        QVERIFY(!count->geometry().intersects(lastMenu));
    }
    QTest::mouseClick(count, Qt::LeftButton);
    QVERIFY(w.alarms()->alarmsWindow() && w.alarms()->alarmsWindow()->isVisible());
}

void TestAlarmsWindow::listSortsFiltersAndJumpsToTheChannel()
{
    TestFrames::writeFile(m_dir->filePath(QStringLiteral("limits.ini")), LimitsText);
    MainWindow &w = window();
    load(w);
    w.findChild<QAction *>(QStringLiteral("MnuAlarms"))->trigger();
    AlarmsWindow *alarms = w.alarms()->alarmsWindow();
    QTableView *table = alarms->table();
    QAbstractItemModel *model = table->model();
    const auto column = [model](int c) {
        QStringList texts;
        for (int row = 0; row < model->rowCount(); ++row)
            texts << model->index(row, c).data().toString();
        return texts;
    };
    // One line per row: the reception time fits its column.
    QVERIFY(!table->wordWrap());
    QVERIFY(table->columnWidth(AlarmTableModel::Received)
        >= table->fontMetrics().horizontalAdvance(model->index(0, AlarmTableModel::Received).data().toString()));
    QVERIFY(table->verticalHeader()->defaultSectionSize() < 2 * table->fontMetrics().height());

    // Every column sorts both ways, by its value, not its text.
    table->sortByColumn(AlarmTableModel::Value, Qt::AscendingOrder);
    QCOMPARE(column(AlarmTableModel::Value), (QStringList { "NONE", "CRIT", "20.5", "22.9", "22.9", "28.5" }));
    table->sortByColumn(AlarmTableModel::Channel, Qt::DescendingOrder);
    QCOMPARE(column(AlarmTableModel::Channel).first(), QStringLiteral("Battery_Warning"));
    QCOMPARE(column(AlarmTableModel::Channel).last(), QStringLiteral("Battery Voltage"));
    table->sortByColumn(AlarmTableModel::Level, Qt::DescendingOrder);
    QCOMPARE(column(AlarmTableModel::Level), (QStringList { "red", "red", "yellow", "ok", "ok", "ok" }));
    table->sortByColumn(AlarmTableModel::Record, Qt::AscendingOrder);
    QCOMPARE(column(AlarmTableModel::Record), (QStringList { "1", "2", "3", "3", "4", "4" }));

    // Filters: channel, level, not acknowledged; "n of m".
    auto *channels = alarms->findChild<QComboBox *>(QStringLiteral("alarmChannelFilter"));
    auto *levels = alarms->findChild<QComboBox *>(QStringLiteral("alarmLevelFilter"));
    auto *unacknowledged = alarms->findChild<QCheckBox *>(QStringLiteral("alarmUnacknowledgedFilter"));
    channels->setCurrentIndex(channels->findText(QStringLiteral("Battery_Warning")));
    QCOMPARE(column(AlarmTableModel::Value), (QStringList { "CRIT", "NONE" }));
    QCOMPARE(alarms->findChild<QLabel *>(QStringLiteral("alarmShownCount"))->text(), QStringLiteral("2 of 6 changes"));
    channels->setCurrentIndex(0);
    levels->setCurrentIndex(levels->findText(QStringLiteral("red")));
    QCOMPARE(column(AlarmTableModel::Record), (QStringList { "1", "3" }));
    table->selectRow(0);
    QTest::mouseClick(alarms->findChild<QPushButton *>(QStringLiteral("acknowledgeSelected")), Qt::LeftButton);
    // The time of acknowledgement, UTC.
    const QDateTime acknowledged = QDateTime::fromString(
        model->index(0, AlarmTableModel::Acknowledged).data().toString(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    QVERIFY(acknowledged.isValid());
    QVERIFY(qAbs(acknowledged.toSecsSinceEpoch() - QDateTime::currentSecsSinceEpoch()) < 60 * 60 * 24);
    unacknowledged->setChecked(true);
    QCOMPARE(column(AlarmTableModel::Record), (QStringList { "3" }));

    // A jump to a digital channel's change brings the Digital tab up and selects the channel.
    auto *tabs = w.findChild<RecordView *>(QStringLiteral("SSTab1"));
    QCOMPARE(tabs->currentIndex(), 0);
    table->setFocus();
    table->setCurrentIndex(model->index(0, 0));
    QTest::keyClick(table, Qt::Key_Return);
    QCOMPARE(w.findChild<QScrollBar *>(QStringLiteral("HScroll1"))->value(), 3);
    QCOMPARE(tabs->currentIndex(), 1);
    QCOMPARE(w.selectedChannel(), Warning);
    QVERIFY(w.findChild<QAbstractButton *>(QStringLiteral("Option1_%1").arg(Warning))->isChecked());
}

void TestAlarmsWindow::valueBoxTooltipSaysWhy()
{
    TestFrames::writeFile(m_dir->filePath(QStringLiteral("limits.ini")),
        "[Battery Voltage]\nRED_LOW = 20.5\nYELLOW_LOW = 22\nPERSISTENCE = 2\n");
    // Two records below 20.5 make it red at #2; one inside (#3) leaves it red, held by persistence.
    QByteArray frames;
    for (const int raw : { 1371, 1371, 2000 })
        frames += TestFrames::kissRecord(frameWith({ { Voltage, std::uint32_t(raw) } }), "2026-12-12 10:00:00.000 UTC");
    TestFrames::writeFile(m_dir->filePath(QStringLiteral("pass.kss")), frames);
    MainWindow &w = window();
    load(w);
    auto *navigator = w.findChild<QScrollBar *>(QStringLiteral("HScroll1"));
    navigator->setValue(3);
    QCOMPARE(valueBox(Voltage)->palette().color(QPalette::Base), QColor(192, 0, 0));
    QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), valueBox(Voltage)->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(valueBox(Voltage), &help);
    const QString tip = QToolTip::text();
    QVERIFY2(tip.contains(u"red below 20.5, yellow below 22") && tip.contains(u"persistence 2")
            && tip.contains(u"red since #2: 2 records in a row below 20.5")
            && tip.contains(u"this value on its own is ok"),
        qPrintable(tip));
    // A channel without limits has no such tooltip.
    QVERIFY(w.alarms()->levelReason(3, 0).isEmpty());
}

QTEST_MAIN(TestAlarmsWindow)
#include "tst_alarmswindow.moc"
