// The window forwarding live frames: "Shared n, waiting m" beside the connection state and the mark that
// says what keeps frames from a peer, against a real KISS server and a SIDS stand-in on 127.0.0.1; frames
// opened from a file are never sent.

#include "app/session.h"
#include "sources/kissframing.h"
#include "tests/support/httppoststandin.h"
#include "tests/support/testframes.h"
#include "ui/mainwindow.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <memory>

class TestForwardingWindow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void liveFramesAreSharedAndCounted();
    void wrongSharingSettingsAreNamed_data();
    void wrongSharingSettingsAreNamed();
    void silentPeerIsMarkedWithItsNextTry();
    void refusedFramesAreMarkedWithTheRejectsFile();

private:
    MainWindow &window(const QByteArray &settings);
    /** Connects the window to the KISS server and sends count frames. */
    void sendLiveFrames(int count);
    /** Drops a small KISS recording on the window, as a user would open one. */
    void dropRecording();
    QLabel *shareLabel() const { return m_window->findChild<QLabel *>(QStringLiteral("ShareLabel")); }
    QLabel *healthMark() const { return m_window->findChild<QLabel *>(QStringLiteral("ShareHealth")); }
    QString status() const { return m_window->findChild<QLineEdit *>(QStringLiteral("Text4"))->text(); }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QTcpServer> m_kiss;
    std::unique_ptr<MainWindow> m_window;
};

// XDG_CONFIG_HOME and XDG_DATA_HOME point into the temporary folder, so whatever follows those
// variables lands there and is removed with the folder.
void TestForwardingWindow::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_kiss = std::make_unique<QTcpServer>();
    QVERIFY(m_kiss->listen(QHostAddress::LocalHost));
    qputenv("XDG_CONFIG_HOME", m_dir->filePath(QStringLiteral("config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", m_dir->filePath(QStringLiteral("data")).toLocal8Bit());
}

// The window goes first, so its connection to the KISS server and any files it holds in the folder
// are released before the server and the folder are destroyed.
void TestForwardingWindow::cleanup()
{
    m_window.reset();
    m_kiss.reset();
    m_dir.reset();
}

// The file is written and closed before the window is built from the folder; its first two lines
// end in "\r\n" while the tests' settings use bare "\n", so conf.ini mixes both line endings. If
// conf.ini cannot be written, qFatal ends the whole test run.
MainWindow &TestForwardingWindow::window(const QByteArray &settings)
{
    QFile conf(m_dir->filePath(QStringLiteral("conf.ini")));
    if (!conf.open(QIODevice::WriteOnly))
        qFatal("cannot write conf.ini");
    conf.write("TCP_SERVER=127.0.0.1\r\nTCP_PORT=" + QByteArray::number(m_kiss->serverPort()) + "\r\n" + settings);
    conf.close();
    m_window = std::make_unique<MainWindow>(m_dir->path());
    m_window->show();
    return *m_window;
}

void TestForwardingWindow::liveFramesAreSharedAndCounted()
{
    // The DB is down at first: frames wait in the capture log until it answers 201.
    std::atomic<int> answer = 503;
    QList<PostRequest> accepted;
    // Only 201 answers are recorded: while answer is 503 the posts fail, and the frames are
    // expected to stay waiting. The test switches answer to 201 below, which the callback then
    // returns.
    HttpPostStandIn db([&](const PostRequest &request) {
        if (answer == 201)
            accepted << request;
        return PostAnswer { answer, {} };
    });
    const quint16 dbPort = db.listen();
    QVERIFY(dbPort != 0);
    // URL and callsign keep the case they are written in; the position is south and east.
    window(
        "SHARE=yes\nNORAD_ID=99999\nCALLSIGN=Dl0Abc\nLATITUDE=-33.86\nLONGITUDE = 151.2093\nSIDS_URL=http://127.0.0.1:"
        + QByteArray::number(dbPort) + "/Api/Telemetry/\n");
    // SHARE is given in lower case here ("yes") and in upper case in the other tests; both turn
    // sharing on.
    QVERIFY(shareLabel()->isVisible());
    QCOMPARE(shareLabel()->text(), QStringLiteral("Shared 0, waiting 0"));

    // A recording opened from a file is shown, never sent.
    QFile recording(m_dir->filePath(QStringLiteral("pass.kss")));
    QVERIFY(recording.open(QIODevice::WriteOnly));
    recording.write(TestFrames::kissRecording(3, 1));
    recording.close();
    OpenBatchReport quiet;
    // These three records come from a file, so accepted must end with only the two live frames.
    m_window->session().openFiles({ recording.fileName() }, std::nullopt, quiet);
    QCOMPARE(m_window->session().telemetry().store.recordCount(), 3);

    QTest::mouseClick(m_window->findChild<QCheckBox *>(QStringLiteral("Check5")), Qt::LeftButton);
    QVERIFY(m_kiss->waitForNewConnection(5000));
    QTcpSocket *peer = m_kiss->nextPendingConnection();
    // The timestamp command is not a telemetry frame: the store goes from 3 to 5 records and the
    // label says "waiting 2", not 3.
    QByteArray stream = kissFrame(Kiss::TimestampCommand, QByteArray(8, '\x01')); // never forwarded
    for (int i = 0; i < 2; ++i)
        stream += kissFrame(0x00, TestFrames::frame(40 + i, 9, 500 + i));
    peer->write(stream);
    peer->flush();

    QTRY_COMPARE_WITH_TIMEOUT(shareLabel()->text(), QStringLiteral("Shared 0, waiting 2"), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(status().contains(QStringLiteral("503")), 5000);
    QCOMPARE(m_window->session().telemetry().store.recordCount(), 5);

    answer = 201;
    // The first pauses after a failure are 1 s and 2 s.
    QTRY_COMPARE_WITH_TIMEOUT(shareLabel()->text(), QStringLiteral("Shared 2, waiting 0"), 10000);
    QVERIFY(!healthMark()->isVisible());
    QCOMPARE(accepted.size(), 2);
    for (int i = 0; i < 2; ++i) {
        const QHash<QString, QString> form = accepted[i].form();
        // The path keeps its mixed case "/Api/Telemetry/" from SIDS_URL.
        QCOMPARE(accepted[i].target, QByteArray("/Api/Telemetry/"));
        QCOMPARE(form.value(QStringLiteral("source")), QStringLiteral("Dl0Abc"));
        QCOMPARE(form.value(QStringLiteral("noradID")), QStringLiteral("99999"));
        // Signs become hemisphere letters with five decimals: LATITUDE=-33.86 gives "33.86000S"
        // and LONGITUDE = 151.2093 (read despite the spaces around "=") gives "151.20930E".
        QCOMPARE(form.value(QStringLiteral("latitude")), QStringLiteral("33.86000S"));
        QCOMPARE(form.value(QStringLiteral("longitude")), QStringLiteral("151.20930E"));
        QCOMPARE(form.value(QStringLiteral("frame")),
            QString::fromLatin1(TestFrames::frame(40 + i, 9, 500 + i).toHex().toUpper()));
    }
    // The label sits beside the connection state, not over it.
    const QLabel *state = m_window->findChild<QLabel *>(QStringLiteral("Label2"));
    QTRY_COMPARE(state->text(), QStringLiteral("Connected"));
    QVERIFY(!state->geometry().intersects(shareLabel()->geometry()));
    // The label must be at least as wide as its size hint, so "Shared n, waiting m" is not cut
    // off.
    QVERIFY(shareLabel()->width() >= shareLabel()->sizeHint().width());
}

// Each row gives a conf.ini mistake and the start of the message that must name it; @DIR@ is
// replaced with the temporary folder, so "nowhere/logs" is a folder that does not exist.
void TestForwardingWindow::wrongSharingSettingsAreNamed_data()
{
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<QString>("message");
    QTest::newRow("no callsign") << QByteArray("SHARE=YES\nNORAD_ID=1\nLATITUDE=1\nLONGITUDE=2\n")
                                 << "Sharing with the SatNOGS DB is off: SHARE=YES needs CALLSIGN.";
    QTest::newRow("latitude with a comma")
        << QByteArray("SHARE=YES\nNORAD_ID=1\nCALLSIGN=X\nLATITUDE=49,7\nLONGITUDE=2\n")
        << "LATITUDE \"49,7\" is not a number of degrees";
    QTest::newRow("missing log folder") << QByteArray(
        "INFLUX_URL=http://127.0.0.1:1/write?db=x\nLOG_PATH=@DIR@/nowhere/logs\n")
                                        << "Frames are not forwarded: the log folder";
    QTest::newRow("no write URL") << QByteArray("INFLUX_URL=http://127.0.0.1:1/query?db=x\n")
                                  << "Writing to InfluxDB is off: the InfluxDB URL must be a write URL";
}

void TestForwardingWindow::wrongSharingSettingsAreNamed()
{
    QFETCH(QByteArray, settings);
    QFETCH(QString, message);
    // QFile::encodeName turns the path into the bytes the file system uses, because settings is a
    // QByteArray.
    window(settings.replace("@DIR@", QFile::encodeName(m_dir->path())));
    QVERIFY2(status().contains(message), qPrintable(status()));
    QVERIFY(!m_window->session().forwardingActive());
    QVERIFY(!shareLabel()->isVisible());
    // The missing log folder must be reported, not created.
    QVERIFY(!QFileInfo::exists(m_dir->filePath(QStringLiteral("nowhere"))));

    // The status line passes on; the mark stays, also through a load, the whole text in its tooltip.
    QVERIFY(healthMark()->isVisible());
    QVERIFY2(healthMark()->toolTip().contains(message), qPrintable(healthMark()->toolTip()));
    QVERIFY(healthMark()->toolTip().startsWith(QStringLiteral("⚠ ")));
    dropRecording();
    QVERIFY(healthMark()->isVisible());
    QVERIFY(healthMark()->toolTip().contains(message));
    const QLabel *state = m_window->findChild<QLabel *>(QStringLiteral("Label2"));
    QVERIFY(!state->geometry().intersects(healthMark()->geometry()));
}

void TestForwardingWindow::silentPeerIsMarkedWithItsNextTry()
{
    // The SatNOGS DB's port has nobody listening: every post fails at once.
    QTcpServer gone;
    QVERIFY(gone.listen(QHostAddress::LocalHost));
    const quint16 port = gone.serverPort();
    gone.close();
    window("SHARE=YES\nNORAD_ID=99999\nCALLSIGN=DL0ABC\nLATITUDE=50\nLONGITUDE=8\nSIDS_URL=http://127.0.0.1:"
        + QByteArray::number(port) + "/api/telemetry/\n");
    QVERIFY(!healthMark()->isVisible());
    sendLiveFrames(2);

    QTRY_VERIFY_WITH_TIMEOUT(healthMark()->isVisible(), 5000);
    // The tooltip gives the time of the last answer and of the next try, each optionally preceded
    // by a date, followed by a reason in parentheses.
    const QRegularExpression said(QStringLiteral(
        R"(^⚠ SatNOGS DB: no answer since ((\d{4}-\d\d-\d\d )?\d\d:\d\d:\d\d), next try ((\d{4}-\d\d-\d\d )?\d\d:\d\d:\d\d) \(.+\)$)"));
    const QRegularExpressionMatch match = said.match(healthMark()->toolTip());
    QVERIFY2(match.hasMatch(), qPrintable(healthMark()->toolTip()));
    // Both frames stay waiting, because no post ever gets through.
    QTRY_COMPARE(shareLabel()->text(), QStringLiteral("Shared 0, waiting 2"));
    // The mark stands beside the counts, not over them or the connection state.
    QVERIFY(!healthMark()->geometry().intersects(shareLabel()->geometry()));
    QVERIFY(healthMark()->geometry().left() > shareLabel()->geometry().left());

    // A load says its own things in the status line; the mark stays.
    dropRecording();
    QVERIFY(healthMark()->isVisible());
    QVERIFY(said.match(healthMark()->toolTip()).hasMatch());
}

// A 400 is taken as final: the frames do not wait, nothing is counted as shared, and the tooltip
// gives the count, the status code, the body and the rejects file instead of a next try.
void TestForwardingWindow::refusedFramesAreMarkedWithTheRejectsFile()
{
    // Every post is refused for good: nothing waits, nothing is shared, and the mark says where they went.
    HttpPostStandIn db([](const PostRequest &) { return PostAnswer { 400, "frame: bad frame" }; });
    const quint16 dbPort = db.listen();
    QVERIFY(dbPort != 0);
    window("SHARE=YES\nNORAD_ID=99999\nCALLSIGN=DL0ABC\nLATITUDE=50\nLONGITUDE=8\nSIDS_URL=http://127.0.0.1:"
        + QByteArray::number(dbPort) + "/api/telemetry/\n");
    sendLiveFrames(3);

    QTRY_VERIFY_WITH_TIMEOUT(
        healthMark()->toolTip().startsWith(QStringLiteral("⚠ SatNOGS DB refused 3 frames (")), 5000);
    QVERIFY2(healthMark()->toolTip().contains(QStringLiteral("400")), qPrintable(healthMark()->toolTip()));
    QVERIFY(healthMark()->toolTip().contains(QStringLiteral("bad frame")));
    QVERIFY(healthMark()->toolTip().endsWith(QStringLiteral("), see rejects-sids.txt")));
    QVERIFY(healthMark()->isVisible());
    QVERIFY(!healthMark()->toolTip().contains(QStringLiteral("no answer")));
    QCOMPARE(shareLabel()->text(), QStringLiteral("Shared 0, waiting 0"));
}

// The wait compares the store's total with count, so callers must not load anything into the
// window beforehand; three frames, for example, must give exactly 3 records.
void TestForwardingWindow::sendLiveFrames(int count)
{
    QTest::mouseClick(m_window->findChild<QCheckBox *>(QStringLiteral("Check5")), Qt::LeftButton);
    QVERIFY(m_kiss->waitForNewConnection(5000));
    QTcpSocket *peer = m_kiss->nextPendingConnection();
    QByteArray stream;
    for (int i = 0; i < count; ++i)
        stream += kissFrame(0x00, TestFrames::frame(40 + i, 9, 500 + i));
    peer->write(stream);
    peer->flush();
    QTRY_COMPARE_WITH_TIMEOUT(m_window->session().telemetry().store.recordCount(), count, 5000);
}

// The drop is sent only after the drag-enter has been accepted. The waits then block until the
// window shows the dropped file and its load has finished, so later checks see the state after the
// load.
void TestForwardingWindow::dropRecording()
{
    QFile recording(m_dir->filePath(QStringLiteral("dropped.kss")));
    QVERIFY(recording.open(QIODevice::WriteOnly));
    recording.write(TestFrames::kissRecording(2, 1));
    recording.close();
    QMimeData mime;
    mime.setUrls({ QUrl::fromLocalFile(recording.fileName()) });
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_window.get(), &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_window.get(), &drop);
    QTRY_COMPARE(m_window->session().currentFilePath(), recording.fileName());
    QTRY_VERIFY(!m_window->session().isLoading());
}

QTEST_MAIN(TestForwardingWindow)
#include "tst_forwardingwindow.moc"
