// The live KISS client against a real KISS server (a QTcpServer on 127.0.0.1): reassembling frames
// from the byte stream, which frames are decoded, the capture log, connection states, and servers
// that misbehave.

#include "core/framedecoder.h"
#include "sources/kissframing.h"
#include "sources/kissreader.h"
#include "sources/liveclient.h"
#include "tests/support/recordreads.h"
#include "tools/passgenerator.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPointer>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <sys/socket.h>
#include <thread>

namespace {

// A fixed reception instant for the tests that replace the client's clock, so every frame gets the
// same stamp and lands in one known daily log file.
const QDateTime Noon(QDate(2021, 6, 1), QTime(12, 0), Qt::UTC);
// The log file name the client is expected to use for frames received on the date of Noon; only
// the date part follows the clock.
const QString NoonLog = QStringLiteral("2021-06-01_korvex7.kss");

// Builds the timestamp frame the client writes into the log before each logged frame: FEND,
// command byte 9, the stamp text as Latin-1, closing FEND, with no escaping applied to the text.
QByteArray timestampFrame(const QString &text)
{
    return QByteArray("\xC0\x09") + text.toLatin1() + QByteArray("\xC0");
}

// Returns an empty array when the file cannot be opened, so a log that was never written compares
// equal to an empty expected log.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Each call starts a new PassGenerator, so numbering starts anew; the nested event loop test
// relies on frames from one call carrying sequences 0, 1, 2 and so on.
QList<QByteArray> passFrames(int count)
{
    PassGenerator generator;
    QList<QByteArray> frames;
    for (int i = 0; i < count; ++i)
        frames.append(generator.nextFrame());
    return frames;
}

// A frame with bytes that need escapes on the wire.
QByteArray frameWithEscapes()
{
    // Overwrites single bytes of a generated frame with FEND, FESC and TFESC values, so kissFrame
    // must escape them on the wire and the client must undo the escapes before decoding.
    QByteArray frame = passFrames(1).first();
    frame[24] = static_cast<char>(0xC0); // sequence 192
    frame[36] = static_cast<char>(0xDB);
    frame[37] = static_cast<char>(0xDC);
    return frame;
}

// Reference result: the same content decoded on its own into a fresh Telemetry with the given
// stamp, to compare against what the client stored as record 1 or later.
RecordReads decodedAlone(QByteArrayView content, const QString &stamp)
{
    Telemetry telemetry;
    decodeFrame(telemetry, content, stamp);
    return recordReads(telemetry.store, 1);
}

// The caller owns the returned Telemetry; every caller here wraps it in a unique_ptr. The load
// report is discarded, so a missing or unreadable file simply yields an empty store.
Telemetry *readLog(const QString &path)
{
    auto *telemetry = new Telemetry;
    LoadReport view;
    readKissFile(path, *telemetry, view);
    return telemetry;
}

/** A KISS server on 127.0.0.1 with one connected peer, and a client connected to it. */
/** A client with its own store and a capture log folder of its own. */
/** Short waits before a new attempt, so that tests of reconnection take tenths of seconds. */
constexpr LiveRetryDelays QuickRetries { 100, 400 };

// Members are constructed in declaration order, so dir and telemetry exist before the client that
// is built from telemetry and given the folder of dir. The structured bindings in the tests depend
// on this same order: dir, telemetry, client.
struct Station {
    explicit Station(LiveRetryDelays retries = {})
        : client(telemetry, nullptr, retries)
    {
        client.setLogFolder(dir.path());
    }

    QTemporaryDir dir;
    Telemetry telemetry;
    LiveClient client;
};

// Holds the server side of one test connection; the server and its accepted socket live as long as
// the Link, so they must outlive nothing the tests still use after the Link goes.
class Link
{
public:
    explicit Link(LiveClient &client)
        : m_client(client)
    {
        // Port 0 lets the system pick a free port, which is then handed to the client, so parallel
        // test runs do not collide.
        m_server.listen(QHostAddress::LocalHost, 0);
        client.setServer(QStringLiteral("127.0.0.1"), m_server.serverPort());
    }

    /** Connects the client and waits for the server to accept it. */
    bool connect()
    {
        // The client is asked first and the server then waits; both conditions must hold before a
        // test may send, otherwise the first bytes could be written before the client counts as
        // Connected.
        m_client.connectToServer();
        if (!m_server.waitForNewConnection(5000))
            return false;
        // The server owns the accepted socket; m_peer is a QPointer so that it reads as null once
        // that socket is deleted.
        m_peer = m_server.nextPendingConnection();
        return QTest::qWaitFor([this] { return m_client.socketState() == LiveClient::Connected; }, 5000);
    }

    /** Sends bytes as one write and lets the client take them in. */
    void send(const QByteArray &bytes)
    {
        // Loops until every byte has left the peer's buffer, so large writes are fully handed to
        // the system, then waits 20 ms of event loop time for the client to read and process them.
        m_peer->write(bytes);
        while (m_peer->bytesToWrite() > 0 && m_peer->waitForBytesWritten(5000)) { }
        QTest::qWait(20);
    }

    QTcpServer &server() { return m_server; }
    QTcpSocket *peer() { return m_peer; }

private:
    LiveClient &m_client;
    QTcpServer m_server;
    QPointer<QTcpSocket> m_peer;
};

} // namespace

class TestLiveClient : public QObject
{
    Q_OBJECT

private slots:
    void stateTexts_data();
    void stateTexts();
    void connectionStates();
    void arrivals_data();
    void arrivals();
    void frameSplitAcrossArrivals();
    void logReadsBackAsTheSameRecords();
    void utcMidnightSwitchesFiles();
    void logFailuresAreEpisodes();
    void garbageBeforeTheFirstFrame();
    void endlessFrameIsDroppedWithBoundedMemory();
    void manyTinyFrames();
    void floodLetsTheEventLoopRun();
    void serverClosesMidFrame();
    void nestedEventLoopInASlot();
    void frameFarBeyondTelemetryIsLoggedNotDecoded();
    void keepAliveOnTheSocket();
    void silentServerTripsTheWatchdog_data();
    void silentServerTripsTheWatchdog();
    void reconnectsOnlyWhenAskedTo();
    void reconnectBacksOffAgainstAcceptAndClose();
};

// Rows cover every state value from 0 to 9 with the exact text the client shows for it.
void TestLiveClient::stateTexts_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << 0 << "Closed";
    QTest::newRow("1") << 1 << "Open";
    QTest::newRow("2") << 2 << "Listening";
    QTest::newRow("3") << 3 << "Connection pending";
    QTest::newRow("4") << 4 << "Resolving host";
    QTest::newRow("5") << 5 << "Host resolved";
    QTest::newRow("6") << 6 << "Connecting";
    QTest::newRow("7") << 7 << "Connected";
    QTest::newRow("8") << 8 << "Peer is closing the connection";
    QTest::newRow("9") << 9 << "Error";
}

void TestLiveClient::stateTexts()
{
    QFETCH(int, state);
    QFETCH(QString, text);
    QCOMPARE(LiveClient::stateText(static_cast<LiveClient::State>(state)), text);
    // A value past the last state yields an empty text, not a crash or a stale text.
    QCOMPARE(LiveClient::stateText(static_cast<LiveClient::State>(10)), QString());
}

void TestLiveClient::connectionStates()
{
    Telemetry telemetry;
    LiveClient client(telemetry);
    QCOMPARE(client.socketStateText(), QStringLiteral("Closed"));
    QCOMPARE(client.socketState(), LiveClient::Closed);

    Link link(client);
    client.connectToServer();
    // connectToServer changes the state synchronously; the test reads it without waiting for the
    // event loop.
    QCOMPARE(client.socketStateText(), QStringLiteral("Connecting"));
    QVERIFY(link.server().waitForNewConnection(5000));
    QTRY_COMPARE(client.socketStateText(), QStringLiteral("Connected"));
    QCOMPARE(client.socketState(), LiveClient::Connected);

    // The server goes away: shown until the user tries again.
    link.server().nextPendingConnection()->close();
    // After the server closes, PeerClosing stays in place for at least another 50 ms and is not
    // replaced by Closed on its own.
    QTRY_COMPARE(client.socketStateText(), QStringLiteral("Peer is closing the connection"));
    QTest::qWait(50);
    QCOMPARE(client.socketState(), LiveClient::PeerClosing);

    QVERIFY(link.connect());
    client.disconnectFromServer();
    QCOMPARE(client.socketStateText(), QStringLiteral("Closed")); // at once, not at the next refresh
    QCOMPARE(client.socketState(), LiveClient::Closed);

    // Refused: "Error" in red, kept until the next attempt.
    const quint16 port = link.server().serverPort();
    // Closing the server frees the port, so the next attempt on it is refused.
    link.server().close();
    client.setServer(QStringLiteral("127.0.0.1"), port);
    // The spy is created before the attempt so it records every state change of the refused
    // attempt, the last of which must be Error.
    QSignalSpy states(&client, &LiveClient::stateChanged);
    client.connectToServer();
    QTRY_COMPARE(client.socketStateText(), QStringLiteral("Error"));
    QCOMPARE(client.socketState(), LiveClient::Error);
    QVERIFY(!client.lastSocketError().isEmpty());
    QTest::qWait(50);
    QCOMPARE(client.socketStateText(), QStringLiteral("Error"));
    QVERIFY(!states.isEmpty());
    QCOMPARE(states.last().at(0).value<LiveClient::State>(), LiveClient::Error);
    // A new attempt clears Error at once and, being refused again, returns to it.
    client.connectToServer();
    QVERIFY(client.socketStateText() != QStringLiteral("Error"));
    QTRY_COMPARE(client.socketStateText(), QStringLiteral("Error"));

    // No server configured: an error like any other, no crash.
    client.setServer(QString(), 0);
    client.connectToServer();
    QTRY_COMPARE(client.socketStateText(), QStringLiteral("Error"));

    // A host name is looked up first.
    client.setServer(QStringLiteral("localhost"), port);
    client.connectToServer();
    QCOMPARE(client.socketStateText(), QStringLiteral("Resolving host"));
    client.disconnectFromServer();
    QCOMPARE(client.socketStateText(), QStringLiteral("Closed"));
}

// Each row gives the chunks the server writes, one send per chunk, what the decoder must receive,
// what the log must hold after each timestamp frame, and how many frames are counted as ignored.
void TestLiveClient::arrivals_data()
{
    QTest::addColumn<QByteArrayList>("arrivals");
    QTest::addColumn<QByteArrayList>("decoded"); // frame contents the decoder must get, in order
    QTest::addColumn<QByteArrayList>("logged"); // frames as the log must hold them, FENDs included
    QTest::addColumn<int>("ignored");

    const QList<QByteArray> f = passFrames(2);
    const QByteArray w0 = kissFrame(0, f[0]);
    const QByteArray w1 = kissFrame(0, f[1]);
    const QByteArray escaped = frameWithEscapes();
    const QByteArray we = kissFrame(0, escaped);
    // Content of 86 bytes must be ignored, neither decoded nor logged, while 87 bytes is both;
    // these two rows pin the boundary.
    const QByteArray c86(86, 'A');
    const QByteArray c87(87, 'A');
    QByteArray junk(300, '\0');
    for (int i = 0; i < junk.size(); ++i)
        junk[i] = static_cast<char>(i % 191); // no C0 in it
    // Command byte 9 marks timestamp frames, as timestampFrame writes them; one binary and one
    // text stamp, both counted as ignored and never logged.
    const QByteArray numericStamp = kissFrame(9, QByteArray::fromHex("0000017A2B3C4D5E"));
    const QByteArray textStamp = kissFrame(9, "2021-06-01 11:59:59.123 UTC");

    QTest::newRow("one frame") << QByteArrayList { w0 } << QByteArrayList { f[0] } << QByteArrayList { w0 } << 0;
    QTest::newRow("two frames in one arrival")
        << QByteArrayList { w0 + w1 } << QByteArrayList { f[0], f[1] } << QByteArrayList { w0, w1 } << 0;
    // w1.mid(1) drops w1's opening FEND, so one FEND closes frame 0 and opens frame 1; both must
    // still come out whole.
    QTest::newRow("one FEND between frames")
        << QByteArrayList { w0 + w1.mid(1) } << QByteArrayList { f[0], f[1] } << QByteArrayList { w0, w1 } << 0;
    QTest::newRow("86-byte content ignored")
        << QByteArrayList { kissFrame(0, c86) } << QByteArrayList {} << QByteArrayList {} << 1;
    QTest::newRow("87-byte content decoded")
        << QByteArrayList { kissFrame(0, c87) } << QByteArrayList { c87 } << QByteArrayList { kissFrame(0, c87) } << 0;
    QTest::newRow("timestamp frames never decoded or logged")
        << QByteArrayList { numericStamp + w0 + textStamp, w1 } << QByteArrayList { f[0], f[1] }
        << QByteArrayList { w0, w1 } << 2;
    QTest::newRow("bytes before the first FEND skipped")
        << QByteArrayList { junk + w0 } << QByteArrayList { f[0] } << QByteArrayList { w0 } << 0;
    QTest::newRow("escapes undone for the decoder, kept in the log")
        << QByteArrayList { we } << QByteArrayList { escaped } << QByteArrayList { we } << 0;
    // Command byte 1 instead of 0: the frame is still decoded and logged with that byte as
    // received.
    QTest::newRow("command byte not looked at") << QByteArrayList { kissFrame(1, f[0]) } << QByteArrayList { f[0] }
                                                << QByteArrayList { kissFrame(1, f[0]) } << 0;
    QTest::newRow("longer frame decoded whole")
        << QByteArrayList { kissFrame(0, f[0] + "XY") } << QByteArrayList { f[0] + "XY" }
        << QByteArrayList { kissFrame(0, f[0] + "XY") } << 0;
}

void TestLiveClient::arrivals()
{
    QFETCH(QByteArrayList, arrivals);
    QFETCH(QByteArrayList, decoded);
    QFETCH(QByteArrayList, logged);
    QFETCH(int, ignored);

    Station station;
    auto &[dir, telemetry, client] = station;
    // With a fixed clock every frame gets the Noon stamp, so the expected log can be built as
    // timestamp frame plus wire frame for each entry.
    client.setClock([] { return Noon; });
    QSignalSpy decodedSpy(&client, &LiveClient::frameDecoded);
    QSignalSpy loggedSpy(&client, &LiveClient::logAppended);
    Link link(client);
    QVERIFY(link.connect());

    for (const QByteArray &arrival : arrivals)
        link.send(arrival);
    // Waits until every frame has been either decoded or ignored, since the client may take
    // several reads; only then are the other counts checked.
    QTRY_COMPARE(client.framesDecoded() + client.framesIgnored(), decoded.size() + ignored);
    QCOMPARE(client.framesIgnored(), ignored);

    const QString stamp = receptionTimeText(Noon.toMSecsSinceEpoch());
    QCOMPARE(telemetry.store.recordCount(), decoded.size());
    QCOMPARE(decodedSpy.size(), decoded.size());
    QByteArray expectedLog;
    for (int i = 0; i < decoded.size(); ++i) {
        // frameDecoded carries the record number, counting from 1 in arrival order.
        QCOMPARE(decodedSpy.at(i).at(0).toInt(), i + 1);
        QVERIFY2(
            recordReads(telemetry.store, i + 1) == decodedAlone(decoded[i], stamp), qPrintable(QString::number(i)));
        // logAppended reports the size of the logged frame as it was on the wire, escapes and
        // FENDs included, not counting the timestamp frame, and the path of the daily file.
        QCOMPARE(loggedSpy.at(i).at(0).toLongLong(), logged[i].size());
        QCOMPARE(loggedSpy.at(i).at(1).toString(), dir.filePath(NoonLog));
        expectedLog += timestampFrame(stamp) + logged[i];
    }
    // timeLeft takes the reception stamp only when at least one frame was decoded; rows with only
    // ignored frames leave it empty.
    QCOMPARE(telemetry.timeLeft.toString(), decoded.isEmpty() ? QString() : stamp);
    QCOMPARE(readAll(dir.filePath(NoonLog)), expectedLog);
}

void TestLiveClient::frameSplitAcrossArrivals()
{
    Station station;
    auto &[dir, telemetry, client] = station;
    Link link(client);
    QVERIFY(link.connect());

    const QByteArray frame = passFrames(1).first();
    const QByteArray wire = kissFrame(0, frame);
    // The first 60 wire bytes include the opening FEND, which is not kept, so 59 bytes stay
    // buffered until the rest arrives.
    link.send(wire.left(60));
    QTRY_COMPARE(client.bufferedBytes(), 59);
    QCOMPARE(telemetry.store.recordCount(), 0);
    QCOMPARE(client.framesIgnored(), 0);

    link.send(wire.mid(60));
    QTRY_COMPARE(telemetry.store.recordCount(), 1);
    // The frame's stamp comes from the client's own clock here, so the reference decode uses the
    // stored stamp.
    QVERIFY(recordReads(telemetry.store, 1) == decodedAlone(frame, telemetry.store.receivedAt(1)));
    QCOMPARE(client.bufferedBytes(), 0);
    QTest::qWait(30);
    QCOMPARE(telemetry.store.recordCount(), 1); // decoded once, whole
}

void TestLiveClient::logReadsBackAsTheSameRecords()
{
    Station station;
    auto &[dir, telemetry, client] = station;
    QDateTime now = Noon;
    // Each clock call advances 7 ms, so successive frames get distinct stamps; the first frame
    // gets 12:00:00.007, as checked at the end.
    client.setClock([&now] { return now = now.addMSecs(7); });
    Link link(client);
    QVERIFY(link.connect());

    // When a frame is shown, every earlier frame is already on disk.
    const QString logPath = dir.filePath(NoonLog);
    QList<int> onDiskWhenShown;
    // Reads the log from disk inside the slot: for record n it must already hold exactly the n-1
    // earlier frames, which the expected list 0, 1, 2 and so on encodes.
    connect(&client, &LiveClient::frameDecoded, this, [&](int) {
        std::unique_ptr<Telemetry> logged(readLog(logPath));
        onDiskWhenShown.append(logged->store.recordCount());
    });

    QList<QByteArray> frames = passFrames(20);
    // The escaped frame goes in as the sixth frame, so record 6 must read back with sequence 192
    // after the log is parsed again.
    frames.insert(5, frameWithEscapes());
    QByteArray stream;
    for (const QByteArray &frame : std::as_const(frames))
        stream += kissFrame(0, frame);
    link.send(stream);
    QTRY_COMPARE(telemetry.store.recordCount(), frames.size());

    QList<int> expectedOnDisk;
    for (int i = 0; i < frames.size(); ++i)
        expectedOnDisk.append(i);
    QCOMPARE(onDiskWhenShown, expectedOnDisk);

    std::unique_ptr<Telemetry> logged(readLog(logPath));
    QCOMPARE(logged->store.recordCount(), frames.size());
    // Reading the log back must reproduce every record of the live store, value for value.
    for (int i = 1; i <= frames.size(); ++i)
        QVERIFY2(recordReads(logged->store, i) == recordReads(telemetry.store, i), qPrintable(QString::number(i)));
    QCOMPARE(logged->store.sequence(6), 192.0);
    QCOMPARE(telemetry.store.receivedAt(1), QStringLiteral("2021-06-01 12:00:00.007 UTC"));
}

void TestLiveClient::utcMidnightSwitchesFiles()
{
    Station station;
    auto &[dir, telemetry, client] = station;
    // The clock starts 3 ms before midnight and advances 1 ms per call, so the four frames get
    // .998 and .999 on 31 December and .000 and .001 on 1 January, two per daily file.
    QDateTime now(QDate(2021, 12, 31), QTime(23, 59, 59, 997), Qt::UTC);
    client.setClock([&now] { return now = now.addMSecs(1); });
    Link link(client);
    QVERIFY(link.connect());

    QByteArray stream;
    for (const QByteArray &frame : passFrames(4))
        stream += kissFrame(0, frame);
    link.send(stream);
    QTRY_COMPARE(telemetry.store.recordCount(), 4);

    std::unique_ptr<Telemetry> before(readLog(dir.filePath(QStringLiteral("2021-12-31_korvex7.kss"))));
    std::unique_ptr<Telemetry> after(readLog(dir.filePath(QStringLiteral("2022-01-01_korvex7.kss"))));
    QCOMPARE(before->store.recordCount(), 2);
    QCOMPARE(after->store.recordCount(), 2);
    QCOMPARE(before->store.receivedAt(2), QStringLiteral("2021-12-31 23:59:59.999 UTC"));
    QCOMPARE(after->store.receivedAt(1), QStringLiteral("2022-01-01 00:00:00.000 UTC"));
    // The first frame in the new file is the third frame overall, so its sequence must match live
    // record 3.
    QCOMPARE(after->store.sequence(1), telemetry.store.sequence(3));
}

void TestLiveClient::logFailuresAreEpisodes()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("logs"));
    Telemetry telemetry;
    LiveClient client(telemetry);
    // Until the folder exists every append fails, while decoding carries on.
    client.setLogFolder(folder); // does not exist yet
    client.setClock([] { return Noon; });
    QSignalSpy failed(&client, &LiveClient::logFailed);
    QSignalSpy appended(&client, &LiveClient::logAppended);
    Link link(client);
    QVERIFY(link.connect());
    const QList<QByteArray> frames = passFrames(5);

    for (int i = 0; i < 3; ++i)
        link.send(kissFrame(0, frames[i]));
    QTRY_COMPARE(failed.size(), 3);
    QCOMPARE(telemetry.store.recordCount(), 3); // decoding goes on
    // The third argument of logFailed is true only for the first failure of an episode; repeated
    // failures without a success in between carry false.
    QCOMPARE(failed.at(0).at(0).toString(), QStringLiteral("File Not Found"));
    QCOMPARE(failed.at(0).at(1).toString(), QDir(folder).filePath(NoonLog));
    QCOMPARE(failed.at(0).at(2).toBool(), true);
    QCOMPARE(failed.at(1).at(2).toBool(), false);
    QCOMPARE(failed.at(2).at(2).toBool(), false);
    QCOMPARE(appended.size(), 0);

    // Creating the folder lets the next append succeed, which ends the episode.
    QVERIFY(QDir().mkpath(folder));
    link.send(kissFrame(0, frames[3]));
    QTRY_COMPARE(appended.size(), 1);
    QCOMPARE(appended.at(0).at(0).toLongLong(), kissFrame(0, frames[3]).size());

    // Removing the folder makes the next write fail again; after the success in between this is a
    // new episode, so its flag is true.
    QVERIFY(QDir(folder).removeRecursively());
    link.send(kissFrame(0, frames[4]));
    QTRY_COMPARE(failed.size(), 4);
    QCOMPARE(failed.at(3).at(2).toBool(), true); // a new episode: one more message box
    QCOMPARE(telemetry.store.recordCount(), 5);
}

void TestLiveClient::garbageBeforeTheFirstFrame()
{
    Station station;
    auto &[dir, telemetry, client] = station;
    Link link(client);
    QVERIFY(link.connect());

    // 200 KiB of random bytes with every FEND replaced, so the whole block precedes the first
    // frame and must be skipped without counting any frame.
    QByteArray garbage(200 * 1024, '\0');
    auto *random = QRandomGenerator::global();
    for (char &c : garbage) {
        c = static_cast<char>(random->bounded(256));
        if (static_cast<std::uint8_t>(c) == Kiss::Fend)
            c = 0x55;
    }
    const QList<QByteArray> frames = passFrames(2);
    link.send(garbage);
    link.send(kissFrame(0, frames[0]) + kissFrame(0, frames[1]));
    QTRY_COMPARE(telemetry.store.recordCount(), 2);
    QCOMPARE(client.framesIgnored(), 0);
    // The second frame of passFrames(2) carries sequence 1, which shows both frames were decoded
    // after the garbage.
    QCOMPARE(telemetry.store.sequence(2), 1.0);
}

void TestLiveClient::endlessFrameIsDroppedWithBoundedMemory()
{
    Station station;
    auto &[dir, telemetry, client] = station;
    Link link(client);
    QVERIFY(link.connect());

    // Opens a frame with FEND and command 0 and never closes it; the following 4 MiB of 'U'
    // contain no FEND.
    link.send(QByteArray("\xC0\x00", 2));
    const QByteArray chunk(64 * 1024, 'U');
    qint64 mostBuffered = 0;
    for (int i = 0; i < 64; ++i) { // 4 MiB without a FEND
        link.peer()->write(chunk);
        link.peer()->waitForBytesWritten(5000);
        QTest::qWait(2);
        mostBuffered = std::max(mostBuffered, client.bufferedBytes());
    }
    // The buffer for an unfinished frame must never grow past MaxFrameLength, however long the
    // stream goes without a FEND.
    QVERIFY2(mostBuffered <= LiveClient::MaxFrameLength, qPrintable(QString::number(mostBuffered)));

    const QByteArray frame = passFrames(1).first();
    // The opening FEND of this frame ends the endless one, which is counted as dropped once; the
    // real frame must still decode whole.
    link.send(kissFrame(0, frame));
    QTRY_COMPARE(telemetry.store.recordCount(), 1);
    QCOMPARE(client.framesDropped(), 1);
    QVERIFY(recordReads(telemetry.store, 1) == decodedAlone(frame, telemetry.store.receivedAt(1)));
}

void TestLiveClient::manyTinyFrames()
{
    Station station;
    auto &[dir, telemetry, client] = station;
    client.setClock([] { return Noon; });
    Link link(client);
    QVERIFY(link.connect());

    QByteArray tiny;
    // 50000 frames of FEND, command 0 and two content bytes, each closed by the next FEND; all are
    // far too short, so all are ignored and none is logged.
    for (int i = 0; i < 50000; ++i)
        tiny += QByteArray("\xC0\x00\x01\x02", 4);
    const QByteArray frame = passFrames(1).first();
    link.send(tiny + kissFrame(0, frame));
    QTRY_COMPARE(telemetry.store.recordCount(), 1);
    QCOMPARE(client.framesIgnored(), 50000);
    // Only the one real frame appears in the log, with its timestamp frame.
    QCOMPARE(readAll(dir.filePath(NoonLog)),
        timestampFrame(receptionTimeText(Noon.toMSecsSinceEpoch())) + kissFrame(0, frame));
}

void TestLiveClient::floodLetsTheEventLoopRun()
{
    // Each frame costs the window about a millisecond (showing, charting); 300 frames arrive at once.
    Station station;
    auto &[dir, telemetry, client] = station;
    Link link(client);
    QVERIFY(link.connect());

    qint64 decodedWhenTimerRan = -1;
    // The zero-delay timer is queued while record 1 is handled; the 1 ms sleep per frame stands in
    // for the window's work.
    connect(&client, &LiveClient::frameDecoded, this, [&](int record) {
        if (record == 1)
            QTimer::singleShot(0, this, [&] { decodedWhenTimerRan = client.framesDecoded(); });
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });

    QByteArray stream;
    for (const QByteArray &frame : passFrames(300))
        stream += kissFrame(0, frame);
    link.peer()->write(stream);
    QTRY_COMPARE(telemetry.store.recordCount(), 300);
    // The timer must run after the first frame and before the last, showing the client returns to
    // the event loop during one large arrival instead of handling all 300 frames at once.
    QVERIFY2(decodedWhenTimerRan > 0 && decodedWhenTimerRan < 300,
        "the event loop did not run until the whole arrival was handled");
}

void TestLiveClient::serverClosesMidFrame()
{
    Station station;
    auto &[dir, telemetry, client] = station;
    client.setClock([] { return Noon; });
    Link link(client);
    QVERIFY(link.connect());

    const QList<QByteArray> frames = passFrames(3);
    // Sends one whole frame and the first 70 bytes of a second, then closes, so an unfinished
    // frame is buffered when the connection ends.
    link.send(kissFrame(0, frames[0]) + kissFrame(0, frames[1]).left(70));
    link.peer()->disconnectFromHost();
    QTRY_COMPARE(client.socketState(), LiveClient::PeerClosing);
    QCOMPARE(telemetry.store.recordCount(), 1);

    // The unfinished frame is not glued to what the next connection brings.
    QVERIFY(link.connect());
    link.send(kissFrame(0, frames[2]).mid(1)); // the server's stream starts without a FEND
    // The first send lacks its opening FEND and must be skipped as bytes before the first FEND;
    // the second send is the same frame whole and is the only one decoded from the new connection.
    link.send(kissFrame(0, frames[2]));
    QTRY_COMPARE(telemetry.store.recordCount(), 2);
    QTest::qWait(30);
    QCOMPARE(telemetry.store.recordCount(), 2);
    // The log holds frames 0 and 2 only; neither the torn frame nor the skipped bytes reach it.
    QVERIFY(recordReads(telemetry.store, 2) == decodedAlone(frames[2], receptionTimeText(Noon.toMSecsSinceEpoch())));
    QCOMPARE(readAll(dir.filePath(NoonLog)),
        timestampFrame(receptionTimeText(Noon.toMSecsSinceEpoch())) + kissFrame(0, frames[0])
            + timestampFrame(receptionTimeText(Noon.toMSecsSinceEpoch())) + kissFrame(0, frames[2]));
}

void TestLiveClient::nestedEventLoopInASlot()
{
    // The window's message box runs an event loop inside a slot; frames arriving meanwhile must be
    // handled after the current one, each once, and logged in order.
    Station station;
    auto &[dir, telemetry, client] = station;
    Link link(client);
    QVERIFY(link.connect());
    const QList<QByteArray> frames = passFrames(6);

    // Record 1 sleeps so more data can pile up; record 2 writes frames 2 to 5 from inside the slot
    // and then runs its own event loop for 100 ms while those bytes arrive.
    connect(&client, &LiveClient::frameDecoded, this, [&](int record) {
        if (record == 1) {
            // A slow first frame: the client lets the event loop run before the second.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            return;
        }
        if (record != 2)
            return;
        for (int i = 2; i < frames.size(); ++i) {
            link.peer()->write(kissFrame(0, frames[i]));
            link.peer()->flush();
        }
        QEventLoop modal;
        QTimer::singleShot(100, &modal, &QEventLoop::quit);
        modal.exec();
    });
    link.send(kissFrame(0, frames[0]) + kissFrame(0, frames[1]));
    QTRY_COMPARE(telemetry.store.recordCount(), frames.size());
    QTest::qWait(30);
    // A later wait shows no frame is handled twice after the nested loop returns.
    QCOMPARE(telemetry.store.recordCount(), frames.size());

    const QFileInfoList logs = QDir(dir.path()).entryInfoList(QDir::Files);
    QCOMPARE(logs.size(), 1);
    std::unique_ptr<Telemetry> logged(readLog(logs.first().filePath()));
    QCOMPARE(logged->store.recordCount(), frames.size());
    // Sequences 0 to 5 in both the live store and the log prove the frames were handled and logged
    // in arrival order.
    for (int i = 1; i <= frames.size(); ++i) {
        QCOMPARE(telemetry.store.sequence(i), double(i - 1));
        QCOMPARE(logged->store.sequence(i), double(i - 1));
    }
}

void TestLiveClient::frameFarBeyondTelemetryIsLoggedNotDecoded()
{
    // Past telemetry size a frame costs neither records nor dump lines; up to 4 KiB of content (escapes
    // undone) the log keeps it as received. Beyond, a flooding server's "frames" are dropped unlogged,
    // counted, and reported at once, then at most once per interval; real frames between them stay.
    Station station;
    auto &[dir, telemetry, client] = station;
    client.setClock([] { return Noon; });
    client.oversizeReporter().setInterval(300);
    QList<qint64> reports;
    connect(&client, &LiveClient::oversizedFramesDropped, this, [&](qint64 count) { reports << count; });
    Link link(client);
    QVERIFY(link.connect());
    // A frame with 60000 bytes of content, far over both limits, so it is dropped without being
    // logged.
    const QByteArray junk = QByteArray("\xC0\x00", 2) + QByteArray(60000, 'A') + QByteArray("\xC0", 1);
    // One byte over the client's content limit: counted as too long, logged, but not decoded.
    const QByteArray tooLong = kissFrame(0, QByteArray(LiveClient::MaxContentLength + 1, 'B'));
    const QByteArray atLimit = kissFrame(0, QByteArray(OversizeReporter::MaxContentLength, '\xC0')); // 8 KiB escaped
    // One byte over the log limit: dropped unlogged and counted as oversized, like the junk
    // frames.
    const QByteArray overLimit = kissFrame(0, QByteArray(OversizeReporter::MaxContentLength + 1, 'D'));
    const QByteArray frame = kissFrame(0, passFrames(1).first());
    link.send(junk + tooLong + atLimit + overLimit + frame + junk + junk);
    QTRY_COMPARE(client.framesDecoded(), 1);
    // The two too-long frames are tooLong and atLimit; overLimit and the three junk frames make up
    // the four oversized ones.
    QCOMPARE(client.framesTooLong(), 2);
    // The junk after the frame may come in a later read.
    QTRY_COMPARE(client.framesOversized(), 4);
    QCOMPARE(telemetry.store.recordCount(), 1);
    QCOMPARE(telemetry.dump.lineCount(), 1);
    const QByteArray stamp = timestampFrame(receptionTimeText(Noon.toMSecsSinceEpoch()));
    QCOMPARE(readAll(dir.filePath(NoonLog)), stamp + tooLong + stamp + atLimit + stamp + frame);
    // The first oversized frame is reported alone at once; the other three dropped within the
    // interval come in one later report of 3.
    QCOMPARE(reports, QList<qint64> { 1 });
    QTRY_COMPARE(reports, (QList<qint64> { 1, 3 }));
    QTest::qWait(700); // quiet intervals report nothing
    QCOMPARE(reports, (QList<qint64> { 1, 3 }));
    link.send(junk);
    // After the quiet intervals a new oversized frame is reported at once again, within the send's
    // own wait.
    QCOMPARE(reports, (QList<qint64> { 1, 3, 1 }));
    QCOMPARE(OversizeReporter::text(3), QStringLiteral("3 oversized frames dropped"));
}

void TestLiveClient::keepAliveOnTheSocket()
{
    Station station;
    Link link(station.client);
    QVERIFY(link.connect());
    // The client's socket is found as its child object, so the option can be read from the system
    // socket itself.
    const auto *socket = station.client.findChild<QTcpSocket *>();
    QVERIFY(socket);
    int on = 0;
    socklen_t size = sizeof on;
    // getsockopt returns 0 on success; SO_KEEPALIVE must read back as enabled on the live
    // connection.
    QCOMPARE(::getsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_KEEPALIVE, &on, &size), 0);
    QCOMPARE(on, 1);
}

void TestLiveClient::silentServerTripsTheWatchdog_data()
{
    QTest::addColumn<bool>("reconnect");
    QTest::newRow("stays closed") << false;
    QTest::newRow("reconnects") << true;
}

void TestLiveClient::silentServerTripsTheWatchdog()
{
    // The peer vanished without closing: nothing arrives, and nothing says the connection is gone.
    QFETCH(bool, reconnect);
    Station station(QuickRetries);
    auto &client = station.client;
    // The watchdog defaults to ten minutes; the test shortens it to 400 ms.
    QCOMPARE(client.idleTimeout(), 10 * 60 * 1000);
    client.setIdleTimeout(400);
    client.setAutoReconnect(reconnect);
    QSignalSpy lost(&client, &LiveClient::connectionLost);
    Link link(client);
    QVERIFY(link.connect());
    // Bytes keep the connection alive; the watchdog starts again with each of them.
    for (int i = 0; i < 4; ++i) {
        link.send(kissFrame(0, passFrames(1).first()));
        QTest::qWait(200);
    }
    QCOMPARE(client.socketState(), LiveClient::Connected);
    QVERIFY(lost.isEmpty());

    QTRY_COMPARE_WITH_TIMEOUT(lost.size(), 1, 3000);
    // The reason text gives the timeout in seconds: 400 ms shows as 0.4 s. The second argument is
    // the delay before the next attempt, or -1 when no automatic reconnection is set.
    QCOMPARE(lost.first().at(0).toString(), QStringLiteral("no data from the server for 0.4 s"));
    QCOMPARE(lost.first().at(1).toInt(), reconnect ? QuickRetries.firstMs : -1);
    // Without automatic reconnection the client stays in Error with the watchdog's text as its
    // last error, and no new attempt reaches the server.
    if (!reconnect) {
        QCOMPARE(client.socketState(), LiveClient::Error);
        QCOMPARE(client.lastSocketError(), QStringLiteral("no data from the server for 0.4 s"));
        QTest::qWait(5 * QuickRetries.firstMs);
        QVERIFY(!link.server().hasPendingConnections());
        QCOMPARE(client.socketState(), LiveClient::Error);
        return;
    }
    QVERIFY(client.reconnectPending());
    QTRY_VERIFY_WITH_TIMEOUT(link.server().hasPendingConnections(), 3000);
    QTRY_COMPARE(client.socketState(), LiveClient::Connected);
}

void TestLiveClient::reconnectsOnlyWhenAskedTo()
{
    Station station(QuickRetries);
    auto &[dir, telemetry, client] = station;
    // Automatic reconnection is off by default.
    QCOMPARE(client.autoReconnect(), false);
    Link link(client);
    QVERIFY(link.connect());
    const quint16 port = link.server().serverPort();

    // Without automatic reconnection the server's restart is not noticed.
    link.peer()->close();
    QTRY_COMPARE(client.socketState(), LiveClient::PeerClosing);
    QTest::qWait(5 * QuickRetries.firstMs);
    QVERIFY(!link.server().hasPendingConnections());
    QVERIFY(!client.reconnectPending());

    // With it: the server goes away and comes back on the same port; the client finds it again.
    client.setAutoReconnect(true);
    QVERIFY(link.connect());
    // The server stops listening before the peer closes, so the retry finds nothing at first.
    link.server().close();
    link.peer()->close();
    QTRY_VERIFY(client.reconnectPending());
    // Just after the loss the remaining wait lies between zero and the first delay.
    QVERIFY2(client.retryRemainingMs() > 0 && client.retryRemainingMs() <= QuickRetries.firstMs,
        qPrintable(QString::number(client.retryRemainingMs())));
    QTest::qWait(3 * QuickRetries.firstMs); // the first attempt meets no server
    QVERIFY(link.server().listen(QHostAddress::LocalHost, port));
    // The second attempt, after a longer wait, must find the server listening again on the same
    // port.
    QTRY_VERIFY_WITH_TIMEOUT(link.server().hasPendingConnections(), 8000);
    QTcpSocket *peer = link.server().nextPendingConnection();
    QTRY_COMPARE(client.socketState(), LiveClient::Connected);
    peer->write(kissFrame(0, passFrames(1).first()));
    QTRY_COMPARE(telemetry.store.recordCount(), 1);

    // Unticking stops the retries at once.
    peer->close();
    QTRY_VERIFY(client.reconnectPending());
    // Disconnecting by hand cancels a pending retry immediately; no attempt follows and the state
    // is Closed.
    client.disconnectFromServer();
    QVERIFY(!client.reconnectPending());
    QTest::qWait(5 * QuickRetries.firstMs);
    QVERIFY(!link.server().hasPendingConnections());
    QCOMPARE(client.socketState(), LiveClient::Closed);
}

void TestLiveClient::reconnectBacksOffAgainstAcceptAndClose()
{
    // Unless told otherwise a station waits 1 s before it tries again.
    {
        Station plain;
        plain.client.setAutoReconnect(true);
        QSignalSpy lost(&plain.client, &LiveClient::connectionLost);
        // Listening and closing yields a port on which nothing listens, so the first attempt is
        // refused.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        const quint16 port = closed.serverPort();
        closed.close();
        plain.client.setServer(QStringLiteral("127.0.0.1"), port);
        plain.client.connectToServer();
        QTRY_COMPARE(lost.size(), 1);
        QCOMPARE(lost.first().at(1).toInt(), LiveClient::FirstRetryMs);
        plain.client.disconnectFromServer();
    }

    constexpr LiveRetryDelays retries { 200, 30000 };
    Station station(retries);
    auto &client = station.client;
    client.setAutoReconnect(true);
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    QList<qint64> accepted;
    QElapsedTimer clock;
    clock.start();
    // Each accepted connection is closed at once, so every attempt fails right after it succeeds;
    // the elapsed time of each accept is kept to measure the gaps between attempts.
    connect(&server, &QTcpServer::newConnection, this, [&] {
        while (QTcpSocket *peer = server.nextPendingConnection()) {
            accepted << clock.elapsed();
            peer->close();
            peer->deleteLater();
        }
    });
    QSignalSpy lost(&client, &LiveClient::connectionLost);
    client.setServer(QStringLiteral("127.0.0.1"), server.serverPort());
    client.connectToServer();
    QTRY_COMPARE_WITH_TIMEOUT(accepted.size(), 3, 8000);
    QVERIFY(lost.size() >= 2);
    // The delay doubles after each failure: 200 ms, then 400 ms. The 30 s ceiling is not reached
    // by three attempts.
    QCOMPARE(lost.at(0).at(1).toInt(), retries.firstMs);
    QCOMPARE(lost.at(1).at(1).toInt(), 2 * retries.firstMs);
    // Gaps between accepts must be at least the announced delays, with 50 ms of tolerance for
    // timer jitter.
    QVERIFY2(accepted[1] - accepted[0] >= retries.firstMs - 50, qPrintable(QString::number(accepted[1] - accepted[0])));
    QVERIFY2(
        accepted[2] - accepted[1] >= 2 * retries.firstMs - 50, qPrintable(QString::number(accepted[2] - accepted[1])));
    client.disconnectFromServer();
}

// Runs the tests with a core application, without a GUI.
QTEST_GUILESS_MAIN(TestLiveClient)
#include "tst_liveclient.moc"
