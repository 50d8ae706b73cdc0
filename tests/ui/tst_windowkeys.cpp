// The window for a keyboard user and a first-time reader: every menu from the keyboard, the shortcuts
// of the windows a station opens most, F1 help that tells of every function the menus hold, and a start
// that says nothing on standard error.

#include "tests/support/testframes.h"
#include "ui/helpwindow.h"
#include "ui/mainwindow.h"
#include "ui/passeswindow.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>

#include <memory>

class TestWindowKeys : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void menusOpenWithAltAndF10();
    void shortcutsOfTheWindowsUsedMost();
    void helpTellsOfEveryMenuEntry();
    void ordinaryStartSaysNothingOnStandardError();

private:
    MainWindow &window();
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<MainWindow> m_window;
};

void TestWindowKeys::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    qputenv("XDG_CONFIG_HOME", m_dir->filePath(QStringLiteral("config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", m_dir->filePath(QStringLiteral("data")).toLocal8Bit());
}

void TestWindowKeys::cleanup()
{
    m_window.reset();
    m_dir.reset();
}

MainWindow &TestWindowKeys::window()
{
    m_window = std::make_unique<MainWindow>(m_dir->path());
    m_window->show();
    m_window->activateWindow();
    [&] { QVERIFY(QTest::qWaitForWindowActive(m_window.get())); }();
    return *m_window;
}

void TestWindowKeys::menusOpenWithAltAndF10()
{
    MainWindow &w = window();
    QStringList opened;
    for (QAction *entry : w.menuBar()->actions()) {
        QMenu *menu = entry->menu();
        if (!menu)
            continue;
        QTest::keyClick(&w, Qt::Key(entry->text().front().toUpper().unicode()), Qt::AltModifier);
        QTRY_VERIFY2(menu->isVisible(), qPrintable(entry->text()));
        opened << entry->text();
        menu->close();
        QTRY_VERIFY(!menu->isVisible());
        w.activateWindow();
        QTRY_VERIFY(w.isActiveWindow());
    }
    QCOMPARE(opened, (QStringList { "File", "TLM File", "View", "Chart" }));
    QTest::keyClick(&w, Qt::Key_F10);
    QMenu *file = w.findChild<QMenu *>(QStringLiteral("MnuFile"));
    QTRY_VERIFY(file->isVisible());
    file->close();
}

void TestWindowKeys::shortcutsOfTheWindowsUsedMost()
{
    MainWindow &w = window();
    const struct {
        const char *action;
        QKeySequence keys;
    } expected[] = {
        { "MnuAlarms", QKeySequence(Qt::CTRL | Qt::Key_L) },
        { "MnuPasses", QKeySequence(Qt::CTRL | Qt::Key_P) },
        { "MnuFetchSatnogs", QKeySequence(Qt::CTRL | Qt::Key_D) },
    };
    for (const auto &e : expected) {
        auto *action = w.findChild<QAction *>(QLatin1StringView(e.action));
        QVERIFY2(action, e.action);
        // Shown in the menu beside the entry, as the action's own shortcut.
        QCOMPARE(action->shortcut(), e.keys);
    }
    QTest::keyClick(&w, Qt::Key_P, Qt::ControlModifier);
    QTRY_VERIFY(w.findChild<PassesWindow *>() && w.findChild<PassesWindow *>()->isVisible());
}

void TestWindowKeys::helpTellsOfEveryMenuEntry()
{
    MainWindow &w = window();
    QTest::keyClick(&w, Qt::Key_F1);
    QTRY_VERIFY(w.findChild<HelpWindow *>() && w.findChild<HelpWindow *>()->isVisible());
    const QString help
        = w.findChild<HelpWindow *>()->findChild<QTextBrowser *>(QStringLiteral("helpText"))->toPlainText();
    // Every entry of every menu, by its caption, and its shortcut where it has one.
    QStringList missing;
    const std::function<void(QMenu *)> visit = [&](QMenu *menu) {
        if (menu->objectName() == QStringLiteral("MnuOpenRecent")) {
            if (!help.contains(menu->title()))
                missing << menu->title();
            return; // its entries are the user's files
        }
        for (QAction *action : menu->actions()) {
            if (action->isSeparator())
                continue;
            if (action->menu() && action->menu()->objectName() == QStringLiteral("MnuOpenRecent")) {
                visit(action->menu());
                continue;
            }
            if (!help.contains(action->text()))
                missing << action->text();
            const QString keys = action->shortcut().toString(QKeySequence::NativeText);
            if (!keys.isEmpty() && !help.contains(keys))
                missing << keys;
        }
    };
    for (QAction *entry : w.menuBar()->actions()) {
        if (!help.contains(entry->text()))
            missing << entry->text();
        if (entry->menu())
            visit(entry->menu());
    }
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(u", ")));
    // And what the menus do not name: limits and their file, alarms, fetching, sharing, the keys.
    for (const char *told : { "RED_LOW", "YELLOW_WHEN", "PERSISTENCE", "Acknowledge", "Unacknowledged only",
             "SATNOGS_DB_TOKEN", "SHARE=YES", "Shared n, waiting m", "rejects-sids.txt", "F10", "Alt+F", "F1",
             "window.conf", "LIMITS_PATH" })
        QVERIFY2(help.contains(QLatin1StringView(told)), told);
}

void TestWindowKeys::ordinaryStartSaysNothingOnStandardError()
{
    QTemporaryDir runtime; // as a desktop session provides it
    QVERIFY(QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QVERIFY(QFile::copy(QStringLiteral(KORVEX7_TEST_DATA "/ui_demo_pass.kss"), m_dir->filePath("pass.kss")));
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(environment);
    program.setWorkingDirectory(m_dir->path());
    program.start(QStringLiteral(KORVEX7_EXECUTABLE),
        { QStringLiteral("--grab-window"), m_dir->filePath("window.png"), m_dir->filePath("pass.kss") });
    QVERIFY(program.waitForFinished(60000));
    QCOMPARE(program.exitCode(), 0);
    // The offscreen platform notes what it cannot do ("This plugin does not support ..."): that is the
    // test platform's, not the program's.
    QStringList lines = QString::fromLocal8Bit(program.readAllStandardError()).split(u'\n', Qt::SkipEmptyParts);
    lines.removeIf([](const QString &line) { return line.startsWith(QStringLiteral("This plugin does not support")); });
    QCOMPARE(lines, QStringList());
}

QTEST_MAIN(TestWindowKeys)
#include "tst_windowkeys.moc"
