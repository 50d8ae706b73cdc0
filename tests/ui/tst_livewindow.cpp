// "TCP client" in the window against a real KISS server on 127.0.0.1: connection texts and lamp,
// frames shown as they arrive, the status line and the day's capture log.

#include "sources/kissframing.h"
#include "sources/kissreader.h"
#include "sources/liveclient.h"
#include "tests/support/readonlyfolder.h"
#include "tests/support/testframes.h"
#include "ui/lampwidget.h"
#include "ui/mainwindow.h"
#include "ui/passeswindow.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QScrollBar>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

// Drives a MainWindow as a "TCP client" against a QTcpServer on the loopback address. Each test
// gets a fresh temporary folder, server and window from init(), and cleanup() drops them.
class TestLiveWindow : public QObject
{
    Q_OBJECT

private slots:
    // Switching the default locale to C keeps the number texts compared below, such as "#1 / 2" or
    // byte counts, free of the runner's digit grouping.
    void init();
    void cleanup();

    void lampColourOfEveryState_data();
    void lampColourOfEveryState();
    void connectShowsFramesAndLogsThem();
    void refusedConnectionShowsError();
    void clearingTheBoxShowsClosedAtOnce();
    void logFailureSaysSoOnceAndKeepsDecoding();
    void burstOfFramesIsDecodedLoggedAndShownNewest();
    void captureLogFolder_data();
    void captureLogFolder();
    void reconnectsOnlyWithReconnectYes_data();
    void reconnectsOnlyWithReconnectYes();
    void windowGoesBeforeTheStoreItShows();

private:
    // Writes conf.ini, pointing at the given port, into the temporary folder, then builds and
    // shows a window that takes that folder as its program folder; moreSettings is appended as is,
    // so each extra line must end in CRLF.
    MainWindow &window(quint16 port, const QByteArray &moreSettings = {});
    void tick();
    // Label2 holds the connection text, Shape10 is the lamp, Text4 is the status line and Text2 is
    // the record counter; each accessor looks its widget up by object name on every call.
    QString label2() const { return m_window->findChild<QLabel *>(QStringLiteral("Label2"))->text(); }
    QColor lamp() const { return m_window->findChild<LampWidget *>(QStringLiteral("Shape10"))->color(); }
    QString status() const { return m_window->findChild<QLineEdit *>(QStringLiteral("Text4"))->text(); }
    QString counter() const { return m_window->findChild<QLineEdit *>(QStringLiteral("Text2"))->text(); }
    /** Waits for the server's side of the window's connection. */
    QTcpSocket *accept();

    // Holds conf.ini, the day's capture logs and the XDG config and data folders of one test.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QTcpServer> m_server;
    std::unique_ptr<MainWindow> m_window;
};

void TestLiveWindow::init()
{
    QLocale::setDefault(QLocale::c());
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_server = std::make_unique<QTcpServer>();
    // Without a port, listen() takes any free one; the tests read it back with serverPort().
    QVERIFY(m_server->listen(QHostAddress::LocalHost));
    // The user's folders of each test are its own, never those of whoever runs the tests.
    qputenv("XDG_CONFIG_HOME", m_dir->filePath(QStringLiteral("config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", m_dir->filePath(QStringLiteral("data")).toLocal8Bit());
}

// The window goes first because it still holds a socket to the server and may write into the
// temporary folder; the folder goes last, once nothing writes there.
void TestLiveWindow::cleanup()
{
    m_window.reset();
    m_server.reset();
    m_dir.reset();
}

// Replacing m_window destroys any earlier window, and with it its connection, before the new one
// reads conf.ini.
MainWindow &TestLiveWindow::window(quint16 port, const QByteArray &moreSettings)
{
    QFile conf(m_dir->filePath(QStringLiteral("conf.ini")));
    if (!conf.open(QIODevice::WriteOnly))
        qFatal("cannot write conf.ini");
    conf.write("TCP_SERVER=127.0.0.1\r\nTCP_PORT=" + QByteArray::number(port) + "\r\n" + moreSettings);
    conf.close();
    m_window = std::make_unique<MainWindow>(m_dir->path());
    m_window->show();
    return *m_window;
}

// Check5 toggles the client, so the first click connects and the next one disconnects.
void TestLiveWindow::tick()
{
    QTest::mouseClick(m_window->findChild<QCheckBox *>(QStringLiteral("Check5")), Qt::LeftButton);
}

// A connection that came in while earlier QTRY loops ran the event loop is already pending;
// waiting for a new one would then miss it, so the pending queue is checked first, and nullptr
// comes back after 5 s with none.
QTcpSocket *TestLiveWindow::accept()
{
    if (!m_server->hasPendingConnections() && !m_server->waitForNewConnection(5000))
        return nullptr;
    return m_server->nextPendingConnection();
}

// The ten rows follow the enum's order by index: state 0 is grey, 7 is green, 9 is red and every
// other state is yellow; each row is named by that state's text.
void TestLiveWindow::lampColourOfEveryState_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<QColor>("colour");
    const QColor grey(0xC0, 0xC0, 0xC0), yellow(0xFF, 0xFF, 0x00), green(0x00, 0xFF, 0x00), red(0xFF, 0x00, 0x00);
    const QList<QColor> expected { grey, yellow, yellow, yellow, yellow, yellow, yellow, green, yellow, red };
    for (int state = 0; state < expected.size(); ++state)
        QTest::addRow("%s", qPrintable(LiveClient::stateText(static_cast<LiveClient::State>(state))))
            << state << expected[state];
}

// The int from the row is cast to LiveState, so the expected list must stay in the enum's order.
void TestLiveWindow::lampColourOfEveryState()
{
    QFETCH(int, state);
    QFETCH(QColor, colour);
    QCOMPARE(connectionLampColor(static_cast<LiveState>(state)), colour);
}

void TestLiveWindow::connectShowsFramesAndLogsThem()
{
    window(m_server->serverPort());
    // Before any connection, Label2 shows the configured server as "[host:port]".
    QCOMPARE(label2(), QStringLiteral("[127.0.0.1:%1]").arg(m_server->serverPort()));

    tick();
    QTcpSocket *peer = accept();
    QVERIFY(peer);
    QTRY_COMPARE_WITH_TIMEOUT(label2(), QStringLiteral("Connected"), 3000);
    QCOMPARE(lamp(), QColor(0, 255, 0));

    // Two frames, the first split over two writes; a 9-byte timestamp frame before them is ignored.
    const QByteArray first = kissFrame(0x00, TestFrames::frame(17, 9, 987));
    const QByteArray second = kissFrame(0x00, TestFrames::frame(18, 9, 988));
    // The 40-byte cut leaves the first frame incomplete at the end of this write, so the reader
    // has to keep partial bytes until the rest arrives.
    peer->write(kissFrame(0x09, QByteArray(8, '\x01')) + first.left(40));
    peer->flush();
    // The pause lets the first write reach the client as its own read before the rest follows.
    QTest::qWait(50);
    peer->write(first.mid(40) + second);
    peer->flush();

    QTRY_COMPARE_WITH_TIMEOUT(m_window->session().telemetry().store.recordCount(), 2, 3000);
    // The labels show the newest record (sequence 18), while the counter below stays at the bar's
    // position 1.
    QTRY_COMPARE(m_window->findChild<QLabel *>(QStringLiteral("Label3"))->text(), QStringLiteral("Sequence:      18"));
    QCOMPARE(m_window->findChild<QScrollBar *>(QStringLiteral("HScroll1"))->maximum(), 2);
    QCOMPARE(counter(), QStringLiteral("#1 / 2"));

    // The log sits in the program folder and is named after the current UTC date plus
    // "_korvex7.kss".
    const QString logPath
        = QDir(m_dir->path())
              .filePath(QDateTime::currentDateTimeUtc().toString(u"yyyy-MM-dd") + QStringLiteral("_korvex7.kss"));
    // The status line counts only the bytes of the last appended frame, here the second one, and
    // not the total.
    QCOMPARE(status(), QString::number(second.size()) + QStringLiteral(" bytes has been added to ") + logPath);

    // The log reads back as the same two records.
    Telemetry reread;
    LoadReport quiet;
    QVERIFY(readKissFile(logPath, reread, quiet).ok());
    QCOMPARE(reread.store.recordCount(), 2);
    for (int i = 1; i <= 2; ++i) {
        QCOMPARE(reread.store.values(i), m_window->session().telemetry().store.values(i));
        QCOMPARE(reread.store.receivedAt(i), m_window->session().telemetry().store.receivedAt(i));
    }
    // A stamp such as "2020-09-09 10:42:38.789 UTC" is 10 + 1 + 12 + 4 = 27 characters.
    QVERIFY(reread.store.receivedAt(1).endsWith(QStringLiteral(" UTC")));
    QCOMPARE(reread.store.receivedAt(1).size(), 27);
}

void TestLiveWindow::refusedConnectionShowsError()
{
    const quint16 port = m_server->serverPort();
    // With the listener closed, the port is free, so the connect attempt is refused at once.
    m_server->close(); // nobody listens there any more
    window(port);
    tick();
    // The reason stands beside the lamp and in the status line.
    QTRY_COMPARE_WITH_TIMEOUT(label2(), QStringLiteral("Error: Connection refused"), 4000);
    QCOMPARE(lamp(), QColor(255, 0, 0));
    QCOMPARE(status(), QStringLiteral("Connection to the server failed: Connection refused"));
    // The box stays ticked after the failure; only the user unticks it.
    QVERIFY(m_window->findChild<QCheckBox *>(QStringLiteral("Check5"))->isChecked());
}

void TestLiveWindow::clearingTheBoxShowsClosedAtOnce()
{
    window(m_server->serverPort());
    tick();
    QVERIFY(accept());
    QTRY_COMPARE_WITH_TIMEOUT(label2(), QStringLiteral("Connected"), 3000);

    // Unticking takes effect synchronously, so the text and lamp are compared without waiting.
    tick();
    QCOMPARE(label2(), QStringLiteral("Closed"));
    QCOMPARE(lamp(), QColor(192, 192, 192));
    // Timer1 is stopped once the client is closed.
    QVERIFY(!m_window->findChild<QTimer *>(QStringLiteral("Timer1"))->isActive());
}

void TestLiveWindow::logFailureSaysSoOnceAndKeepsDecoding()
{
    // LOG_PATH names a folder that does not exist, so every append to the log fails.
    window(
        m_server->serverPort(), "LOG_PATH=" + m_dir->filePath(QStringLiteral("missing/folder")).toLocal8Bit() + "\r\n");
    tick();
    QTcpSocket *peer = accept();
    QVERIFY(peer);
    QTRY_COMPARE_WITH_TIMEOUT(label2(), QStringLiteral("Connected"), 3000);

    // Three frames mean three failed appends; a single message box must cover all of them.
    for (int i = 0; i < 3; ++i)
        peer->write(kissFrame(0x00, TestFrames::frame(i, 9, 100 + i)));
    peer->flush();
    QTRY_COMPARE_WITH_TIMEOUT(m_window->session().telemetry().store.recordCount(), 3, 3000);

    QVERIFY(status().startsWith(QStringLiteral("Capture log not written")));
    QVERIFY(!status().contains(QStringLiteral("has been added")));
    const auto boxes = m_window->findChildren<QMessageBox *>(QStringLiteral("CaptureLogError"));
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.first()->text(), QStringLiteral("File Not Found"));
}

void TestLiveWindow::burstOfFramesIsDecodedLoggedAndShownNewest()
{
    window(m_server->serverPort());
    tick();
    QTcpSocket *peer = accept();
    QVERIFY(peer);
    QTRY_COMPARE_WITH_TIMEOUT(label2(), QStringLiteral("Connected"), 3000);

    // Six hundred frames sent in one write make the window decode many frames from a single read.
    constexpr int Frames = 600;
    QByteArray burst;
    for (int i = 0; i < Frames; ++i)
        burst += kissFrame(0x00, TestFrames::frame(i % 256, 9, 5000 + i));
    peer->write(burst);
    peer->flush();

    QTRY_COMPARE_WITH_TIMEOUT(m_window->session().telemetry().store.recordCount(), Frames, 10000);
    // The view catches up with the newest frame; every frame is in the log.
    QTRY_COMPARE(m_window->findChild<QLabel *>(QStringLiteral("Label4"))->text(),
        QStringLiteral("Mission Clock: %1").arg(5000 + Frames - 1));
    QCOMPARE(m_window->findChild<QScrollBar *>(QStringLiteral("HScroll1"))->maximum(), Frames);
    const QString logPath
        = QDir(m_dir->path())
              .filePath(QDateTime::currentDateTimeUtc().toString(u"yyyy-MM-dd") + QStringLiteral("_korvex7.kss"));
    // The status line may be updated after the last record is stored, so the check retries until
    // it names the log.
    QTRY_VERIFY(status().endsWith(logPath));
    Telemetry reread;
    LoadReport quiet;
    QVERIFY(readKissFile(logPath, reread, quiet).ok());
    QCOMPARE(reread.store.recordCount(), Frames);
    QCOMPARE(reread.store.missionClock(Frames), 5000.0 + Frames - 1);
}

void TestLiveWindow::captureLogFolder_data()
{
    QTest::addColumn<bool>("programWritable");
    QTest::addColumn<bool>("dataHomeWritable"); // $XDG_DATA_HOME
    QTest::addColumn<QString>("logPath"); // LOG_PATH under the test folder; empty: none
    QTest::addColumn<QString>("expected"); // the log's folder under the test folder; empty: not written
    // The rows cover the folder the log lands in: beside a writable program, then the user's data
    // folder, then LOG_PATH, and neither when LOG_PATH is missing or the data folder is locked.
    QTest::newRow("beside a writable program") << true << true << ""
                                               << "program";
    QTest::newRow("installed: the user's data folder") << false << true << ""
                                                       << "data/korvex7";
    QTest::newRow("LOG_PATH") << false << true << "Station Logs"
                              << "Station Logs";
    // A LOG_PATH that does not exist gives no log, even though the program folder could be
    // written.
    QTest::newRow("LOG_PATH that does not exist") << true << true << "missing"
                                                  << "";
    QTest::newRow("installed, data folder not writable") << false << false << ""
                                                         << "";
}

void TestLiveWindow::captureLogFolder()
{
    QFETCH(bool, programWritable);
    QFETCH(bool, dataHomeWritable);
    QFETCH(QString, logPath);
    QFETCH(QString, expected);

    ReadOnlyFolder program(m_dir->filePath(QStringLiteral("program")));
    ReadOnlyFolder dataHome(m_dir->filePath(QStringLiteral("data")));
    QByteArray conf = "TCP_SERVER=127.0.0.1\r\nTCP_PORT=" + QByteArray::number(m_server->serverPort()) + "\r\n";
    if (!logPath.isEmpty())
        conf += "LOG_PATH=" + m_dir->filePath(logPath).toLocal8Bit() + "\r\n";
    QFile confFile(program.path() + QStringLiteral("/conf.ini"));
    QVERIFY(confFile.open(QIODevice::WriteOnly));
    confFile.write(conf);
    confFile.close();
    // Every LOG_PATH except the "missing" one is created, so only that row points at an absent
    // folder.
    if (logPath != u"missing" && !logPath.isEmpty())
        QVERIFY(QDir().mkpath(m_dir->filePath(logPath)));
    // Only the unwritable cases lock their folder; if the lock cannot be taken, the row is skipped
    // with the helper's reason.
    if (!programWritable && !program.lock())
        QSKIP(qPrintable(program.whyNot()));
    if (!dataHomeWritable && !dataHome.lock())
        QSKIP(qPrintable(dataHome.whyNot()));

    // The window takes the program folder, where conf.ini was written, instead of the test folder.
    m_window = std::make_unique<MainWindow>(program.path());
    m_window->show();
    tick();
    QTcpSocket *peer = accept();
    QVERIFY(peer);
    QTRY_COMPARE_WITH_TIMEOUT(label2(), QStringLiteral("Connected"), 3000);
    const QByteArray frame = kissFrame(0x00, TestFrames::frame(5, 9, 500));
    // Two frames mean two appends, enough to show that a failed log gives one message and not one
    // per frame.
    peer->write(frame + frame);
    peer->flush();
    // Reception goes on whether the log can be written or not.
    QTRY_COMPARE_WITH_TIMEOUT(m_window->session().telemetry().store.recordCount(), 2, 3000);
    const QString day = QDateTime::currentDateTimeUtc().toString(u"yyyy-MM-dd") + QStringLiteral("_korvex7.kss");
    const auto boxes = m_window->findChildren<QMessageBox *>(QStringLiteral("CaptureLogError"));

    if (expected.isEmpty()) {
        QCOMPARE(boxes.size(), 1); // one message for the run of failures, not one per frame
        const QString folder
            = logPath.isEmpty() ? m_dir->filePath(QStringLiteral("data/korvex7")) : m_dir->filePath(logPath);
        QCOMPARE(
            status(), QStringLiteral("Capture log not written (%1): %2/%3").arg(boxes.first()->text(), folder, day));
        // A failed write must not leave the folder created behind.
        QVERIFY(!QFileInfo::exists(folder));
        return;
    }
    QVERIFY(boxes.isEmpty());
    const QString logFile = QDir(m_dir->filePath(expected)).filePath(day);
    QCOMPARE(m_window->session().logFolder(), m_dir->filePath(expected));
    // As in the first test, the status counts only the last frame's bytes.
    QCOMPARE(status(), QString::number(frame.size()) + QStringLiteral(" bytes has been added to ") + logFile);
    Telemetry reread;
    LoadReport quiet;
    QVERIFY(readKissFile(logFile, reread, quiet).ok());
    QCOMPARE(reread.store.recordCount(), 2);
}

void TestLiveWindow::reconnectsOnlyWithReconnectYes_data()
{
    QTest::addColumn<bool>("reconnect");
    QTest::newRow("RECONNECT=YES") << true;
    QTest::newRow("without the key") << false;
}

void TestLiveWindow::reconnectsOnlyWithReconnectYes()
{
    QFETCH(bool, reconnect);
    const quint16 port = m_server->serverPort();
    window(port, reconnect ? "RECONNECT=YES\r\n" : "");
    tick();
    QTcpSocket *peer = accept();
    QVERIFY(peer);
    QTRY_COMPARE_WITH_TIMEOUT(label2(), QStringLiteral("Connected"), 3000);

    // The server restarts: it goes away and listens again on the same port a little later.
    m_server->close();
    // Closing the server side makes the client see the peer hang up.
    peer->close();
    if (!reconnect) {
        QTRY_COMPARE_WITH_TIMEOUT(label2(), QStringLiteral("Peer is closing the connection"), 3000);
        QVERIFY(m_server->listen(QHostAddress::LocalHost, port));
        // Waiting 2.5 s leaves time for any retry to reach the listener again; none may arrive
        // without RECONNECT=YES.
        QTest::qWait(2500);
        QVERIFY(!m_server->hasPendingConnections());
        QCOMPARE(label2(), QStringLiteral("Peer is closing the connection"));
        return;
    }
    // While the server is down, the first retry fails, and the next wait is announced as 2 s
    // instead of 1 s; only the start of the text is checked for it.
    QTRY_COMPARE_WITH_TIMEOUT(label2(), QStringLiteral("Reconnecting in 1 s"), 3000);
    QTRY_VERIFY_WITH_TIMEOUT(label2().startsWith(QStringLiteral("Reconnecting in 2 s")), 4000);
    QVERIFY(m_server->listen(QHostAddress::LocalHost, port));
    // The timeout covers the 2 s wait plus the time to connect.
    QTRY_VERIFY_WITH_TIMEOUT(m_server->hasPendingConnections(), 6000);
    peer = m_server->nextPendingConnection();
    QTRY_COMPARE_WITH_TIMEOUT(label2(), QStringLiteral("Connected"), 3000);
    QCOMPARE(lamp(), QColor(0, 255, 0));

    // Unticking stops the retries at once.
    peer->close();
    QTRY_VERIFY_WITH_TIMEOUT(label2().startsWith(QStringLiteral("Reconnecting in")), 3000);
    // Unticking during the countdown gives "Closed" at once, and the wait below checks that no
    // retry follows.
    tick();
    QCOMPARE(label2(), QStringLiteral("Closed"));
    QTest::qWait(2500);
    QVERIFY(!m_server->hasPendingConnections());
    QCOMPARE(label2(), QStringLiteral("Closed"));
}

void TestLiveWindow::windowGoesBeforeTheStoreItShows()
{
    // Every view of the store (grid, chart, dump, passes window) and the live client with a frame half
    // received go while the session is still whole: under AddressSanitizer a view or the client that
    // touched the store after it had gone would end this test.
    QFile recording(m_dir->filePath(QStringLiteral("pass.kss")));
    QVERIFY(recording.open(QIODevice::WriteOnly));
    // Fifty records are loaded from the file; the one whole live frame below makes 51.
    recording.write(TestFrames::kissRecording(50, 1));
    recording.close();
    MainWindow &w = window(m_server->serverPort());
    QVERIFY(w.openFiles({ recording.fileName() }));
    const auto passes = w.findChild<QAction *>(QStringLiteral("MnuPasses"));
    QVERIFY(passes);
    passes->trigger();
    QVERIFY(w.findChild<PassesWindow *>());
    tick();
    QTcpSocket *peer = accept();
    QVERIFY(peer);
    QTRY_COMPARE_WITH_TIMEOUT(label2(), QStringLiteral("Connected"), 3000);
    const QByteArray frame = kissFrame(0x00, TestFrames::frame(77, 9, 5));
    // The 30-byte tail leaves a frame half received in the client when the window goes.
    peer->write(frame + frame.left(30));
    peer->flush();
    QTRY_COMPARE(w.session().telemetry().store.recordCount(), 51);

    // The window is destroyed while its passes window, views and half-read frame still exist.
    m_window.reset();
    // The connection closes with the window, and bytes still on their way reach nothing.
    peer->write(frame.mid(30) + frame);
    peer->flush();
    // The peer becomes unconnected only because the window's socket closed with it.
    QTRY_COMPARE(peer->state(), QAbstractSocket::UnconnectedState);
}

QTEST_MAIN(TestLiveWindow)
#include "tst_livewindow.moc"
