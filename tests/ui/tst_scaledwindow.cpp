// The main window on a screen too small for it: a 1280 x 1024 screen at a display scale of 150 %
// (the test runs with QT_SCALE_FACTOR=1.5), which leaves about 853 x 683 pixels for a window that
// needs 735 x 767 and its menu bar.

#include "ui/mainwindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QMenuBar>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

class TestScaledWindow : public QObject
{
    Q_OBJECT

private slots:
    void opensOnScreenAndEveryControlCanBeReached();
};

void TestScaledWindow::opensOnScreenAndEveryControlCanBeReached()
{
    QCOMPARE(qgetenv("QT_SCALE_FACTOR"), QByteArray("1.5"));
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    QVERIFY2(available.height() < 767, "the screen is meant to be too small for the window");

    // The window's memory goes to a folder of this test's own, never to the user's settings.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTest::qWait(50); // the second fit, once the frame is known

    // Inside the available area, its top-left corner and its menu on the screen.
    QVERIFY2(available.contains(w.frameGeometry()),
        qPrintable(QStringLiteral("%1,%2 %3x%4")
                       .arg(w.frameGeometry().x())
                       .arg(w.frameGeometry().y())
                       .arg(w.frameGeometry().width())
                       .arg(w.frameGeometry().height())));
    QVERIFY(w.menuBar()->isVisible());
    QVERIFY(available.contains(w.menuBar()->mapToGlobal(QPoint(0, 0))));

    // The client area keeps its size and scrolls inside the window.
    auto *scroller = w.findChild<QScrollArea *>(QStringLiteral("ClientScroller"));
    QVERIFY(scroller);
    QCOMPARE(scroller->widget()->size(), QSize(735, 767));
    QVERIFY(scroller->verticalScrollBar()->isVisible());
    QVERIFY(scroller->verticalScrollBar()->maximum() > 0);

    // Every control of the window can be scrolled into view, the bottom row included.
    const QStringList names { "Check5", "Label5", "SSTab1", "Frame1", "Check1", "Command1", "Text4", "Text2",
        "HScroll1" };
    for (const QString &name : names) {
        auto *control = w.findChild<QWidget *>(name);
        QVERIFY2(control, qPrintable(name));
        scroller->ensureWidgetVisible(control, 0, 0);
        const QRect inView(control->mapTo(scroller->viewport(), QPoint(0, 0)), control->size());
        QVERIFY2(scroller->viewport()->rect().contains(inView), qPrintable(name));
    }

    // ... and works there: a click on the navigation bar's right arrow steps it.
    auto *bar = w.findChild<QScrollBar *>(QStringLiteral("HScroll1"));
    scroller->ensureWidgetVisible(bar, 0, 0);
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, QPoint(bar->width() - 4, bar->height() / 2));
    QCOMPARE(bar->value(), 2);
    QCOMPARE(w.findChild<QLineEdit *>(QStringLiteral("Text2"))->text(), QStringLiteral("#2 / %1").arg(bar->maximum()));
}

QTEST_MAIN(TestScaledWindow)
#include "tst_scaledwindow.moc"
