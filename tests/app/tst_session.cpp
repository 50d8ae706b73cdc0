// The session without a window: where its settings and files come from, reading recordings, the
// exports by format and their names, and live reception against a real KISS server on 127.0.0.1.

#include "app/session.h"
#include "core/framedecoder.h"
#include "sources/kissframing.h"
#include "sources/liveclient.h"
#include "tests/support/readonlyfolder.h"
#include "tools/framemaker.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Gives an empty array when the file cannot be opened, so a missing export shows up as a failed
// comparison, not an error here.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

/** Records, while a batch runs, what the session says about its loading at each file. */
class LoadingView final : public OpenBatchReport
{
public:
    // Holds a reference to the session, so the session must outlive the view; each call reads the
    // session as it is at that moment.
    explicit LoadingView(const Session &session)
        : m_session(session)
    { }
    QList<bool> loadingAtEachFile;
    QStringList started;
    // Called as each file of a batch begins. It records the path and whether the session says it
    // is loading, so the test can check both the order the batch chose and that loading is
    // reported during every file.
    void fileStarting(const QString &path) override
    {
        loadingAtEachFile << m_session.isLoading();
        started << path;
    }

private:
    const Session &m_session;
};

/**
 * At the first turn a load gives the event loop (after its first 8 MiB), the peer sends a live frame,
 * and the turn lasts until the session has decoded it: a live frame between two chunks of a load.
 */
class LiveFrameMidLoad final : public OpenBatchReport
{
public:
    // The peer is the server's end of the session's live connection; the frame is written to it
    // once, from inside the load.
    LiveFrameMidLoad(const Session &session, QTcpSocket &peer, QByteArray frame)
        : m_session(session)
        , m_peer(peer)
        , m_frame(std::move(frame))
    { }
    /** The record the live frame became; 0 while none came. */
    mutable int liveRecord = 0;

    // Only the first call with no live record yet does anything: it writes the frame, then runs
    // events for up to 10 s until the record count rises. Each call returns true.
    bool continueLoad() const override
    {
        if (liveRecord == 0 && !m_sent) {
            m_sent = true;
            // The count before the send gives the live record's number: records are counted from
            // 1, so the new one is before + 1.
            const int before = m_session.telemetry().store.recordCount();
            m_peer.write(m_frame);
            m_peer.flush();
            QDeadlineTimer deadline(10000);
            // Events are run for at most 50 ms a turn, which lets the socket read and the session
            // decode inside the load's own turn. The deadline ends the wait if the frame never
            // arrives.
            while (m_session.telemetry().store.recordCount() == before && !deadline.hasExpired())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            // The frame is taken as the live record only when exactly one record was added;
            // otherwise liveRecord stays 0 and the test's range check fails.
            if (m_session.telemetry().store.recordCount() == before + 1)
                liveRecord = before + 1;
        }
        return true;
    }

private:
    const Session &m_session;
    QTcpSocket &m_peer;
    QByteArray m_frame;
    // Mutable because continueLoad is const. Setting it before the wait means a frame that never
    // arrives is still sent only once.
    mutable bool m_sent = false;
};

} // namespace

// Each test gets its own temporary folder and user folders from init; cleanup puts back the
// working folder and HOME, which some tests change.
class TestSession : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void settingsOfTheProgramFolder_data();
    void settingsOfTheProgramFolder();
    void programsConfigurationWinsOverTheUsers();
    void settingsOfTheUsersFolder();
    void installedProgramShootsIntoPictures();
    void readFileSaysWhatTheFileGave_data();
    void readFileSaysWhatTheFileGave();
    void openFilesKeepsTheSortedList();
    void exportDefaultNames_data();
    void exportDefaultNames();
    void exportsForToolsByName_data();
    void exportsForToolsByName();
    void exportThatCannotBeWritten();
    void liveReceptionDecodesAndLogs();
    void liveFrameDuringALoadLeavesTheFileItsTimes_data();
    void liveFrameDuringALoadLeavesTheFileItsTimes();

private:
    // Makes any missing parent folders, so names like "config/korvex7/conf.ini" work. A failed
    // write ends the whole run with qFatal, not just this test.
    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = m_dir->filePath(name);
        QDir().mkpath(QFileInfo(path).path());
        if (!FrameMaker::writeFile(path, bytes))
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

    // Made anew in each init; replacing the old one removes the previous test's folder, since
    // QTemporaryDir deletes its folder when destroyed.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_startDir;
    QByteArray m_home;
};

void TestSession::init()
{
    // With the C locale as the default, anything formatted through the default QLocale is the same
    // on every machine that runs the tests.
    QLocale::setDefault(QLocale::c());
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // Saved so cleanup can restore them: exportDefaultNames changes the working folder and
    // installedProgramShootsIntoPictures changes HOME.
    m_startDir = QDir::currentPath();
    m_home = qgetenv("HOME");
    // The user's folders of each test are its own, never those of whoever runs the tests.
    qputenv("XDG_CONFIG_HOME", m_dir->filePath(QStringLiteral("config")).toLocal8Bit());
    // The data folder is where an installed program's logs go; liveReceptionDecodesAndLogs checks
    // that the log folder lies under it.
    qputenv("XDG_DATA_HOME", m_dir->filePath(QStringLiteral("data")).toLocal8Bit());
}

void TestSession::cleanup()
{
    // The XDG variables are not restored here; the next init points them at that test's own
    // folder.
    QDir::setCurrent(m_startDir);
    qputenv("HOME", m_home);
}

void TestSession::settingsOfTheProgramFolder_data()
{
    QTest::addColumn<QByteArray>("conf");
    QTest::addColumn<QString>("imageFolder"); // "" = the program folder and "/"
    QTest::addColumn<QString>("logFolder"); // "" = the program folder
    QTest::addColumn<qint64>("passGapMs");
    // Each row expects the same pass gap, 20 × 60 × 1000 = 1,200,000 ms, i.e. twenty minutes.
    QTest::newRow("no file") << QByteArray() << ""
                             << "" << qint64(20 * 60 * 1000);
    QTest::newRow("image path") << QByteArray("IMAGE_PATH=/tmp/Shots/\r\n") << "/tmp/Shots/"
                                << "" << qint64(20 * 60 * 1000);
    // The length 30 keeps the embedded zero bytes, which a plain C string would cut off at the
    // first one. The row expects every setting at its default, so neither unreadable lines nor an
    // out-of-range port change anything.
    QTest::newRow("garbage") << QByteArray("\xff\xfe\x00=\x01\x80\r\n==\n#\nTCP_PORT=99999999999\r\n\x00\x00", 30) << ""
                             << "" << qint64(20 * 60 * 1000);
}

void TestSession::settingsOfTheProgramFolder()
{
    QFETCH(QByteArray, conf);
    QFETCH(QString, imageFolder);
    QFETCH(QString, logFolder);
    QFETCH(qint64, passGapMs);
    // A null conf writes no file. An empty array would still be written, as an empty file.
    if (!conf.isNull())
        write(QStringLiteral("conf.ini"), conf);
    Session session;
    session.readSettings(m_dir->path());
    // Without one beside the program, the user's is the one to read.
    QCOMPARE(session.configurationFile(),
        m_dir->filePath(conf.isNull() ? QStringLiteral("config/korvex7/conf.ini") : QStringLiteral("conf.ini")));
    // An empty expected image folder means the program folder with a trailing slash.
    QCOMPARE(session.imageFolder(), imageFolder.isEmpty() ? m_dir->path() + QLatin1Char('/') : imageFolder);
    QCOMPARE(session.logFolder(), logFolder.isEmpty() ? m_dir->path() : logFolder);
    QCOMPARE(session.passGapMs(), passGapMs);
}

void TestSession::programsConfigurationWinsOverTheUsers()
{
    // The user's file sets a host and turns screenshots off. The program's file must be the only
    // one read, so neither setting should show up.
    write(QStringLiteral("config/korvex7/conf.ini"), "SCREENSHOT=NO\r\nTCP_SERVER=sat\r\n");
    write(QStringLiteral("conf.ini"), "TCP_PORT=801\r\n");
    Session session;
    session.readSettings(m_dir->path());
    QCOMPARE(session.configurationFile(), m_dir->filePath(QStringLiteral("conf.ini")));
    // The host is unset and screenshots are still shown, so nothing from the user's file was
    // merged into the program's.
    QVERIFY(!session.configuration().host);
    QCOMPARE(session.configuration().port, std::optional<quint16>(801));
    QVERIFY(session.configuration().screenshotShown);
}

void TestSession::settingsOfTheUsersFolder()
{
    // No conf.ini beside the program (an installed one): the user's is read, LOG_PATH made absolute.
    write(QStringLiteral("config/korvex7/conf.ini"), "LOG_PATH=logs\r\nTCP_SERVER=sat\r\nTCP_PORT=8001\r\n");
    // A read-only program folder makes the session treat the program as installed. The test is
    // skipped when the folder cannot be locked.
    ReadOnlyFolder program(m_dir->filePath(QStringLiteral("usr/bin")));
    if (!program.lock())
        QSKIP(qPrintable(program.whyNot()));
    Session session;
    session.readSettings(program.path());
    QCOMPARE(session.configurationFile(), m_dir->filePath(QStringLiteral("config/korvex7/conf.ini")));
    QVERIFY2(session.configuration().error.isEmpty(), qPrintable(session.configuration().error));
    // The file says "sat" and the configuration holds "SAT", so the host is upper-cased when read.
    QCOMPARE(session.configuration().host, QStringLiteral("SAT"));
    // A relative LOG_PATH is resolved against the working folder, not against the configuration
    // file's folder.
    QCOMPARE(session.logFolder(), QDir::current().absoluteFilePath(QStringLiteral("logs")));
}

void TestSession::installedProgramShootsIntoPictures()
{
    ReadOnlyFolder program(m_dir->filePath(QStringLiteral("usr/bin")));
    if (!program.lock())
        QSKIP(qPrintable(program.whyNot()));
    // HOME points into the temporary folder, so the Pictures folder the session picks lies inside
    // it.
    qputenv("HOME", m_dir->filePath(QStringLiteral("home")).toLocal8Bit());
    Session session;
    session.readSettings(program.path());
    const QString pictures = m_dir->filePath(QStringLiteral("home/Pictures/korvex7/"));
    QCOMPARE(session.imageFolder(), pictures);
    QVERIFY(!QFileInfo::exists(pictures)); // made by the first screenshot, not at start
    // Asking for the screenshot path is what creates the folder, as the next check shows.
    QCOMPARE(session.screenshotPath(), pictures + QStringLiteral("korvex7.bmp"));
    QVERIFY(QFileInfo(pictures).isDir());
    // With nothing read, the current file is a bare name with no folder.
    QCOMPARE(session.currentFilePath(), QStringLiteral("korvex7.kss"));
}

void TestSession::readFileSaysWhatTheFileGave_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes"); // null: no such file
    QTest::addColumn<bool>("opened");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<int>("records");
    QTest::addColumn<bool>("noFrames");
    const QByteArray frame = FrameMaker::frame(5, 9, 1);
    QTest::newRow("KISS") << "a.kss" << FrameMaker::kissRecording(3) << true << true << 3 << false;
    // Text with no frames is readable but reports noFrames. An empty file reports neither records
    // nor noFrames.
    QTest::newRow("KISS, no frame") << "b.kss" << QByteArray("not a recording") << true << true << 0 << true;
    QTest::newRow("KISS, empty") << "c.kss" << QByteArray("") << true << true << 0 << false;
    // A missing KISS file is not opened at all. A missing SatNOGS file (next rows) counts as
    // opened but not readable.
    QTest::newRow("KISS, missing") << "d.kss" << QByteArray() << false << false << 0 << false;
    // "e.CSV" is read as SatNOGS, so the suffix is matched without regard to case.
    QTest::newRow("SatNOGS") << "e.CSV" << FrameMaker::satnogsLine(frame) << true << true << 1 << false;
    QTest::newRow("SatNOGS, header only") << "f.csv" << QByteArray("timestamp|frame\n") << true << true << 0 << true;
    QTest::newRow("SatNOGS, missing") << "g.json" << QByteArray() << true << false << 0 << false;
}

void TestSession::readFileSaysWhatTheFileGave()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, opened);
    QFETCH(bool, readable);
    QFETCH(int, records);
    QFETCH(bool, noFrames);
    // A null byte array writes nothing, so the path names a file that does not exist.
    const QString path = bytes.isNull() ? m_dir->filePath(name) : write(name, bytes);
    Session session;
    // One record is decoded first; the count check then shows that reading appends, and that
    // nothing already held is lost even when the file is missing.
    decodeFrame(session.telemetry(), FrameMaker::frame(1, 9, 1), {}); // reading adds after what is there
    LoadReport report;
    const FileLoad load = session.readFile(path, std::nullopt, report);
    QCOMPARE(load.opened, opened);
    QCOMPARE(load.read.readable, readable);
    QCOMPARE(load.records, records);
    QCOMPARE(load.noFrames, noFrames);
    QCOMPARE(session.telemetry().store.recordCount(), 1 + records);
    QCOMPARE(session.currentFilePath(), path);
    QCOMPARE(FileLoad::noFramesText(path), path + QStringLiteral(": no telemetry frames found"));
}

void TestSession::openFilesKeepsTheSortedList()
{
    // Given as b then A, the files are opened A then b; the current file is the last one opened,
    // and 2 + 1 = 3 records result.
    const QString b = write("b.kss", FrameMaker::kissRecording(2, 20));
    const QString a = write("A.kss", FrameMaker::kissRecording(1, 10));
    Session session;
    LoadingView view(session);
    QVERIFY(!session.isLoading());
    const OpenBatchResult result = session.openFiles({ b, a }, std::nullopt, view);
    QVERIFY(result.problems.isEmpty());
    QCOMPARE(view.started, (QStringList { a, b }));
    QCOMPARE(session.currentFilePath(), b);
    QCOMPARE(view.loadingAtEachFile, (QList<bool> { true, true }));
    QVERIFY(!session.isLoading());
    QCOMPARE(session.telemetry().store.recordCount(), 3);
}

void TestSession::exportDefaultNames_data()
{
    QTest::addColumn<bool>("csvFirst");
    QTest::newRow("CSV first") << true;
    QTest::newRow("TLM first") << false;
}

void TestSession::exportDefaultNames()
{
    // Nothing read yet: the first export names the file the others follow, in the working folder.
    QFETCH(bool, csvFirst);
    // Relative default export names then land in the temporary folder; cleanup restores the old
    // working folder.
    QVERIFY(QDir::setCurrent(m_dir->path()));
    Session session;
    const ExportFormat first = csvFirst ? ExportFormat::Csv : ExportFormat::Tlm;
    const ExportFormat second = csvFirst ? ExportFormat::Tlm : ExportFormat::Csv;
    const QString firstPath = session.exportPath(first);
    QCOMPARE(firstPath, csvFirst ? QStringLiteral("korvex7.csv") : QStringLiteral("korvex7.tlm"));
    // The first export's path becomes the current file, so the second default name reuses its base
    // name with the other suffix.
    QCOMPARE(session.currentFilePath(), firstPath);
    QVERIFY(session.exportTo(first, firstPath).ok());
    const QString secondPath = session.exportPath(second);
    QCOMPARE(secondPath, csvFirst ? QStringLiteral("korvex7.tlm") : QStringLiteral("korvex7.csv"));
    const ExportResult written = session.exportTo(second, secondPath);
    QVERIFY(written.ok());
    QCOMPARE(written.path, secondPath);
    QVERIFY(written.error.isEmpty());

    const QString csv = QString::fromUtf8(readAll(m_dir->filePath(QStringLiteral("korvex7.csv"))));
    QVERIFY(csv.startsWith(QStringLiteral("time;Battery #1 Temp;")));
    // An empty store writes only the CSV header, so exactly one CRLF.
    QCOMPARE(csv.count(QStringLiteral("\r\n")), 1); // an empty store: the header alone
    QCOMPARE(readAll(m_dir->filePath(QStringLiteral("korvex7.tlm"))).count("\r\n"), 42);
}

void TestSession::exportsForToolsByName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("start"); // what the file starts with; null: refused
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("leftOut");
    // Two records, one pass; only the line protocol needs a reception time, which the second lacks.
    QTest::newRow("passes") << "out.csv" << QByteArray("pass;") << 2 << 0;
    // "OUT.CSV" and "out.Lp" show that the format is chosen by suffix regardless of case.
    QTest::newRow("passes, upper case") << "OUT.CSV" << QByteArray("pass;") << 2 << 0;
    QTest::newRow("JSON Lines") << "out.jsonl" << QByteArray("{\"") << 2 << 0;
    // One line, and one record left out: the second record was decoded without a reception time.
    QTest::newRow("line protocol") << "out.Lp" << QByteArray("korvex7") << 1 << 1;
    QTest::newRow("text") << "out.txt" << QByteArray() << 0 << 0;
    QTest::newRow("no suffix") << "out" << QByteArray() << 0 << 0;
}

void TestSession::exportsForToolsByName()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, start);
    QFETCH(int, lines);
    QFETCH(int, leftOut);
    Session session;
    decodeFrame(session.telemetry(), FrameMaker::frame(1, 9, 1), QStringLiteral("2020-09-09 10:42:38.000 UTC"));
    decodeFrame(session.telemetry(), FrameMaker::frame(2, 9, 2), {}); // no reception time
    const QString path = m_dir->filePath(name);
    const ExportResult result = session.exportForTools(path);
    QCOMPARE(result.path, path);
    // A refused name yields an error naming the path and the accepted suffixes, and no file is
    // created.
    if (start.isNull()) {
        QVERIFY(!result.ok());
        QCOMPARE(result.error, path + QStringLiteral(": the export formats are .csv (passes), .jsonl and .lp"));
        QVERIFY(!QFileInfo::exists(path));
        return;
    }
    QVERIFY2(result.ok(), qPrintable(result.error));
    const QByteArray written = readAll(path);
    QVERIFY2(written.startsWith(start), written.left(40).constData());
    QCOMPARE(written.count('\n'), lines);
    QCOMPARE(result.leftOut, leftOut);
}

void TestSession::exportThatCannotBeWritten()
{
    // A folder where the file would go: nothing can be written there, whatever the rights.
    Session session;
    decodeFrame(session.telemetry(), FrameMaker::frame(1, 9, 1), {});
    for (const ExportFormat format : { ExportFormat::Csv, ExportFormat::Tlm, ExportFormat::Dump, ExportFormat::Passes,
             ExportFormat::JsonLines, ExportFormat::LineProtocol }) {
        // The format's integer value gives each format its own folder, e.g. "folder0" for the
        // first.
        const QString path = m_dir->filePath(QStringLiteral("folder%1").arg(static_cast<int>(format)));
        QVERIFY(QDir().mkpath(path));
        const ExportResult result = session.exportTo(format, path);
        QVERIFY(!result.ok());
        QVERIFY2(result.error.contains(path), qPrintable(result.error));
        // The failed export leaves the folder in place rather than replacing it with a file.
        QVERIFY(QFileInfo(path).isDir());
    }
}

void TestSession::liveReceptionDecodesAndLogs()
{
    // A local server stands in for the KISS server; the user's conf.ini points the session at its
    // port.
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    // An installed program: the user's conf.ini, logs in the user's data folder.
    write(QStringLiteral("config/korvex7/conf.ini"),
        "TCP_SERVER=127.0.0.1\r\nTCP_PORT=" + QByteArray::number(server.serverPort()) + "\r\n");
    ReadOnlyFolder program(m_dir->filePath(QStringLiteral("usr/bin")));
    if (!program.lock())
        QSKIP(qPrintable(program.whyNot()));

    // Held by pointer so the session can be destroyed part-way, while the connection is still
    // open.
    auto session = std::make_unique<Session>();
    session->readSettings(program.path());
    // The log folder is made when reception starts.
    const QString logs = session->logFolder();
    QVERIFY(logs.startsWith(m_dir->filePath(QStringLiteral("data"))));
    // The log folder does not exist until reception is turned on.
    QVERIFY(!QFileInfo::exists(logs));
    QSignalSpy logged(session.get(), &Session::liveFrameLogged);
    session->setLiveReception(true);
    QVERIFY(QFileInfo(logs).isDir());
    QVERIFY(server.waitForNewConnection(5000));
    QTcpSocket *peer = server.nextPendingConnection();
    const QByteArray frame = kissFrame(0x00, FrameMaker::frame(17, 9, 987));
    // One whole frame plus the first 20 bytes of another, so a half-received frame is pending when
    // the session goes.
    peer->write(frame + frame.left(20));
    peer->flush();
    QTRY_COMPARE(session->telemetry().store.recordCount(), 1);
    // The 17 given to FrameMaker::frame comes back as record 1's sequence.
    QCOMPARE(session->telemetry().store.sequence(1), 17.0);
    QTRY_COMPARE(logged.size(), 1);
    // The signal's second argument is a path inside the log folder.
    QVERIFY(logged.first().at(1).toString().startsWith(logs));

    // The session goes with a frame half received: the client goes first, and the connection closes.
    session.reset();
    // The peer sees the connection closed once the session is destroyed.
    QTRY_COMPARE(peer->state(), QAbstractSocket::UnconnectedState);
}

void TestSession::liveFrameDuringALoadLeavesTheFileItsTimes_data()
{
    QTest::addColumn<bool>("timestampFrames");
    QTest::newRow("with timestamp frames") << true;
    QTest::newRow("without: the time the previous file left") << false;
}

void TestSession::liveFrameDuringALoadLeavesTheFileItsTimes()
{
    QFETCH(bool, timestampFrames);
    const QString t0 = QStringLiteral("2019-01-01 00:00:00.000 UTC");
    const QString t1 = QStringLiteral("2020-09-09 10:42:38.789 UTC");
    const QString t2 = QStringLiteral("2020-09-09 10:52:00.000 UTC");
    // 72,000 data frames of 128 bytes: about 9.2 MB, so the reader lets events in after 8 MiB, and the
    // second timestamp frame (with them) follows that point.
    constexpr int Frames = 72'000;
    constexpr int SecondStampAt = 70'000;
    QByteArray file;
    // 72,000 × 130 + 100 = 9,360,100 bytes are reserved, so the buffer is not regrown during the
    // loop.
    file.reserve(Frames * 130 + 100);
    if (timestampFrames)
        file += kissFrame(0x09, t1.toLatin1());
    for (int i = 0; i < Frames; ++i) {
        if (timestampFrames && i == SecondStampAt)
            file += kissFrame(0x09, t2.toLatin1());
        // i & 0xFF keeps the first argument within 0 to 255, cycling through it; i itself is the
        // third argument.
        file += kissFrame(0x00, FrameMaker::frame(i & 0xFF, 9, static_cast<std::uint32_t>(i)));
    }
    // The first file holds one record at t0. Without timestamp frames, the big file's records must
    // keep t0, the time this file left.
    const QString first = write(QStringLiteral("a-first.kss"), FrameMaker::kissRecord(FrameMaker::frame(1, 9, 1), t0));
    const QString big = write(QStringLiteral("b-big.kss"), file);

    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    // LOG_PATH points into the temporary folder, so live logging writes nowhere else.
    write(QStringLiteral("program/conf.ini"),
        QStringLiteral("TCP_SERVER=127.0.0.1\nTCP_PORT=%1\nLOG_PATH=%2\n")
            .arg(server.serverPort())
            .arg(m_dir->path())
            .toUtf8());
    Session session;
    session.readSettings(m_dir->filePath(QStringLiteral("program")));
    session.setLiveReception(true);
    QVERIFY(server.waitForNewConnection(10000));
    QTcpSocket *peer = server.nextPendingConnection();

    LiveFrameMidLoad report(session, *peer, kissFrame(0x00, FrameMaker::frame(200, 9, 77)));
    const qint64 startMs = QDateTime::currentMSecsSinceEpoch();
    // Both files are read as KISS recordings; the report sends the live frame at the first turn
    // the big load gives to events.
    session.openFiles({ first, big }, RecordingKind::Kiss, report);
    const RecordStore &store = session.telemetry().store;
    // 1 + 72,000 + 1 = 72,002 records: the first file's, the big file's and the live one.
    QCOMPARE(store.recordCount(), 1 + Frames + 1);
    // The live record must fall strictly inside the big file's records, i.e. it really arrived
    // mid-load.
    QVERIFY(report.liveRecord > 1 && report.liveRecord < 1 + Frames);
    // The live record has its own time, today's.
    QVERIFY(store.receivedMs(report.liveRecord) >= startMs - 1000);

    QCOMPARE(store.receivedAt(1), t0);
    int fileFrame = 0;
    // fileFrame counts only the file's frames, skipping the live record, so the expected time
    // switches at the file's 70,000th frame wherever the live one landed.
    for (int record = 2; record <= store.recordCount(); ++record) {
        if (record == report.liveRecord)
            continue;
        // For example, with timestamp frames, fileFrame 69,999 expects t1 and 70,000 expects t2;
        // without them every record expects t0.
        const QString &expected = !timestampFrames ? t0 : fileFrame < SecondStampAt ? t1 : t2;
        // The test fails at the first wrong time, naming the frame, its record and the live
        // record, instead of comparing all 72,000.
        if (store.receivedAt(record) != expected)
            QFAIL(qPrintable(QStringLiteral("frame %1 of the file (record %2, the live one %3): %4")
                                 .arg(fileFrame)
                                 .arg(record)
                                 .arg(report.liveRecord)
                                 .arg(store.receivedAt(record))));
        ++fileFrame;
    }
    // Every file frame was seen exactly once besides the live record.
    QCOMPARE(fileFrame, Frames);
    session.setLiveReception(false);
}

// A QCoreApplication without a GUI gives the tests the event loop that the sockets and
// QTRY_COMPARE rely on.
QTEST_GUILESS_MAIN(TestSession)
#include "tst_session.moc"
