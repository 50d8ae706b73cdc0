// View › Passes and TLM File › Export… in the window: the passes table of a loaded recording, a
// double click moving the navigation bar and the chart to a pass, live frames from a real KISS server
// on 127.0.0.1 updating the table, the table following the store when it is emptied, the window's
// remembered place, and the exports written through a dialog that leaves the window free.

#include "sources/kissframing.h"
#include "tests/support/testframes.h"
#include "ui/channelchart.h"
#include "ui/chartplot.h"
#include "ui/mainwindow.h"
#include "ui/passeswindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QScrollBar>
#include <QTableWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <QTimer>

#include <memory>

#include <sys/stat.h>

namespace {

/** Pass 1: five frames 10 s apart from 10:00, the third received twice; pass 2: four frames from 12:00. */
QByteArray twoPasses()
{
    QByteArray out;
    for (int i = 0; i < 5; ++i)
        out += TestFrames::kissRecord(TestFrames::frame(i, 9, 1000u + i),
            QStringLiteral("2026-12-12 10:00:%1.000 UTC").arg(i * 10, 2, 10, QLatin1Char('0')));
    out += TestFrames::kissRecord(TestFrames::frame(2, 9, 1002u), QStringLiteral("2026-12-12 10:00:45.000 UTC"));
    for (int i = 0; i < 4; ++i)
        out += TestFrames::kissRecord(TestFrames::frame(10 + i, 9, 5000u + i),
            QStringLiteral("2026-12-12 12:00:%1.500 UTC").arg(i, 2, 10, QLatin1Char('0')));
    return out;
}

QStringList rowTexts(const QTableWidget *table, int row)
{
    QStringList texts;
    for (int column = 0; column < table->columnCount(); ++column)
        texts << (table->item(row, column) ? table->item(row, column)->text() : QStringLiteral("<none>"));
    return texts;
}

} // namespace

class TestPassesWindow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void menuPlaces();
    void tableAndDoubleClick();
    void liveFramesUpdateTheTable();
    void exportThroughDialog_data();
    void exportThroughDialog();
    void exportNeverReplacesALoadedFile();
    void exportDialogLeavesTheWindowFreeAndStaysOpenOnAnError();
    void passesFollowTheStore();
    void placeRemembered();

private:
    MainWindow &window(const QByteArray &conf = {});
    PassesWindow *openPasses();

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<MainWindow> m_window;
};

void TestPassesWindow::init()
{
    QLocale::setDefault(QLocale::c());
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // The window's memory is this test's own, never the user's.
    qputenv("XDG_CONFIG_HOME", m_dir->filePath(QStringLiteral("config")).toLocal8Bit());
    QVERIFY(TestFrames::writeFile(m_dir->filePath(QStringLiteral("passes.kss")), twoPasses()));
}

void TestPassesWindow::cleanup()
{
    m_window.reset();
    m_dir.reset();
}

MainWindow &TestPassesWindow::window(const QByteArray &conf)
{
    if (!conf.isEmpty())
        TestFrames::writeFile(m_dir->filePath(QStringLiteral("conf.ini")), conf);
    m_window.reset(); // the window before goes first, as at the end of a run, leaving its memory behind
    m_window = std::make_unique<MainWindow>(m_dir->path());
    m_window->show();
    return *m_window;
}

PassesWindow *TestPassesWindow::openPasses()
{
    auto *action = m_window->findChild<QAction *>(QStringLiteral("MnuPasses"));
    if (!action)
        return nullptr;
    action->trigger();
    return m_window->findChild<PassesWindow *>();
}

void TestPassesWindow::menuPlaces()
{
    MainWindow &w = window();
    QStringList titles;
    for (QAction *a : w.menuBar()->actions())
        titles << a->text();
    QCOMPARE(titles, (QStringList { "File", "TLM File", "View", "Chart", "Info" }));
    auto *view = w.findChild<QMenu *>(QStringLiteral("MnuView"));
    QVERIFY(view);
    QCOMPARE(view->actions().first()->text(), QStringLiteral("Passes"));
    auto *tlm = w.findChild<QMenu *>(QStringLiteral("MnuSettings"));
    QCOMPARE(tlm->actions().last()->text(), QStringLiteral("Export…"));

    // An empty store: an empty table, opened once however often it is asked for.
    PassesWindow *passes = openPasses();
    QVERIFY(passes && passes->isVisible());
    QCOMPARE(passes->windowTitle(), QStringLiteral("Passes"));
    QCOMPARE(passes->table()->rowCount(), 0);
    QCOMPARE(openPasses(), passes);
}

void TestPassesWindow::tableAndDoubleClick()
{
    MainWindow &w = window();
    QVERIFY(w.openFiles({ m_dir->filePath(QStringLiteral("passes.kss")) }));
    QTRY_VERIFY(!w.session().isLoading());
    QCOMPARE(w.session().telemetry().store.recordCount(), 10);

    PassesWindow *passes = openPasses();
    QVERIFY(passes);
    QTableWidget *table = passes->findChild<QTableWidget *>(QStringLiteral("passTable"));
    QVERIFY(table);
    QCOMPARE(table->rowCount(), 2);
    QCOMPARE(rowTexts(table, 0),
        (QStringList { "1", "2026-12-12 10:00:00", "2026-12-12 10:00:45", "0:00:45", "6", "1", "this station 6" }));
    QCOMPARE(rowTexts(table, 1),
        (QStringList { "2", "2026-12-12 12:00:00", "2026-12-12 12:00:03", "0:00:03", "4", "0", "this station 4" }));

    // Double-clicking pass 2 moves the navigation bar to its first record and zooms the chart to it.
    auto *navigator = w.findChild<QScrollBar *>(QStringLiteral("HScroll1"));
    QCOMPARE(navigator->value(), 1);
    const QRect cell = table->visualItemRect(table->item(1, 1));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, cell.center());
    QCOMPARE(navigator->value(), 7);
    QCOMPARE(w.findChild<QLineEdit *>(QStringLiteral("Text2"))->text(), QStringLiteral("#7 / 10"));
    // Enter on a row jumps as a double click does.
    table->setCurrentCell(0, 0);
    QTest::keyClick(table, Qt::Key_Return);
    QCOMPARE(navigator->value(), 1);
    table->setCurrentCell(1, 0);
    QTest::keyClick(table, Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(navigator->value(), 7);
    auto *chart = w.findChild<ChannelChart *>(QStringLiteral("Frame1"));
    QVERIFY(chart->plot()->xAxis->range().lower >= 6 && chart->plot()->xAxis->range().lower <= 6.5);
    QVERIFY(chart->plot()->xAxis->range().upper >= 10 && chart->plot()->xAxis->range().upper <= 10.5);

    // On the time axis the same pass is its time span.
    chart->setTimeAxis(true);
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, cell.center());
    const double start = QDateTime(QDate(2026, 12, 12), QTime(12, 0), QTimeZone::utc()).toSecsSinceEpoch();
    QVERIFY(chart->plot()->xAxis->range().lower <= start + 0.5 && chart->plot()->xAxis->range().lower > start - 60);
    QVERIFY(chart->plot()->xAxis->range().upper >= start + 3.5 && chart->plot()->xAxis->range().upper < start + 60);

    // A new load replaces the table.
    QVERIFY(w.openFiles({ m_dir->filePath(QStringLiteral("passes.kss")) }));
    QTRY_VERIFY(!w.session().isLoading());
    QCOMPARE(table->rowCount(), 2);
    QCOMPARE(rowTexts(table, 0).at(4), QStringLiteral("6"));
}

void TestPassesWindow::liveFramesUpdateTheTable()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    MainWindow &w = window("TCP_SERVER=127.0.0.1\r\nTCP_PORT=" + QByteArray::number(server.serverPort()) + "\r\n");
    QVERIFY(w.openFiles({ m_dir->filePath(QStringLiteral("passes.kss")) }));
    QTRY_VERIFY(!w.session().isLoading());
    PassesWindow *passes = openPasses();
    QTableWidget *table = passes->table();
    QCOMPARE(table->rowCount(), 2);

    QTest::mouseClick(w.findChild<QCheckBox *>(QStringLiteral("Check5")), Qt::LeftButton);
    QVERIFY(server.waitForNewConnection(5000));
    QTcpSocket *peer = server.nextPendingConnection();
    // Received now, long after the recording: a pass of its own, then the same frame again.
    const QByteArray frame = kissFrame(0x00, TestFrames::frame(77, 9, 9999));
    peer->write(frame);
    peer->flush();
    QTRY_COMPARE_WITH_TIMEOUT(table->rowCount(), 3, 5000);
    QCOMPARE(rowTexts(table, 2).mid(4), (QStringList { "1", "0", "this station 1" }));
    peer->write(frame);
    peer->flush();
    QTRY_COMPARE_WITH_TIMEOUT(rowTexts(table, 2).mid(4), (QStringList { "2", "1", "this station 2" }), 5000);
    QCOMPARE(table->rowCount(), 3);
    QCOMPARE(rowTexts(table, 0).mid(4), (QStringList { "6", "1", "this station 6" }));
}

void TestPassesWindow::exportThroughDialog_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("lines");
    QTest::newRow("passes") << "Passes (*.csv)"
                            << "out.csv" << 3;
    QTest::newRow("json lines") << "JSON Lines (*.jsonl)"
                                << "out.jsonl" << 10;
    QTest::newRow("line protocol") << "InfluxDB line protocol (*.lp)"
                                   << "out.lp" << 10;
}

void TestPassesWindow::exportThroughDialog()
{
    QFETCH(QString, filter);
    QFETCH(QString, file);
    QFETCH(int, lines);
    MainWindow &w = window();
    QVERIFY(w.openFiles({ m_dir->filePath(QStringLiteral("passes.kss")) }));
    QTRY_VERIFY(!w.session().isLoading());

    w.findChild<QAction *>(QStringLiteral("MnuExport"))->trigger();
    auto *dialog = w.findChild<QFileDialog *>(QStringLiteral("exportDialog"));
    QVERIFY(dialog && dialog->isVisible());
    dialog->selectNameFilter(filter);
    dialog->setDirectory(m_dir->path());
    dialog->selectFile(m_dir->filePath(QStringLiteral("out"))); // the filter gives the suffix
    static_cast<QDialog *>(dialog)->accept();

    const QString path = m_dir->filePath(file);
    QFile out(path);
    QVERIFY(out.open(QIODevice::ReadOnly));
    const QList<QByteArray> written = out.readAll().split('\n');
    QCOMPARE(written.size() - 1, lines);
    if (file.endsWith(u".jsonl"))
        QVERIFY(QJsonDocument::fromJson(written.first()).isObject());
    QCOMPARE(w.findChild<QLineEdit *>(QStringLiteral("Text4"))->text(), path + QStringLiteral(" has been written"));
}

void TestPassesWindow::exportNeverReplacesALoadedFile()
{
    // A SatNOGS export loaded earlier in the session is refused as an export's name, also through a
    // link to it, with the tool's message; the file stays as it was.
    const QString satnogs = m_dir->filePath(QStringLiteral("sat.csv"));
    const QByteArray content = "timestamp,frame\n";
    {
        QFile file(satnogs);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(content) == content.size());
    }
    QVERIFY(QFile::link(satnogs, m_dir->filePath(QStringLiteral("link.csv"))));
    MainWindow &w = window();
    QVERIFY(w.openFiles({ satnogs }));
    QTRY_VERIFY(!w.session().isLoading());
    QVERIFY(w.openFiles({ m_dir->filePath(QStringLiteral("passes.kss")) }));
    QTRY_VERIFY(!w.session().isLoading());

    for (const QString &name : { QStringLiteral("sat.csv"), QStringLiteral("link.csv") }) {
        w.findChild<QAction *>(QStringLiteral("MnuExport"))->trigger();
        auto *dialog = w.findChild<QFileDialog *>(QStringLiteral("exportDialog"));
        QVERIFY(dialog && dialog->isVisible());
        dialog->setOption(QFileDialog::DontConfirmOverwrite); // the user answered the toolkit's "Replace?" with Yes
        dialog->setDirectory(m_dir->path());
        dialog->selectFile(m_dir->filePath(name));
        static_cast<QDialog *>(dialog)->accept();
        // The refusal stands in the dialog, which stays open for another name.
        auto *error = dialog->findChild<QLabel *>(QStringLiteral("saveError"));
        QVERIFY(error && dialog->isVisible());
        QVERIFY2(error->text().contains(QStringLiteral(" is one of the inputs; it is not written over")),
            qPrintable(error->text()));
        QFile file(satnogs);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), content);
        dialog->reject();
        QTRY_VERIFY(!w.findChild<QFileDialog *>(QStringLiteral("exportDialog")));
    }
}

void TestPassesWindow::exportDialogLeavesTheWindowFreeAndStaysOpenOnAnError()
{
    MainWindow &w = window();
    QVERIFY(w.openFiles({ m_dir->filePath(QStringLiteral("passes.kss")) }));
    QTRY_VERIFY(!w.session().isLoading());

    w.findChild<QAction *>(QStringLiteral("MnuExport"))->trigger();
    auto *dialog = w.findChild<QFileDialog *>(QStringLiteral("exportDialog"));
    QVERIFY(dialog && dialog->isVisible());
    // Offered as JSON Lines named after the file read last, beside it.
    QCOMPARE(dialog->selectedNameFilter(), QStringLiteral("JSON Lines (*.jsonl)"));
    QCOMPARE(dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->text(), QStringLiteral("passes.jsonl"));
    QCOMPARE(QDir(dialog->directory()).canonicalPath(), QDir(m_dir->path()).canonicalPath());

    // The window goes on meanwhile: nothing modal, the navigation bar and the Passes window answer.
    QVERIFY(!dialog->isModal());
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    auto *navigator = w.findChild<QScrollBar *>(QStringLiteral("HScroll1"));
    QTest::keyClick(navigator, Qt::Key_End);
    QCOMPARE(navigator->value(), 10);
    QVERIFY(openPasses());

    // A name the exports do not know: the reason in the dialog, which stays open; nothing written.
    const QString wrong = m_dir->filePath(QStringLiteral("out.txt"));
    dialog->selectFile(wrong);
    static_cast<QDialog *>(dialog)->accept();
    QVERIFY(dialog->isVisible());
    auto *error = dialog->findChild<QLabel *>(QStringLiteral("saveError"));
    QVERIFY(error && error->isVisible());
    QVERIFY2(error->text().contains(u".jsonl"), qPrintable(error->text()));
    QVERIFY(!QFile::exists(wrong));

    // Corrected in the same dialog, into another folder, which the next export starts in.
    QVERIFY(QDir().mkpath(m_dir->filePath(QStringLiteral("exports"))));
    const QString right = m_dir->filePath(QStringLiteral("exports/evening.lp"));
    dialog->selectFile(right);
    static_cast<QDialog *>(dialog)->accept();
    QTRY_VERIFY(!w.findChild<QFileDialog *>(QStringLiteral("exportDialog")));
    QVERIFY(QFile::exists(right));
    QCOMPARE(w.findChild<QLineEdit *>(QStringLiteral("Text4"))->text(), right + QStringLiteral(" has been written"));

    w.findChild<QAction *>(QStringLiteral("MnuExport"))->trigger();
    dialog = w.findChild<QFileDialog *>(QStringLiteral("exportDialog"));
    QCOMPARE(QDir(dialog->directory()).canonicalPath(), QDir(QFileInfo(right).path()).canonicalPath());
    dialog->reject();
}

void TestPassesWindow::passesFollowTheStore()
{
    MainWindow &w = window();
    QVERIFY(w.openFiles({ m_dir->filePath(QStringLiteral("passes.kss")) }));
    QTRY_VERIFY(!w.session().isLoading());
    PassesWindow *passes = openPasses();
    QTableWidget *table = passes->table();
    QCOMPARE(table->rowCount(), 2);
    auto *navigator = w.findChild<QScrollBar *>(QStringLiteral("HScroll1"));
    QTest::keyClick(navigator, Qt::Key_Home);

    // The store emptied behind the table's back: Enter on a pass that is gone jumps nowhere, and the
    // table is brought up to date at once.
    w.session().clearRecords();
    table->setCurrentCell(1, 0);
    QTest::keyClick(table, Qt::Key_Return);
    QCOMPARE(navigator->value(), 1);
    QCOMPARE(table->rowCount(), 0);

    // The open command empties the store before its dialog: refusing what the dialog brings (a FIFO)
    // leaves an empty table, not the passes of the records that went.
    QVERIFY(w.openFiles({ m_dir->filePath(QStringLiteral("passes.kss")) }));
    QTRY_VERIFY(!w.session().isLoading());
    QCOMPARE(table->rowCount(), 2);
    const QString fifo = m_dir->filePath(QStringLiteral("fifo"));
    QCOMPARE(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QTimer::singleShot(0, &w, [fifo] {
        QTRY_VERIFY(QApplication::activeModalWidget());
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        dialog->selectFile(fifo);
        static_cast<QDialog *>(dialog)->accept();
    });
    w.findChild<QAction *>(QStringLiteral("MnuOpenKISSFile"))->trigger();
    QCOMPARE(w.session().telemetry().store.recordCount(), 0);
    QCOMPARE(table->rowCount(), 0);
    if (auto *box = w.findChild<QMessageBox *>(QStringLiteral("NotAFileMessage")))
        box->close();
}

void TestPassesWindow::placeRemembered()
{
    window();
    PassesWindow *passes = openPasses();
    passes->setGeometry(QRect(120, 140, 610, 290));
    const QSize size = passes->size();
    passes->close();
    QTRY_VERIFY(!m_window->findChild<PassesWindow *>());

    // The next start puts the window where it was left.
    window();
    passes = openPasses();
    QCOMPARE(passes->size(), size);
    // Within the frame the window manager may add around it.
    QVERIFY((passes->pos() - QPoint(120, 140)).manhattanLength() <= 8);
    // Also when the program ends with it open.
    passes->resize(500, 260);
    window();
    QCOMPARE(openPasses()->size(), QSize(500, 260));
}

QTEST_MAIN(TestPassesWindow)
#include "tst_passeswindow.moc"
