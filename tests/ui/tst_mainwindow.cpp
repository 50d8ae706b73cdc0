// The main window through its real widgets: layout and names, the record view, navigation,
// channel selection, open commands with the file dialog, exports, screenshot, about box, conf.ini.

#include "core/channelcatalogue.h"
#include "core/framedecoder.h"
#include "core/framelayout.h"
#include "tests/support/readonlyfolder.h"
#include "tests/support/testframes.h"
#include "tests/ui/whenmodal.h"
#include "ui/aboutbox.h"
#include "ui/channelchart.h"
#include "ui/dumpview.h"
#include "ui/helpwindow.h"
#include "ui/lampwidget.h"
#include "ui/mainwindow.h"
#include "ui/screenshot.h"
#include "ui/statusline.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>

#include <functional>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

/** The window's 735 x 767 as a picture of the screen holds them: in device pixels at a display scale. */
QSize pictureOfForm()
{
    return QSize(735, 767) * qApp->devicePixelRatio();
}

QString readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()) : QString();
}

} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void openDialogsStartWhereTheyWereLeft();
    void initTestCase();
    void init();
    void cleanup();

    void controlsAndStartState();
    void noCaptionClipped();
    void showRecordTexts();
    void navigatorBeforeAnyLoad();
    void navigatorKeyboard();
    void channelSelection();
    void arrowKeysMoveInTheShownGrid_data();
    void arrowKeysMoveInTheShownGrid();
    void valueBoxesShowTheWidestValues();
    void liveFrameShowsNewestRecord();
    void openCommandCancelledAfterLoad();
    void openCommandLoadsChosenFilesInSortedOrder();
    void droppedFilesOpenByExtension();
    void droppedNamesThatAreNotUtf8();
    void filesThatGiveNothingAreNamedInTheStatusLine();
    void longLoadShowsProgressAndStaysResponsive();
    void closingDuringLoadStopsTheBatch();
    void exitDuringALoadThatTakesMinutes();
    void onlyRegularFilesOpened_data();
    void onlyRegularFilesOpened();
    void counterAndStatusLineFit();
    void programOpensFilesNamedOnItsCommandLine();
    void dumpTabFollowsTheDump();
    void tlmReportReadsTheBoxesAsTheyStand();
    void exportThatCannotBeWritten();
    void screenshotNames_data();
    void screenshotNames();
    void screenshotWithoutConverter();
    void screenshotThatCannotBeSaved();
    void screenshotReplacesAPlantedLink();
    void screenshotPathShapedLikeAnOption();
    void aboutBoxOnlyOnceAndNonModal();
    void tooltipsOnTheSmallButtons();
    void configurationApplied_data();
    void configurationApplied();
    void configurationFromTheUsersFolder();
    void unreadableConfigurationIsReported();
    void screenshotOfAnInstalledProgramGoesToPictures();
    void confIniThatIsNoFileIsNotRead_data();
    void confIniThatIsNoFileIsNotRead();
    void openRecentKeepsTheLastTenAlsoThoseThatFailed();
    void standardShortcuts();
    void longStatusTextKeepsTheFileNameInSight_data();
    void longStatusTextKeepsTheFileNameInSight();

private:
    MainWindow &window(const QByteArray &confIni = {});
    template <typename T> T *child(const char *name)
    {
        T *widget = m_window->findChild<T *>(QLatin1StringView(name));
        if (!widget)
            qFatal("no %s", name);
        return widget;
    }
    QString text(const char *name) { return child<QLineEdit>(name)->text(); }
    QString label(const char *name) { return child<QLabel>(name)->text(); }
    QAction *action(const char *name) { return m_window->findChild<QAction *>(QLatin1StringView(name)); }
    QString write(const QString &name, const QByteArray &bytes);
    QStringList recentTexts();
    QString converterScript();

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<MainWindow> m_window;
    QString m_startDir;
    QByteArray m_home;
    QByteArray m_path;
};

void TestMainWindow::initTestCase()
{
    // Tests close their windows (Ctrl+Q, Exit); the application must go on to the next test.
    QApplication::setQuitOnLastWindowClosed(false);
    QLocale::setDefault(QLocale::c());
    m_startDir = QDir::currentPath();
    m_home = qgetenv("HOME");
    m_path = qgetenv("PATH");
}

void TestMainWindow::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // The user's folders of each test are its own, never those of whoever runs the tests.
    qputenv("XDG_CONFIG_HOME", m_dir->filePath(QStringLiteral("config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", m_dir->filePath(QStringLiteral("data")).toLocal8Bit());
}

void TestMainWindow::cleanup()
{
    m_window.reset();
    QDir::setCurrent(m_startDir);
    qputenv("HOME", m_home);
    qputenv("PATH", m_path);
}

MainWindow &TestMainWindow::window(const QByteArray &confIni)
{
    if (!confIni.isNull())
        write(QStringLiteral("conf.ini"), confIni);
    m_window = std::make_unique<MainWindow>(m_dir->path());
    return *m_window;
}

QString TestMainWindow::write(const QString &name, const QByteArray &bytes)
{
    const QString path = m_dir->filePath(name);
    QDir().mkpath(QFileInfo(path).path());
    if (!TestFrames::writeFile(path, bytes))
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

/**
 * A stand-in "nconvert" that writes its arguments, one per line, to args.txt beside itself, put first
 * on PATH where the window looks for the converter.
 */
QString TestMainWindow::converterScript()
{
    const QString path = write(QStringLiteral("bin/nconvert"),
        "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$(dirname \"$0\")/args.tmp\"\n"
        "mv \"$(dirname \"$0\")/args.tmp\" \"$(dirname \"$0\")/args.txt\"\n");
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("PATH", QFile::encodeName(QFileInfo(path).path()) + ':' + m_path);
    return path;
}

void TestMainWindow::controlsAndStartState()
{
    MainWindow &w = window();
    QCOMPARE(w.objectName(), QStringLiteral("Form1"));
    QCOMPARE(w.windowTitle(), QStringLiteral("KORVEX7 Telemetry Decoder"));
    QCOMPARE(w.minimumSize(), w.maximumSize());
    // Where it fits, the window opens whole and centred, without scroll bars.
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(w.centralWidget()->size(), QSize(735, 767));
    const QRect available = w.screen()->availableGeometry();
    QTRY_VERIFY((w.frameGeometry().center() - available.center()).manhattanLength() <= 2);
    QCOMPARE(w.size(), QSize(735, 767 + w.menuBar()->height()));
    QVERIFY(!w.findChild<QScrollArea *>()->verticalScrollBar()->isVisible());
    QVERIFY(!w.findChild<QScrollArea *>()->horizontalScrollBar()->isVisible());
    QVERIFY(!w.windowIcon().isNull());
    QCOMPARE(w.centralWidget()->palette().color(QPalette::Window), QColor(240, 240, 240));

    // Menus: captions and order.
    QStringList menus;
    for (QAction *a : w.menuBar()->actions())
        menus << a->text();
    QCOMPARE(menus, (QStringList { "File", "TLM File", "View", "Chart", "Info" }));
    QCOMPARE(action("MnuOpenKISSFile")->text(), QStringLiteral("Open KISS File"));
    QCOMPARE(action("MnuOpenServerLog")->text(), QStringLiteral("Open SatNOGS CSV"));
    QCOMPARE(action("MenuFileExit")->text(), QStringLiteral("Exit"));
    QCOMPARE(action("WriteCSVFile")->text(), QStringLiteral("Write CSV File"));
    QCOMPARE(action("WriteTLMFile")->text(), QStringLiteral("Write TLM File"));
    QCOMPARE(action("MnuExport")->text(), QStringLiteral("Export…"));
    QCOMPARE(action("MnuPasses")->text(), QStringLiteral("Passes"));
    QVERIFY(action("MnuInfo"));

    // Controls with their captions, places and start state.
    QCOMPARE(child<QCheckBox>("Check5")->text(), QStringLiteral("TCP client"));
    QVERIFY(!child<QCheckBox>("Check5")->isChecked());
    QCOMPARE(child<LampWidget>("Shape10")->color(), QColor(192, 192, 192));
    QCOMPARE(child<LampWidget>("Shape10")->geometry(), QRect(104, 12, 17, 9));
    QCOMPARE(label("Label2"), QString());
    QCOMPARE(label("Label5"), QString());
    // Label5 keeps its right edge and height, and may reach further left than 592 to show a path whole.
    const QRect pathPlace = child<QLabel>("Label5")->geometry();
    QCOMPARE(pathPlace.right(), 720);
    QCOMPARE(pathPlace.top(), 8);
    QCOMPARE(pathPlace.height(), 17);
    QVERIFY(pathPlace.left() <= 592 && pathPlace.left() > child<QLabel>("Label2")->geometry().right());
    auto *tabs = child<QTabWidget>("SSTab1");
    QCOMPARE(tabs->geometry(), QRect(8, 32, 721, 361));
    QCOMPARE(tabs->count(), 3);
    QCOMPARE(tabs->tabText(0), QStringLiteral("Analog Telemetry"));
    QCOMPARE(tabs->tabText(1), QStringLiteral("Digital Telemetry"));
    QCOMPARE(tabs->tabText(2), QStringLiteral("Dump"));
    QCOMPARE(tabs->currentIndex(), 0);
    QCOMPARE(label("Label7"), QStringLiteral("OP Mode:"));
    for (const char *name : { "Label6", "Label3", "Label4" })
        QCOMPARE(label(name), QString());
    {
        // The dump's columns line up: digits, letters, punctuation and spaces all take the same advance,
        // whatever the font behind "monospace" reports about its pitch.
        const QFontMetricsF dumpMetrics(child<DumpView>("Text5")->font());
        const qreal advance = dumpMetrics.horizontalAdvance(u'0');
        QVERIFY(advance > 0);
        for (const QChar c : QStringLiteral("0123456789 ABCDEFXYZabcdefmwil.:-/WMi"))
            QVERIFY2(qFuzzyCompare(dumpMetrics.horizontalAdvance(c), advance), qPrintable(QString(c)));
        QVERIFY(qAbs(dumpMetrics.horizontalAdvance(QStringLiteral("W0 i1 .m")) - 8 * advance) < 0.5);
    }

    auto *frame = child<QGroupBox>("Frame1");
    QCOMPARE(frame->geometry(), QRect(8, 400, 721, 329));
    QCOMPARE(frame->title(), QString());
    QVERIFY(frame->font().bold());
    QCOMPARE(child<QWidget>("MSChart1")->parentWidget(), frame);
    QCOMPARE(child<QCheckBox>("Check1")->text(), QStringLiteral("B"));
    QVERIFY(child<QCheckBox>("Check1")->isChecked());

    QCOMPARE(child<QPushButton>("Command1")->text(), QStringLiteral("S"));
    QCOMPARE(child<QPushButton>("Command1")->geometry(), QRect(8, 736, 33, 21));
    QCOMPARE(child<QLineEdit>("Text4")->geometry(), QRect(48, 736, 513, 19));
    QCOMPARE(child<QLineEdit>("Text2")->geometry(), QRect(568, 736, 65, 19));
    QVERIFY(child<QLineEdit>("Text4")->isReadOnly() && child<QLineEdit>("Text2")->isReadOnly());
    QCOMPARE(text("Text4"), QString());
    QCOMPARE(text("Text2"), QString());
    auto *bar = child<QScrollBar>("HScroll1");
    QCOMPARE(bar->geometry(), QRect(640, 736, 89, 25));
    QCOMPARE(bar->minimum(), 1);
    QCOMPARE(bar->value(), 1);

    auto *timer = w.findChild<QTimer *>(QStringLiteral("Timer1"));
    QVERIFY(timer && timer->isActive());
    QCOMPARE(timer->interval(), 1000);

    // Start: channel 37 chosen and taken as the first selection; every value box empty.
    QCOMPARE(w.selectedChannel(), 37);
    QVERIFY(child<QAbstractButton>("Option1_37")->isChecked());
    QCOMPARE(child<QLineEdit>("Text1_37")->palette().color(QPalette::Base), QColor(255, 255, 192));
    for (int i = 0; i < ChannelCount; ++i) {
        QCOMPARE(w.findChild<QLineEdit *>(QStringLiteral("Text1_%1").arg(i))->text(), QString());
        QCOMPARE(
            w.findChild<QAbstractButton *>(QStringLiteral("Option1_%1").arg(i))->text(), ChannelCatalogue::caption(i));
        QCOMPARE(w.findChild<QLabel *>(QStringLiteral("Label1_%1").arg(i))->text(), ChannelCatalogue::unit(i));
    }
    QCOMPARE(w.session().telemetry().store.recordCount(), 0);
}

void TestMainWindow::noCaptionClipped()
{
    MainWindow &w = window();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const auto fits = [](QWidget *widget, const QString &caption) {
        if (caption.isEmpty() || widget->isHidden())
            return;
        const QSize hint = widget->sizeHint();
        if (hint.width() > widget->width())
            QFAIL(qPrintable(QStringLiteral("%1 \"%2\" needs %3 px, has %4")
                                 .arg(widget->objectName(), caption)
                                 .arg(hint.width())
                                 .arg(widget->width())));
    };
    for (QAbstractButton *button : w.findChildren<QAbstractButton *>()) {
        if (qobject_cast<QPushButton *>(button)) // its size hint has a minimum width; the caption is what counts
            QVERIFY(button->fontMetrics().horizontalAdvance(button->text()) + 8 <= button->width());
        else
            fits(button, button->text());
    }
    for (QLabel *l : w.findChildren<QLabel *>())
        fits(l, l->text());

    // The widest texts the record view can show fit their boxes.
    const QFontMetrics metrics(child<QLineEdit>("Text1_0")->font());
    for (const char *longest : { "-123.5", "1234.5", "False", "HIGH", "CRIT" })
        QVERIFY2(metrics.horizontalAdvance(QLatin1StringView(longest)) <= 49 - 6, longest);
    const QFontMetrics mode(child<QLabel>("Label6")->font());
    QVERIFY(mode.horizontalAdvance(QStringLiteral("COMMISSIONING")) <= 169);
    QVERIFY(mode.horizontalAdvance(QStringLiteral("Mission Clock: 4294967295")) <= 273);
    // The widest path texts fit the label's contents: callsigns of six wide letters.
    auto *pathLabel = child<QLabel>("Label5");
    const QFontMetrics path(pathLabel->font());
    for (const char *widest : { "KORVX7 -> CQ    ", "DK3WWW -> KORVX7", "WWWWWW -> WWWWWW", "MMMMMM -> MMMMMM" })
        QVERIFY2(path.horizontalAdvance(QLatin1StringView(widest)) <= pathLabel->contentsRect().width(), widest);
}

void TestMainWindow::showRecordTexts()
{
    MainWindow &w = window();
    Telemetry &t = w.session().telemetry();
    QByteArray first = TestFrames::frame(17, 9, 987);
    TestFrames::setWord(first, 4, 1127); // battery voltage
    TestFrames::setField(first, 977, 2, 2); // warning level CRIT
    TestFrames::setField(first, 979, 1, 1); // DAS_p3V on
    TestFrames::setWord(first, 3, 42); // hidden channel 3
    decodeFrame(t, first, QStringLiteral("2020-09-09 10:42:38.789 UTC"));
    decodeFrame(t, TestFrames::frame(18, 11, 4294967295u >> 1), QString()); // unnamed mode, largest clock
    w.setNavigatorMaximum(2);

    // The grid's texts are the record view's (tst_recordview); the window adds the path.
    w.showRecord(1);
    QCOMPARE(label("Label3"), QStringLiteral("Sequence:      17"));
    QCOMPARE(label("Label5"), QStringLiteral("KORVX7 -> CQ    "));
    QCOMPARE(text("Text1_4"), QStringLiteral("19.6"));
    QCOMPARE(text("Text1_60"), QStringLiteral("CRIT"));
    w.showRecord(2);
    QCOMPARE(label("Label3"), QStringLiteral("Sequence:      18"));

    // Out of range: nothing changes.
    w.showRecord(3);
    w.showRecord(0);
    QCOMPARE(label("Label3"), QStringLiteral("Sequence:      18"));
}

void TestMainWindow::navigatorBeforeAnyLoad()
{
    window();
    auto *bar = child<QScrollBar>("HScroll1");
    bar->setValue(5);
    QCOMPARE(text("Text2"), QStringLiteral("#5 / %1").arg(bar->maximum()));
    QCOMPARE(text("Text1_0"), QString());
    QCOMPARE(label("Label3"), QString());
    QCOMPARE(label("Label5"), QString());
}

void TestMainWindow::navigatorKeyboard()
{
    const QString path = write("pass.kss", TestFrames::kissRecording(25, 100));
    MainWindow &w = window();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(w.openFiles({ path }));
    auto *bar = child<QScrollBar>("HScroll1");
    QCOMPARE(bar->maximum(), 25);
    QCOMPARE(text("Text2"), QStringLiteral("#1 / 25"));

    bar->setFocus();
    struct Step {
        Qt::Key key;
        int value;
    };
    // Arrows and the bar's page areas step one record, Page keys ten, never beyond the ends.
    for (const Step step : { Step { Qt::Key_Right, 2 }, Step { Qt::Key_End, 25 }, Step { Qt::Key_Left, 24 },
             Step { Qt::Key_PageUp, 14 }, Step { Qt::Key_PageUp, 4 }, Step { Qt::Key_PageUp, 1 },
             Step { Qt::Key_PageDown, 11 }, Step { Qt::Key_Home, 1 }, Step { Qt::Key_Up, 1 } }) {
        QTest::keyClick(bar, step.key);
        QCOMPARE(bar->value(), step.value);
        QCOMPARE(text("Text2"), QStringLiteral("#%1 / 25").arg(step.value));
        QCOMPARE(label("Label3"), QStringLiteral("Sequence:      %1").arg(99 + step.value));
    }
}

void TestMainWindow::channelSelection()
{
    // A few records, so that each selection shows in the chart it draws.
    const QString path = write("pass.kss", TestFrames::kissRecording(3, 1));
    MainWindow &w = window();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(w.openFiles({ path }));
    auto *chart = w.findChild<ChannelChart *>();
    QVERIFY(chart);
    // The chart as [first series' channel, series]; the one a selection asks for, or the one kept
    // when a group is asked for a channel that has none.
    const auto charted = [&] { return QVariantList { chart->model().seriesChannel(1), chart->model().seriesCount() }; };
    const auto chartFor = [&](int channel, bool group, const QVariantList &before) {
        if (!group)
            return QVariantList { channel, 1 };
        const auto members = ChannelCatalogue::group(channel);
        return members ? QVariantList { (*members)[0], 3 } : before;
    };
    const auto option = [&](int i) { return w.findChild<QAbstractButton *>(QStringLiteral("Option1_%1").arg(i)); };
    const auto highlighted = [&] {
        QList<int> out;
        for (int i = 0; i < ChannelCount; ++i) {
            if (w.findChild<QLineEdit *>(QStringLiteral("Text1_%1").arg(i))->palette().color(QPalette::Base)
                == QColor(255, 255, 192))
                out << i;
        }
        return out;
    };
    const auto chosen = [&] {
        QList<int> out;
        for (int i = 0; i < ChannelCount; ++i) {
            if (option(i)->isChecked())
                out << i;
        }
        return out;
    };

    // A plain click with nothing loaded moves the highlight and the selection.
    QTest::mouseClick(option(4), Qt::LeftButton);
    QCOMPARE(w.selectedChannel(), 4);
    QCOMPARE(highlighted(), QList<int> { 4 });
    QCOMPARE(chosen(), QList<int> { 4 });
    QCOMPARE(charted(), chartFor(4, false, {}));

    // Clicking the selected channel again runs the selection again (the chart is redrawn).
    chart->drawChannelChart(7);
    QTest::mouseClick(option(4), Qt::LeftButton);
    QCOMPARE(chosen(), QList<int> { 4 });
    QCOMPARE(charted(), chartFor(4, false, {}));

    // Shift-click and right click ask for the group; a right click also chooses the button.
    QVariantList before = charted();
    QTest::mouseClick(option(18), Qt::LeftButton, Qt::ShiftModifier);
    QCOMPARE(w.selectedChannel(), 18);
    QCOMPARE(charted(), chartFor(18, true, before));
    before = charted();
    QTest::mouseClick(option(30), Qt::RightButton);
    QCOMPARE(w.selectedChannel(), 30);
    QCOMPARE(charted(), chartFor(30, true, before));
    QCOMPARE(chosen(), QList<int> { 30 });
    QCOMPARE(highlighted(), QList<int> { 30 });

    // A channel on the other tab clears the button on this one.
    child<QTabWidget>("SSTab1")->setCurrentIndex(1);
    QTest::mouseClick(option(61), Qt::LeftButton);
    QCOMPARE(chosen(), QList<int> { 61 });
    QCOMPARE(highlighted(), QList<int> { 61 });
    QCOMPARE(charted(), chartFor(61, false, {}));

    // A frame source's selection of the selected channel: nothing else chosen, no group.
    chart->drawChannelChart(7);
    w.selectChannel(61, false);
    QCOMPARE(chosen(), QList<int> { 61 });
    QCOMPARE(charted(), chartFor(61, false, {}));
}

void TestMainWindow::arrowKeysMoveInTheShownGrid_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("expected"); // -1: no move
    // Analog grid, 19 rows of three; channel 3 would sit after 2, channel 20 after 19.
    QTest::newRow("top left, Up") << 0 << int(Qt::Key_Up) << -1;
    QTest::newRow("top left, Left") << 0 << int(Qt::Key_Left) << -1;
    QTest::newRow("top left, Right") << 0 << int(Qt::Key_Right) << 1;
    QTest::newRow("top left, Down") << 0 << int(Qt::Key_Down) << 4;
    QTest::newRow("before hidden 3, Right wraps") << 2 << int(Qt::Key_Right) << 4;
    QTest::newRow("after hidden 3, Left wraps") << 4 << int(Qt::Key_Left) << 2;
    QTest::newRow("top right, Down") << 2 << int(Qt::Key_Down) << 6;
    QTest::newRow("before hidden 20, Right") << 19 << int(Qt::Key_Right) << 21;
    QTest::newRow("next to hidden 20, Up") << 21 << int(Qt::Key_Up) << 17;
    QTest::newRow("row 7, Up") << 19 << int(Qt::Key_Up) << 16;
    QTest::newRow("last analog row, Down") << 57 << int(Qt::Key_Down) << -1;
    QTest::newRow("last analog, Right") << 58 << int(Qt::Key_Right) << -1;
    QTest::newRow("last analog, Down") << 58 << int(Qt::Key_Down) << -1;
    QTest::newRow("last analog row, Up") << 56 << int(Qt::Key_Up) << 53;
    QTest::newRow("last analog row, Left wraps") << 56 << int(Qt::Key_Left) << 55;
    // Digital grid, 6 rows of three; hidden channel 59 would sit before 60.
    QTest::newRow("first digital, Up") << 60 << int(Qt::Key_Up) << -1;
    QTest::newRow("first digital, Left") << 60 << int(Qt::Key_Left) << -1;
    QTest::newRow("first digital, Down") << 60 << int(Qt::Key_Down) << 63;
    QTest::newRow("digital, Right wraps") << 62 << int(Qt::Key_Right) << 63;
    QTest::newRow("last digital row, Up") << 75 << int(Qt::Key_Up) << 72;
    QTest::newRow("last digital, Down") << 77 << int(Qt::Key_Down) << -1;
    QTest::newRow("last digital, Right") << 77 << int(Qt::Key_Right) << -1;
}

void TestMainWindow::arrowKeysMoveInTheShownGrid()
{
    QFETCH(int, start);
    QFETCH(int, key);
    QFETCH(int, expected);
    const QString path = write("pass.kss", TestFrames::kissRecording(3, 1));
    MainWindow &w = window();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(w.openFiles({ path }));
    const auto option = [&](int i) { return w.findChild<QAbstractButton *>(QStringLiteral("Option1_%1").arg(i)); };
    child<QTabWidget>("SSTab1")->setCurrentIndex(start >= 60 ? 1 : 0);
    // On the round button itself: short captions ("TP6") end before the middle of the button.
    QTest::mouseClick(option(start), Qt::LeftButton, Qt::NoModifier, QPoint(7, option(start)->height() / 2));
    QCOMPARE(w.selectedChannel(), start);
    QTRY_VERIFY(option(start)->hasFocus());
    auto *chart = w.findChild<ChannelChart *>();
    const int elsewhere = start == 7 ? 8 : 7;
    chart->drawChannelChart(elsewhere);

    QTest::keyClick(option(start), Qt::Key(key));
    const int now = expected < 0 ? start : expected;
    QCOMPARE(w.selectedChannel(), now);
    // A move selects as a click does, chart included; no move leaves the chart alone.
    QCOMPARE(chart->model().seriesChannel(1), expected < 0 ? elsewhere : expected);
    QCOMPARE(chart->model().seriesCount(), 1);
    QVERIFY(option(now)->isChecked());
    QVERIFY(option(now)->hasFocus());
    QCOMPARE(child<QLineEdit>(qPrintable(QStringLiteral("Text1_%1").arg(now)))->palette().color(QPalette::Base),
        QColor(255, 255, 192));
    QCOMPARE(child<QTabWidget>("SSTab1")->currentIndex(), start >= 60 ? 1 : 0);
    int chosen = 0;
    for (int i = 0; i < ChannelCount; ++i)
        chosen += option(i)->isChecked();
    QCOMPARE(chosen, 1);
}

void TestMainWindow::valueBoxesShowTheWidestValues()
{
    // Every value a channel's field can hold, under a decimal point and a decimal comma: its widest
    // text fits the box's contents (less the 2 pixels QLineEdit keeps free on each side).
    MainWindow &w = window();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    for (const QLocale &locale : { QLocale::c(), QLocale(QLocale::German, QLocale::Germany) }) {
        for (int i = 0; i < ChannelCount; ++i) {
            const auto *box = w.findChild<QLineEdit *>(QStringLiteral("Text1_%1").arg(i));
            const QFontMetrics metrics(box->font());
            const int width = FrameLayout::channelField(i).width;
            QString widest;
            for (std::uint32_t raw = 0; raw < (1u << std::min(width, 12)); ++raw) {
                FrameLayout::RawFields fields;
                fields.fill(static_cast<std::uint16_t>(raw));
                const QString text = ChannelCatalogue::valueText(i, FrameLayout::channelValue(fields, i), locale);
                if (metrics.horizontalAdvance(text) > metrics.horizontalAdvance(widest))
                    widest = text;
            }
            QVERIFY2(metrics.horizontalAdvance(widest) <= box->contentsRect().width() - 4,
                qPrintable(QStringLiteral("channel %1: \"%2\" needs %3 px, has %4")
                               .arg(i)
                               .arg(widest)
                               .arg(metrics.horizontalAdvance(widest))
                               .arg(box->contentsRect().width() - 4)));
        }
    }
}

void TestMainWindow::liveFrameShowsNewestRecord()
{
    const QString path = write("pass.kss", TestFrames::kissRecording(3, 1));
    MainWindow &w = window();
    QVERIFY(w.openFiles({ path }));
    child<QScrollBar>("HScroll1")->setValue(2);
    w.selectChannel(4);

    decodeFrame(w.session().telemetry(), TestFrames::frame(77, 8, 5), QStringLiteral("live"));
    w.liveFrameDecoded();
    QCOMPARE(child<QScrollBar>("HScroll1")->maximum(), 4);
    QCOMPARE(child<QScrollBar>("HScroll1")->value(), 2); // the bar does not move
    QCOMPARE(text("Text2"), QStringLiteral("#2 / 4"));
    QCOMPARE(label("Label3"), QStringLiteral("Sequence:      77"));
    QCOMPARE(label("Label6"), QStringLiteral("BEACON"));
    QCOMPARE(w.selectedChannel(), 4);
    QCOMPARE(child<DumpView>("Text5")->lineCount(), 4);
}

void TestMainWindow::openCommandCancelledAfterLoad()
{
    const QString path = write("pass.kss", TestFrames::kissRecording(4, 1));
    MainWindow &w = window();
    w.show();
    QVERIFY(w.openFiles({ path }));
    QCOMPARE(w.session().telemetry().store.recordCount(), 4);
    QCOMPARE(text("Text1_6"), QStringLiteral("3.3"));
    const QString status = text("Text4");

    QStringList filters;
    whenModal([&](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        QVERIFY(dialog);
        filters = dialog->nameFilters();
        QVERIFY(dialog->fileMode() == QFileDialog::ExistingFiles);
        dialog->reject();
    });
    action("MnuOpenKISSFile")->trigger();

    QCOMPARE(filters, (QStringList { "KISS Files (*.kss)", "All Files (*)" }));
    QCOMPARE(w.session().telemetry().store.recordCount(), 0);
    for (int i = 0; i < ChannelCount; ++i)
        QCOMPARE(w.findChild<QLineEdit *>(QStringLiteral("Text1_%1").arg(i))->text(), QString());
    // The rest of the window keeps what it showed; the dump and the file read last stay.
    QCOMPARE(label("Label3"), QStringLiteral("Sequence:      1"));
    QCOMPARE(text("Text4"), status);
    QCOMPARE(w.session().telemetry().dump.lineCount(), 4);
    QCOMPARE(w.session().currentFilePath(), path);

    // The SatNOGS command offers its own filter.
    whenModal([&](QWidget *modal) {
        filters = qobject_cast<QFileDialog *>(modal)->nameFilters();
        qobject_cast<QFileDialog *>(modal)->reject();
    });
    action("MnuOpenServerLog")->trigger();
    QCOMPARE(filters, (QStringList { "SatNOGS Files (*.csv *.json)", "All Files (*)" }));
}

void TestMainWindow::openCommandLoadsChosenFilesInSortedOrder()
{
    write("b.kss", TestFrames::kissRecording(2, 20));
    write("A.kss", TestFrames::kissRecording(1, 10));
    const QString c = write("c.kss", TestFrames::kissRecording(3, 30));
    MainWindow &w = window();
    w.show();

    whenModal([&](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        dialog->setDirectory(m_dir->path());
        auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        QVERIFY(name);
        name->setText(QStringLiteral("\"b.kss\" \"A.kss\" \"c.kss\""));
        QTest::keyClick(name, Qt::Key_Return);
    });
    action("MnuOpenKISSFile")->trigger();

    QList<int> sequences;
    for (int i = 1; i <= w.session().telemetry().store.recordCount(); ++i)
        sequences << static_cast<int>(w.session().telemetry().store.sequence(i));
    QCOMPARE(sequences, (QList<int> { 10, 20, 21, 30, 31, 32 }));
    QCOMPARE(w.session().currentFilePath(), c);
    QCOMPARE(text("Text4"), c);
    QCOMPARE(text("Text2"), QStringLiteral("#1 / 6"));
    QCOMPARE(label("Label3"), QStringLiteral("Sequence:      10"));
    QCOMPARE(w.selectedChannel(), 15);
    QVERIFY(child<QAbstractButton>("Option1_15")->isChecked());
    QVERIFY(action("MnuOpenKISSFile")->isEnabled());
}

void TestMainWindow::droppedFilesOpenByExtension()
{
    const QString kss = write("one.kss", TestFrames::kissRecording(1, 5));
    const QString csv = write("two.csv", TestFrames::satnogsLine(TestFrames::frame(6, 9, 1)));
    MainWindow &w = window();
    w.show();

    QMimeData mime;
    mime.setUrls({ QUrl::fromLocalFile(csv), QUrl::fromLocalFile(kss) });
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &drop);

    QTRY_COMPARE(w.session().telemetry().store.recordCount(), 2);
    QCOMPARE(w.session().telemetry().store.sequence(1), 5.0);
    QCOMPARE(w.session().telemetry().store.sequence(2), 6.0);
    QCOMPARE(w.session().telemetry().dump.line(1), QStringLiteral("records from SatNOGS: 1"));
    QCOMPARE(w.session().currentFilePath(), csv);
    // The SatNOGS file came last: its channel is the one chosen, the bar reaches every record.
    QCOMPARE(w.selectedChannel(), 1);
    QVERIFY(child<QAbstractButton>("Option1_1")->isChecked());
    QVERIFY(!child<QAbstractButton>("Option1_15")->isChecked());
    QCOMPARE(child<QScrollBar>("HScroll1")->maximum(), 2);
    QCOMPARE(text("Text2"), QStringLiteral("#1 / 2"));
}

void TestMainWindow::droppedNamesThatAreNotUtf8()
{
    // A Latin-1 name arrives percent-escaped in the drop's URL: the file under those bytes is read; one
    // that is not there is named in the status line with its odd byte shown.
    const QByteArray folder = QFile::encodeName(m_dir->path());
    const QByteArray name = folder + "/latin\xE9.kss";
    const QByteArray recording = TestFrames::kissRecording(2, 7);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    QVERIFY(fd >= 0);
    QCOMPARE(::write(fd, recording.constData(), recording.size()), recording.size());
    ::close(fd);
    MainWindow &w = window();
    w.show();
    const auto drop = [&w](const QByteArray &encodedUrl) {
        QMimeData mime;
        mime.setUrls({ QUrl::fromEncoded(encodedUrl) });
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&w, &enter);
        QDropEvent event(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&w, &event);
    };
    drop("file://" + QUrl::toPercentEncoding(QString::fromUtf8(folder), "/") + "/latin%E9.kss");
    QTRY_COMPARE(text("Text4"), QString::fromUtf8(folder) + QStringLiteral("/latin\\xE9.kss"));
    QCOMPARE(w.session().telemetry().store.recordCount(), 2);
    ::unlink(name.constData());

    drop("file://" + QUrl::toPercentEncoding(QString::fromUtf8(folder), "/") + "/gone%E9.kss");
    QTRY_COMPARE(text("Text4"),
        QString::fromUtf8(folder) + QStringLiteral("/gone\\xE9.kss could not be opened: No such file or directory"));
}

void TestMainWindow::filesThatGiveNothingAreNamedInTheStatusLine()
{
    const QString json = write("api.json",
        "[{\"frame\": \"" + TestFrames::frame(6, 9, 1).toHex() + "\", \"timestamp\": \"2021-01-05T22:28:09Z\"}]");
    const QString header = write("header.csv", "timestamp|frame\r\n");
    MainWindow &w = window();
    w.show();

    QMimeData mime;
    mime.setUrls({ QUrl::fromLocalFile(json), QUrl::fromLocalFile(header) });
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &enter);
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &drop);
    QTRY_COMPARE(w.session().telemetry().store.recordCount(), 1);
    QCOMPARE(w.session().telemetry().store.receivedAt(1), QStringLiteral("2021-01-05 22:28:09"));
    QCOMPARE(text("Text4"), header + QStringLiteral(": no telemetry frames found"));

    // A load that finds frames in every file ends with the last path, as before.
    QVERIFY(w.openFiles({ json }));
    QCOMPARE(text("Text4"), json);
}

void TestMainWindow::longLoadShowsProgressAndStaysResponsive()
{
    // Big enough for the reader to report progress a few times on its way.
    const QString big = write("big.kss", TestFrames::kissRecording(150000, 0));
    const QString other = write("other.kss", TestFrames::kissRecording(1, 0));
    MainWindow &w = window();
    w.show();

    QStringList counters;
    bool openDuringLoad = true;
    int ticks = 0;
    QTimer during;
    during.setInterval(0);
    connect(&during, &QTimer::timeout, &w, [&] {
        if (!w.session().isLoading())
            return;
        ++ticks;
        counters << text("Text2");
        // Another open command must not empty the store under the running reader.
        openDuringLoad = openDuringLoad && w.openFiles({ other });
        action("MnuOpenKISSFile")->trigger();
        QVERIFY(!action("MnuOpenKISSFile")->isEnabled());
    });
    during.start();
    QVERIFY(w.openFiles({ big }));
    during.stop();

    QVERIFY(ticks > 1); // events ran while the file was read
    QVERIFY(!openDuringLoad);
    QVERIFY(counters.filter(QRegularExpression(QStringLiteral("^\\d+ %$"))).size() > 1);
    QCOMPARE(w.session().telemetry().store.recordCount(), 150000);
    QCOMPARE(text("Text2"), QStringLiteral("#1 / 150000"));
    QVERIFY(action("MnuOpenKISSFile")->isEnabled());
    QVERIFY(!QApplication::overrideCursor());
}

void TestMainWindow::closingDuringLoadStopsTheBatch()
{
    const QString a = write("a.kss", TestFrames::kissRecording(2, 1));
    const QString b = write("b.kss", TestFrames::kissRecording(2, 50));
    MainWindow &w = window();
    w.show();
    action("MnuInfo")->trigger();
    // The window is closed from the first events that run once the first file has been read.
    QTimer closer;
    closer.setInterval(0);
    connect(&closer, &QTimer::timeout, &w, [&] {
        if (w.session().telemetry().store.recordCount() > 0 && w.isVisible())
            action("MenuFileExit")->trigger();
    });
    closer.start();
    QVERIFY(w.openFiles({ b, a }));
    QCOMPARE(w.session().telemetry().store.recordCount(), 2);
    QCOMPARE(w.session().telemetry().store.sequence(1), 1.0);
    QVERIFY(!w.isVisible());
    QTRY_VERIFY(!w.findChild<AboutBox *>());
}

void TestMainWindow::exitDuringALoadThatTakesMinutes()
{
    // 100 GB of zeros without a single frame, held sparse on disk: reading it all takes minutes.
    const QString path = m_dir->filePath(QStringLiteral("huge.kss"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.resize(100LL << 30));
    }
    MainWindow &w = window();
    w.show();
    action("MnuInfo")->trigger();
    QStringList progress;
    connect(child<QLineEdit>("Text2"), &QLineEdit::textChanged, &w, [&](const QString &text) {
        if (text.endsWith(QLatin1String(" %")))
            progress << text;
    });
    // Exit from the first events that run once the reader is under way.
    QTimer exit;
    exit.setInterval(0);
    connect(&exit, &QTimer::timeout, &w, [&] {
        if (!progress.isEmpty() && w.isVisible())
            action("MenuFileExit")->trigger();
    });
    exit.start();

    QVERIFY(w.openFiles({ path }));
    QVERIFY(!w.session().isLoading());
    for (QWidget *top : QApplication::topLevelWidgets()) // the program's event loop ends with the last one
        QVERIFY2(!top->isVisible(), qPrintable(top->objectName()));
    // The reader stopped at once: it reported no progress after the Exit.
    QCOMPARE(progress, QStringList { "0 %" });
}

void TestMainWindow::onlyRegularFilesOpened_data()
{
    QTest::addColumn<QString>("special"); // relative to the test folder, or absolute
    QTest::newRow("FIFO") << "pipe.kss";
    QTest::newRow("device") << "/dev/zero";
    QTest::newRow("folder") << "folder.kss";
}

void TestMainWindow::onlyRegularFilesOpened()
{
    QFETCH(QString, special);
    QVERIFY(QDir().mkpath(m_dir->filePath("folder.kss")));
    QCOMPARE(::mkfifo(QFile::encodeName(m_dir->filePath("pipe.kss")).constData(), 0600), 0);
    const QString path = QDir(m_dir->path()).absoluteFilePath(special);
    const QString good = write("good.kss", TestFrames::kissRecording(3, 1));
    MainWindow &w = window();
    w.show();
    const auto message = [&] { return w.findChild<QMessageBox *>(QStringLiteral("NotAFileMessage")); };

    // Alone it is refused with a message naming it; the records shown stay.
    QVERIFY(w.openFiles({ good }));
    QVERIFY(!w.openFiles({ path }));
    QVERIFY(message() && message()->isVisible());
    QCOMPARE(message()->informativeText(), path);
    QCOMPARE(w.session().telemetry().store.recordCount(), 3);
    QCOMPARE(w.session().currentFilePath(), good);
    message()->close();
    QTRY_VERIFY(!message());

    // With a regular file the others still load, while the message stands.
    QVERIFY(w.openFiles({ path, good }));
    QCOMPARE(w.session().telemetry().store.recordCount(), 3);
    QVERIFY(message() && message()->isVisible());
    QVERIFY(message()->text().startsWith(QStringLiteral("Not a regular file")));
    message()->close();
    QTRY_VERIFY(!message());

    // A dropped special file goes the same way.
    QMimeData mime;
    mime.setUrls({ QUrl::fromLocalFile(path) });
    QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &enter);
    QDropEvent drop(QPointF(100, 100), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &drop);
    QTRY_VERIFY(message() && message()->isVisible());
    QCOMPARE(message()->informativeText(), path);

    // Exit closes the message with the window: no window is left to keep the program running.
    action("MenuFileExit")->trigger();
    for (QWidget *top : QApplication::topLevelWidgets())
        QVERIFY2(!top->isVisible(), qPrintable(top->objectName()));
    QTRY_VERIFY(!message());
}

void TestMainWindow::counterAndStatusLineFit()
{
    MainWindow &w = window();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto *counter = child<QLineEdit>("Text2");
    auto *status = child<QLineEdit>("Text4");
    // Room for text: the contents rectangle less the 2 pixels QLineEdit keeps free on each side.
    const auto room = [](const QLineEdit *line) { return line->contentsRect().width() - 4; };
    const auto advance = [](const QLineEdit *line) { return line->fontMetrics().horizontalAdvance(line->text()); };

    for (int count : { 999, 1000, 10000, 120000, 10000000 }) {
        w.setNavigatorMaximum(count);
        child<QScrollBar>("HScroll1")->setValue(count);
        QCOMPARE(counter->text(), QStringLiteral("#%1 / %1").arg(count));
        QVERIFY2(advance(counter) <= room(counter), qPrintable(counter->text()));
        QCOMPARE(counter->geometry().right(), 632); // the right edge stays
        QCOMPARE(status->geometry().right(), counter->geometry().left() - 8);
        QCOMPARE(status->geometry().left(), 48);
    }
    // Back to a short count, the counter takes its own width again.
    w.setNavigatorMaximum(12);
    child<QScrollBar>("HScroll1")->setValue(12);
    QCOMPARE(counter->geometry(), QRect(568, 736, 65, 19));
    QCOMPARE(status->geometry(), QRect(48, 736, 513, 19));

    // A status text that does not fit is elided in the middle, whole in its tooltip.
    const QString path = QStringLiteral("/home/operator/recordings/2024/ground station two/") + QString(60, u'x')
        + QStringLiteral("/pass_0001.csv has been written");
    w.setStatusText(path);
    QCOMPARE(status->text(), path);
    QCOMPARE(status->toolTip(), path);
    QVERIFY(advance(status) > room(status));
    const QString shown = static_cast<StatusLine *>(status)->shownText();
    QVERIFY(shown.startsWith(QStringLiteral("/home/operator")));
    QVERIFY(shown.endsWith(QStringLiteral(" has been written")));
    QVERIFY(shown.contains(QChar(0x2026)));
    QVERIFY(status->fontMetrics().horizontalAdvance(shown) <= room(status));
    w.setStatusText(QStringLiteral("short.csv has been written"));
    QCOMPARE(status->toolTip(), QString());
    QCOMPARE(static_cast<StatusLine *>(status)->shownText(), status->text());
}

void TestMainWindow::programOpensFilesNamedOnItsCommandLine()
{
    // The program's path label is drawn in pure blue once a record is shown.
    const auto bluePixels = [](const QImage &image) {
        int count = 0;
        for (int y = 0; y < 70; ++y)
            for (int x = 560; x < image.width(); ++x)
                count += image.pixelColor(x, y) == QColor(0, 0, 255);
        return count;
    };
    const auto run = [&](const QStringList &files) {
        const QString picture = m_dir->filePath(QStringLiteral("window.png"));
        QFile::remove(picture);
        QProcess program;
        program.setWorkingDirectory(m_dir->path());
        program.start(QStringLiteral(KORVEX7_EXECUTABLE), QStringList { "--grab-window", picture } + files);
        if (!program.waitForFinished(60000) || program.exitCode() != 0)
            return QImage();
        return QImage(picture);
    };

    const QImage empty = run({});
    QVERIFY(!empty.isNull());
    QCOMPARE(empty.width(), pictureOfForm().width());
    QCOMPARE(bluePixels(empty), 0);
    // b.kss is missing: it ends the batch after a.kss, which stays loaded.
    QVERIFY(QFile::copy(QStringLiteral(KORVEX7_TEST_DATA "/ui_demo_pass.kss"), m_dir->filePath("a.kss")));
    const QImage loaded = run({ m_dir->filePath("b.kss"), m_dir->filePath("a.kss") });
    QVERIFY(!loaded.isNull());
    QVERIFY(bluePixels(loaded) > 0);
}

void TestMainWindow::dumpTabFollowsTheDump()
{
    const QString a = write("a.kss", TestFrames::kissRecording(300, 0));
    MainWindow &w = window();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto *dump = child<DumpView>("Text5");
    QVERIFY(w.openFiles({ a }));
    QCOMPARE(dump->lineCount(), 300);
    // A second load appends; nothing clears the dump.
    QVERIFY(w.openFiles({ a }));
    QCOMPARE(dump->lineCount(), 600);

    child<QTabWidget>("SSTab1")->setCurrentIndex(2);
    dump->setFocus();
    QTest::keyClick(dump, Qt::Key_End, Qt::ControlModifier);
    QVERIFY(dump->firstVisibleLine() > 500);
    QTest::keyClick(dump, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(dump->selection(), (std::pair<qsizetype, qsizetype> { 0, 599 }));
    QTest::mouseClick(dump->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 2));
    const qsizetype first = dump->firstVisibleLine();
    QCOMPARE(dump->selection(), (std::pair<qsizetype, qsizetype> { first, first }));
    QCOMPARE(dump->selectedText(), w.session().telemetry().dump.line(first));
    QCOMPARE(dump->selectedText().size(), 375);

    // Scrolled to its end, the dump follows new lines (a live frame shows at once); scrolled up, it stays.
    QTest::keyClick(dump, Qt::Key_End, Qt::ControlModifier);
    QVERIFY(w.openFiles({ a }));
    QCOMPARE(dump->lineCount(), 900);
    QCOMPARE(dump->verticalScrollBar()->value(), dump->verticalScrollBar()->maximum());
    QVERIFY(dump->firstVisibleLine() > 800);
    decodeFrame(w.session().telemetry(), TestFrames::frame(7, 9, 1), QStringLiteral("live"));
    w.liveFrameDecoded();
    QCOMPARE(dump->lineCount(), 901);
    QCOMPARE(dump->verticalScrollBar()->value(), dump->verticalScrollBar()->maximum());
    dump->verticalScrollBar()->setValue(100);
    QVERIFY(w.openFiles({ a }));
    QCOMPARE(dump->lineCount(), 1201);
    QCOMPARE(dump->firstVisibleLine(), 100);
}

void TestMainWindow::tlmReportReadsTheBoxesAsTheyStand()
{
    const QString path = write("pass1.kss", TestFrames::kissRecording(2, 1));
    MainWindow &w = window();
    QVERIFY(w.openFiles({ path }));
    child<QLineEdit>("Text1_0")->setText(QStringLiteral("typed"));
    child<QTabWidget>("SSTab1")->setCurrentIndex(2); // the tab in front does not matter

    action("WriteTLMFile")->trigger();
    const QString report = m_dir->filePath("pass1.tlm");
    QCOMPARE(text("Text4"), report + QStringLiteral(" has been written"));
    const QStringList lines = readAll(report).split(QStringLiteral("\r\n"));
    QVERIFY(lines.value(3).startsWith(QStringLiteral("Battery #1 Temp          typed     C         ")));
    // Line 5 pairs channel 2 with the hidden channel 3, which carries its text too.
    QCOMPARE(lines.value(4).mid(49, 35), QStringLiteral("Reserved                 0.0       "));
    QVERIFY(lines.value(32).contains(QStringLiteral("Option1")));

    action("WriteCSVFile")->trigger();
    QCOMPARE(text("Text4"), m_dir->filePath("pass1.csv") + QStringLiteral(" has been written"));
    QCOMPARE(readAll(m_dir->filePath("pass1.csv")).count(QStringLiteral("\r\n")), 3);
}

void TestMainWindow::exportThatCannotBeWritten()
{
    const QString path = write("pass1.kss", TestFrames::kissRecording(2, 1));
    MainWindow &w = window();
    QVERIFY(w.openFiles({ path }));
    // Folders where the files would go: no file can be created there, whatever the rights.
    QVERIFY(QDir().mkpath(m_dir->filePath("pass1.csv")));
    QVERIFY(QDir().mkpath(m_dir->filePath("pass1.tlm")));

    for (const char *command : { "WriteCSVFile", "WriteTLMFile" }) {
        action(command)->trigger();
        QVERIFY2(!text("Text4").endsWith(QStringLiteral(" has been written")), qPrintable(text("Text4")));
        QVERIFY(!text("Text4").isEmpty());
    }
    QCOMPARE(w.session().telemetry().store.recordCount(), 2);
    QCOMPARE(label("Label3"), QStringLiteral("Sequence:      1"));
}

void TestMainWindow::screenshotNames_data()
{
    // The names themselves follow the output-name rules, tested with them.
    QTest::addColumn<QString>("loaded"); // file to load first, empty for none
    QTest::addColumn<QString>("bitmap"); // expected name in the image folder
    QTest::newRow("nothing opened") << ""
                                    << "korvex7.bmp";
    QTest::newRow("kss") << "data/pass1.kss"
                         << "pass1.bmp";
}

void TestMainWindow::screenshotNames()
{
    QFETCH(QString, loaded);
    QFETCH(QString, bitmap);
    // An image folder with blanks and shell characters must reach the converter as one argument.
    const QString folder = m_dir->filePath(QStringLiteral("my shots $(touch x); 'q'/"));
    QVERIFY(QDir().mkpath(folder));
    MainWindow &w = window("IMAGE_PATH = " + folder.toLatin1() + "\r\n");
    QCOMPARE(w.session().imageFolder(), folder);
    converterScript();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    if (!loaded.isEmpty())
        QVERIFY(w.openFiles({ write(loaded, TestFrames::kissRecording(2, 1)) }));

    QTest::mouseClick(child<QPushButton>("Command1"), Qt::LeftButton);

    const QString bitmapPath = folder + bitmap;
    QCOMPARE(text("Text4"), bitmapPath + QStringLiteral(" converted and saved"));
    const QImage image(bitmapPath, "BMP");
    QCOMPARE(image.size(), pictureOfForm());
    // The bar and the button are not in the picture: their places show the window's grey.
    const qreal scale = qApp->devicePixelRatio();
    for (const QRectF logical : { QRectF(640, 736, 89, 25), QRectF(8, 736, 33, 21) }) {
        const QRect area(QRectF(logical.topLeft() * scale, logical.size() * scale).toRect());
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                QCOMPARE(image.pixelColor(x, y), QColor(240, 240, 240));
    }
    // ... and they are back afterwards.
    for (const char *name : { "Check1", "Command1", "HScroll1" })
        QVERIFY2(child<QWidget>(name)->isVisible(), name);
    if (!loaded.isEmpty())
        QVERIFY(QFile::exists(m_dir->filePath(loaded))); // the data file is never replaced

    const QString argsFile = m_dir->filePath("bin/args.txt");
    QTRY_VERIFY(QFile::exists(argsFile));
    QStringList args = readAll(argsFile).split(QLatin1Char('\n'));
    args.removeLast();
    QCOMPARE(args, (QStringList { "-out", "png", "240", "240", "240", "-colors", "256", "-quiet", "-D", bitmapPath }));
    QVERIFY(!QFile::exists(QDir::current().filePath("x")));
}

void TestMainWindow::screenshotWithoutConverter()
{
    MainWindow &w = window("IMAGE_PATH=" + m_dir->path().toLatin1() + "/\r\n");
    // No converter anywhere on PATH.
    QVERIFY(QDir().mkpath(m_dir->filePath("empty-bin")));
    qputenv("PATH", QFile::encodeName(m_dir->filePath("empty-bin")));
    w.show();
    QString title, message;
    whenModal([&](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        QVERIFY(box);
        title = box->windowTitle();
        message = box->text();
        QCOMPARE(box->icon(), QMessageBox::Information);
        box->accept();
    });
    child<QPushButton>("Command1")->click();

    QCOMPARE(title, QStringLiteral("Error"));
    QCOMPARE(message, QStringLiteral("nconvert.exe not found"));
    QVERIFY(QFile::exists(m_dir->filePath("korvex7.bmp")));
    QCOMPARE(text("Text4"), m_dir->filePath("korvex7.bmp") + QStringLiteral(" converted and saved"));
}

void TestMainWindow::screenshotThatCannotBeSaved()
{
    MainWindow &w = window("IMAGE_PATH=" + m_dir->filePath("missing/folder/").toLatin1() + "\r\n");
    converterScript();
    w.show();
    child<QPushButton>("Command1")->click();

    const QString bitmapPath = m_dir->filePath("missing/folder/korvex7.bmp");
    QCOMPARE(text("Text4"), bitmapPath + QStringLiteral(" could not be created: No such file or directory"));
    for (const char *name : { "Check1", "Command1", "HScroll1" })
        QVERIFY2(child<QWidget>(name)->isVisible(), name);
    // No converter for a missing bitmap: starting it ends with " converted and saved" before the click
    // returns, so the status line above is what shows it was not started.
}

void TestMainWindow::screenshotReplacesAPlantedLink()
{
    // A shared image folder: someone has put a link to another file under the bitmap's name.
    const QString victim = write(QStringLiteral("victim.txt"), "keep me");
    QVERIFY(QFile::link(victim, m_dir->filePath(QStringLiteral("korvex7.bmp"))));
    MainWindow &w = window("IMAGE_PATH=" + m_dir->path().toLatin1() + "/\r\n");
    converterScript();
    w.show();
    child<QPushButton>("Command1")->click();

    const QString bitmapPath = m_dir->filePath(QStringLiteral("korvex7.bmp"));
    QCOMPARE(text("Text4"), bitmapPath + QStringLiteral(" converted and saved"));
    QCOMPARE(readAll(victim), QStringLiteral("keep me"));
    QVERIFY(!QFileInfo(bitmapPath).isSymLink());
    QCOMPARE(QImage(bitmapPath, "BMP").size(), pictureOfForm());
}

void TestMainWindow::screenshotPathShapedLikeAnOption()
{
    QVERIFY(QDir::setCurrent(m_dir->path()));
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("-x")));
    MainWindow &w = window("IMAGE_PATH=-x/\r\n");
    converterScript();
    w.show();
    child<QPushButton>("Command1")->click();

    QCOMPARE(text("Text4"), QStringLiteral("-x/korvex7.bmp converted and saved"));
    QVERIFY(QFile::exists(m_dir->filePath(QStringLiteral("-x/korvex7.bmp"))));
    const QString argsFile = m_dir->filePath("bin/args.txt");
    QTRY_VERIFY(QFile::exists(argsFile));
    QStringList args = readAll(argsFile).split(QLatin1Char('\n'));
    args.removeLast();
    QCOMPARE(args.last(), QStringLiteral("./-x/korvex7.bmp"));
    QCOMPARE(converterArgument(QStringLiteral("/abs/-x.bmp")), QStringLiteral("/abs/-x.bmp"));
}

void TestMainWindow::aboutBoxOnlyOnceAndNonModal()
{
    MainWindow &w = window();
    w.show();
    action("MnuInfo")->trigger();
    AboutBox *box = w.findChild<AboutBox *>();
    QVERIFY(box);
    action("MnuInfo")->trigger();
    QCOMPARE(w.findChild<AboutBox *>(), box);
    int open = 0;
    for (QWidget *top : QApplication::topLevelWidgets())
        open += top->objectName() == QStringLiteral("Info") && top->isVisible();
    QCOMPARE(open, 1);

    QCOMPARE(box->windowTitle(), QStringLiteral("Info"));
    QCOMPARE(box->size(), QSize(748, 357));
    QVERIFY(!box->isModal());
    QVERIFY(!QApplication::activeModalWidget());
    QCOMPARE(box->palette().color(QPalette::Window), QColor(Qt::white));
    QCOMPARE(box->findChild<QLabel *>(QStringLiteral("Label1"))->text(), QStringLiteral("KORVEX7 Telemetry Decoder"));
    QCOMPARE(
        box->findChild<QLabel *>(QStringLiteral("Label2"))->text(), QStringLiteral("Version 0.5    (13 Dec 2026)"));
    const QString notice = box->findChild<QLabel *>(QStringLiteral("Label11"))->text();
    QCOMPARE(notice, notice.toUpper());
    QVERIFY(notice.contains(QStringLiteral("AS IS")) && notice.contains(QStringLiteral("WARRANTY")));
    const QPixmap picture = box->findChild<QLabel *>(QStringLiteral("Image1"))->pixmap();
    QCOMPARE(picture.size(), QSize(300, 357));
    QCOMPARE(picture.toImage().pixelColor(2, 2), QColor(Qt::white));
    QVERIFY(picture.toImage().pixelColor(150, 250) != QColor(Qt::white)); // the satellite is drawn

    // The main window goes on working meanwhile.
    QVERIFY(QDir::setCurrent(m_dir->path()));
    action("WriteTLMFile")->trigger();
    QCOMPARE(text("Text4"), QStringLiteral("korvex7.tlm has been written"));

    // "Info" while it is open brings it to the front.
    w.activateWindow();
    QTRY_COMPARE(QApplication::activeWindow(), &w);
    action("MnuInfo")->trigger();
    QTRY_COMPARE(QApplication::activeWindow(), box);

    // Closed, it is gone; "Info" opens a new one. Exit closes it with the window.
    box->close();
    QTRY_VERIFY(!w.findChild<AboutBox *>());
    action("MnuInfo")->trigger();
    QVERIFY(w.findChild<AboutBox *>());
    action("MenuFileExit")->trigger();
    QVERIFY(!w.isVisible());
    QTRY_VERIFY(!w.findChild<AboutBox *>());
}

void TestMainWindow::tooltipsOnTheSmallButtons()
{
    window();
    QVERIFY(child<QPushButton>("Command1")->toolTip().contains(QStringLiteral("screenshot")));
    QVERIFY(child<QCheckBox>("Check1")->toolTip().contains(QStringLiteral("Bars")));
}

void TestMainWindow::configurationApplied_data()
{
    QTest::addColumn<QByteArray>("conf");
    QTest::addColumn<QString>("server");
    QTest::addColumn<bool>("screenshotShown");
    // How conf.ini is read is the configuration's and the session's to test; these are what the window shows.
    QTest::newRow("no file") << QByteArray() << "" << true;
    QTest::newRow("port only") << QByteArray("tcp_port = 801\r\n") << "[:801]" << true;
    QTest::newRow("both, any order") << QByteArray("TCP_PORT=801\r\nTCP_SERVER=localhost\r\n") << "[LOCALHOST:801]"
                                     << true;
    QTest::newRow("screenshot no") << QByteArray("SCREENSHOT=no\r\n") << "" << false;
    QTest::newRow("garbage") << QByteArray("\xff\xfe\x00=\x01\x80\r\n==\n#\nTCP_PORT=99999999999\r\n\x00\x00", 30) << ""
                             << true;
}

void TestMainWindow::configurationApplied()
{
    QFETCH(QByteArray, conf);
    QFETCH(QString, server);
    QFETCH(bool, screenshotShown);
    MainWindow &w = window(conf);
    w.show();
    if (QTest::currentDataTag() != QByteArrayLiteral("garbage"))
        QCOMPARE(label("Label2"), server);
    QCOMPARE(child<QPushButton>("Command1")->isVisible(), screenshotShown);
    QVERIFY(w.isVisible());
}

void TestMainWindow::configurationFromTheUsersFolder()
{
    // No conf.ini beside the program (an installed one): the user's is read.
    write(QStringLiteral("config/korvex7/conf.ini"), "SCREENSHOT=NO\r\nTCP_SERVER=sat\r\nTCP_PORT=8001\r\n");
    MainWindow &w = window();
    w.show();
    QVERIFY(!child<QPushButton>("Command1")->isVisible());
    QCOMPARE(label("Label2"), QStringLiteral("[SAT:8001]"));
}

void TestMainWindow::unreadableConfigurationIsReported()
{
    // A folder where the user's conf.ini should be: the program starts with its defaults and says why.
    QVERIFY(QDir().mkpath(m_dir->filePath(QStringLiteral("config/korvex7/conf.ini"))));
    MainWindow &w = window();
    w.show();
    QCOMPARE(w.findChildren<QMessageBox *>(QStringLiteral("ConfigurationError")).size(), 1);
    auto *box = w.findChild<QMessageBox *>(QStringLiteral("ConfigurationError"));
    QTRY_VERIFY(box->isVisible()); // once the window is up
    QVERIFY(box->text().startsWith(w.session().configurationFile()));
    QCOMPARE(text("Text4"), box->text());
    QVERIFY(child<QPushButton>("Command1")->isVisible());
    QCOMPARE(label("Label2"), QString());
    // The window does not wait for the box.
    QTest::mouseClick(child<QScrollBar>("HScroll1"), Qt::LeftButton);
    box->accept();
    QTRY_VERIFY(w.findChildren<QMessageBox *>(QStringLiteral("ConfigurationError")).isEmpty());
}

void TestMainWindow::screenshotOfAnInstalledProgramGoesToPictures()
{
    ReadOnlyFolder program(m_dir->filePath(QStringLiteral("usr/bin")));
    if (!program.lock())
        QSKIP(qPrintable(program.whyNot()));
    qputenv("HOME", m_dir->filePath(QStringLiteral("home")).toLocal8Bit());
    m_window = std::make_unique<MainWindow>(program.path());
    MainWindow &w = *m_window;
    const QString pictures = m_dir->filePath(QStringLiteral("home/Pictures/korvex7/"));
    converterScript();
    w.show();
    child<QPushButton>("Command1")->click();
    QCOMPARE(text("Text4"), pictures + QStringLiteral("korvex7.bmp converted and saved"));
    QCOMPARE(QImage(pictures + QStringLiteral("korvex7.bmp"), "BMP").size(), pictureOfForm());
}

void TestMainWindow::confIniThatIsNoFileIsNotRead_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("FIFO") << "fifo";
    QTest::newRow("/dev/zero") << "zero";
}

void TestMainWindow::confIniThatIsNoFileIsNotRead()
{
    // Neither may keep the window from appearing nor take its memory.
    QFETCH(QString, kind);
    const QString conf = m_dir->filePath(QStringLiteral("conf.ini"));
    if (kind == u"fifo")
        QCOMPARE(::mkfifo(QFile::encodeName(conf).constData(), 0644), 0);
    else
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), conf));
    MainWindow &w = window();
    w.show();
    QVERIFY(w.isVisible());
    QCOMPARE(text("Text4"), conf + QStringLiteral(" is not a regular file; it is not read"));
    QCOMPARE(label("Label2"), QString());
    QVERIFY(child<QPushButton>("Command1")->isVisible());
}

QStringList TestMainWindow::recentTexts()
{
    QStringList texts;
    for (QAction *a : child<QMenu>("MnuOpenRecent")->actions()) {
        if (a->objectName().startsWith(u"recentFile"))
            texts << a->text();
    }
    return texts;
}

void TestMainWindow::openRecentKeepsTheLastTenAlsoThoseThatFailed()
{
    const QString good = write("good.kss", TestFrames::kissRecording(1, 10));
    const QString junk = write("junk.kss", QByteArray(64, 'x'));
    const QString fifo = m_dir->filePath(QStringLiteral("fifo"));
    QCOMPARE(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    MainWindow &w = window();
    QVERIFY(!child<QMenu>("MnuOpenRecent")->isEnabled()); // nothing opened yet

    QVERIFY(w.openFiles({ good }));
    QVERIFY(w.openFiles({ junk }));
    QVERIFY(!w.openFiles({ fifo })); // refused, and remembered as such
    QCOMPARE(recentTexts(), (QStringList { "&1 fifo (failed)", "&2 junk.kss (failed)", "&3 good.kss" }));
    QCOMPARE(action("recentFile3")->toolTip(), good);

    // Chosen again, an entry loads its files and moves to the top.
    action("recentFile3")->trigger();
    QCOMPARE(w.session().telemetry().store.recordCount(), 1);
    QCOMPARE(recentTexts().first(), QStringLiteral("&1 good.kss"));
    QCOMPARE(recentTexts().size(), 3);

    // Gone since: said in the status line, nothing read, the records shown stay; marked as failed.
    const QString gone = write("gone.kss", TestFrames::kissRecording(2, 20));
    QVERIFY(w.openFiles({ gone }));
    QVERIFY(w.openFiles({ good }));
    QVERIFY(QFile::remove(gone));
    action("recentFile2")->trigger();
    QCOMPARE(text("Text4"), QStringLiteral("No longer there: ") + gone);
    QCOMPARE(w.session().currentFilePath(), good);
    QCOMPARE(recentTexts().first(), QStringLiteral("&1 gone.kss (failed)"));

    // A batch is one entry; at most ten are kept, the oldest go first; they outlive the window.
    QVERIFY(w.openFiles({ good, junk }));
    QCOMPARE(recentTexts().first(), QStringLiteral("&1 good.kss + 1 more (failed)"));
    for (int i = 0; i < 10; ++i)
        QVERIFY(w.openFiles({ write(QStringLiteral("f%1.kss").arg(i), TestFrames::kissRecording(1, i)) }));
    window();
    QCOMPARE(recentTexts().size(), 10);
    QCOMPARE(recentTexts().first(), QStringLiteral("&1 f9.kss"));
    QCOMPARE(recentTexts().last(), QStringLiteral("10 f0.kss"));

    action("recentClear")->trigger();
    QVERIFY(recentTexts().isEmpty());
    QVERIFY(!child<QMenu>("MnuOpenRecent")->isEnabled());
}

void TestMainWindow::standardShortcuts()
{
    MainWindow &w = window();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.activateWindow();
    QCOMPARE(action("MnuOpenKISSFile")->shortcut(), QKeySequence(QKeySequence::Open));
    QCOMPARE(action("MenuFileExit")->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));

    // Ctrl+O is the shortcut of the KISS command (typing it would run the open dialog's own event loop).
    QVERIFY(action("MnuOpenKISSFile")->isEnabled());

    // F1 shows the help on the chart, once however often it is pressed; Ctrl+Q ends the program.
    w.activateWindow();
    QTRY_VERIFY(w.isActiveWindow());
    QTest::keyClick(&w, Qt::Key_F1);
    QTRY_VERIFY(w.findChild<HelpWindow *>() && w.findChild<HelpWindow *>()->isVisible());
    const QString help
        = w.findChild<HelpWindow *>()->findChild<QTextBrowser *>(QStringLiteral("helpText"))->toPlainText();
    for (const char *told : { "Time axis", "Add channel", "Statistics", "Save image", "double-click", "dragging",
             "mouse wheel", "Passes", "Ctrl+0" })
        QVERIFY2(help.contains(QLatin1StringView(told)), told);
    HelpWindow *first = w.findChild<HelpWindow *>();
    w.activateWindow();
    QTRY_VERIFY(w.isActiveWindow());
    QTest::keyClick(&w, Qt::Key_F1);
    QCOMPARE(w.findChild<HelpWindow *>(), first);
    w.activateWindow();
    QTRY_VERIFY(w.isActiveWindow());
    QTest::keyClick(&w, Qt::Key_Q, Qt::ControlModifier);
    QTRY_VERIFY(!w.isVisible());
}

void TestMainWindow::openDialogsStartWhereTheyWereLeft()
{
    const QString first = write("in/first.kss", TestFrames::kissRecording(1, 10));
    const QString second = write("other/second.kss", TestFrames::kissRecording(2, 20));
    QDir::setCurrent(m_dir->path());
    MainWindow &w = window();
    w.show();

    QString shownIn;
    const auto choose = [&shownIn](const QString &path) {
        whenModal([&shownIn, path](QWidget *modal) {
            auto *dialog = qobject_cast<QFileDialog *>(modal);
            shownIn = QDir(dialog->directory()).canonicalPath();
            dialog->setDirectory(QFileInfo(path).path());
            dialog->selectFile(path);
            // done(), not accept(): accept() waits for the dialog's file model, which a loaded machine
            // may not have filled yet; the choice is what selectFile() put in the name field.
            static_cast<QDialog *>(dialog)->done(QDialog::Accepted);
        });
    };
    // Nothing read yet: the working folder.
    choose(first);
    action("MnuOpenKISSFile")->trigger();
    QCOMPARE(shownIn, QDir(m_dir->path()).canonicalPath());
    // What the offscreen dialog hands back depends on its file model having caught up; the folders
    // are what this test is about, so the file is read the same way the dialog would.
    if (w.session().currentFilePath() != first) {
        QVERIFY(w.openFiles({ first }));
        QTRY_VERIFY(!w.session().isLoading());
    }
    QCOMPARE(w.session().currentFilePath(), first);

    // The SatNOGS dialog was never used: it opens beside the file read last.
    shownIn.clear();
    whenModal([&shownIn](QWidget *modal) {
        shownIn = QDir(qobject_cast<QFileDialog *>(modal)->directory()).canonicalPath();
        static_cast<QDialog *>(modal)->reject();
    });
    action("MnuOpenServerLog")->trigger();
    QTRY_COMPARE(shownIn, QDir(QFileInfo(first).path()).canonicalPath());

    // The KISS dialog opens where it was left, also after a restart and a file read elsewhere.
    QVERIFY(w.openFiles({ second }));
    window().show();
    choose(first);
    action("MnuOpenKISSFile")->trigger();
    QCOMPARE(shownIn, QDir(QFileInfo(first).path()).canonicalPath());
}

void TestMainWindow::longStatusTextKeepsTheFileNameInSight_data()
{
    const QString deep = QStringLiteral("/home/observer/recordings/2026/december/evening-of-the-twelfth/exports/");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("fileName");
    QTest::newRow("line protocol export") << deep
            + "korvex7-pass-four.lp has been written (1234 records without a "
              "reception time left out)" << deep + "korvex7-pass-four.lp"
                                          << "korvex7-pass-four.lp";
    QTest::newRow("path at the end") << "2048 bytes has been added to " + deep + "capture-2026-12-12.kss"
                                     << deep + "capture-2026-12-12.kss"
                                     << "capture-2026-12-12.kss";
    QTest::newRow("long words after it") << "/tmp/out.jsonl: " + QString(40, u'w') + " " + QString(60, u'v')
                                         << "/tmp/out.jsonl"
                                         << "out.jsonl";
}

void TestMainWindow::longStatusTextKeepsTheFileNameInSight()
{
    QFETCH(QString, message);
    QFETCH(QString, path);
    QFETCH(QString, fileName);
    MainWindow &w = window();
    w.show();
    auto *line = child<StatusLine>("Text4");
    w.setStatusText(message, path);
    QCOMPARE(line->text(), message);
    QVERIFY(!line->textFits());
    const QString shown = line->shownText();
    QVERIFY2(shown.contains(fileName), qPrintable(shown));
    QVERIFY2(shown.contains(QChar(0x2026)), qPrintable(shown));
    QVERIFY(line->fontMetrics().horizontalAdvance(shown) <= line->width());
    QCOMPARE(line->toolTip(), message);
    // A short message after it is shown whole, without a tooltip.
    w.setStatusText(QStringLiteral("ok"));
    QCOMPARE(line->shownText(), QStringLiteral("ok"));
    QVERIFY(line->toolTip().isEmpty());
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
