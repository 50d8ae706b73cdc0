// The daily capture log: exact bytes of an entry, appending, the file per UTC day, failures and
// failure episodes, and a log that was cut by a killed program.

#include "core/telemetry.h"
#include "sources/capturelog.h"
#include "sources/kissframing.h"
#include "sources/kissreader.h"
#include "sources/logcursor.h"

#include "tests/support/smallfilesystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray timestampFrame(const QString &text)
{
    return QByteArray("\xC0\x09") + text.toLatin1() + QByteArray("\xC0");
}

// A frame as a server sends it: C0 00 <125 bytes with a C0 and a DB in them, escaped> C0.
QByteArray wireFrame(char fill)
{
    QByteArray frame(125, fill);
    frame[40] = static_cast<char>(0xC0);
    frame[41] = static_cast<char>(0xDB);
    return kissFrame(0x00, frame);
}

// The same frame as the deframer hands it to the log: between its FENDs, escapes kept.
QByteArray received(char fill)
{
    return wireFrame(fill).sliced(1).chopped(1);
}

} // namespace

class TestCaptureLog : public QObject
{
    Q_OBJECT

private slots:
    void entryBytes();
    void appendsToWhatIsThere();
    void fileChangesAtUtcMidnight();
    void failureEpisodes();
    void writeFailureIsReported();
    void entryAfterACutOneReadsBack();
    void plantedNamesAreRefused_data();
    void plantedNamesAreRefused();
    void fullDiskLeavesOnlyWholeEntries();
    void folderReasons();
    void pausedWhileTheDiskIsNearlyFull();
    void readsBack_data();
    void readsBack();
};

void TestCaptureLog::entryBytes()
{
    QTemporaryDir dir;
    const QDateTime at(QDate(2020, 9, 9), QTime(10, 42, 38, 789), Qt::UTC);
    CaptureLog log(dir.path());
    const QByteArray wire = wireFrame(0x11);
    QCOMPARE(wire.size(), 130); // two bytes grew by their escapes

    const CaptureLogResult result = log.append(at, wire.sliced(1).chopped(1));
    QVERIFY(result.ok());
    QCOMPARE(result.bytes, 130);
    QCOMPARE(result.path, dir.filePath(QStringLiteral("2020-09-09_korvex7.kss")));
    QVERIFY(result.error.isEmpty());

    const QByteArray expected = timestampFrame(QStringLiteral("2020-09-09 10:42:38.789 UTC")) + wire;
    QCOMPARE(readAll(result.path), expected);
    QCOMPARE(expected.size(), 30 + 130);
}

void TestCaptureLog::appendsToWhatIsThere()
{
    QTemporaryDir dir;
    const QDateTime at(QDate(2021, 5, 1), QTime(8, 0), Qt::UTC);
    const QString path = dir.filePath(QStringLiteral("2021-05-01_korvex7.kss"));
    {
        QFile earlier(path);
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        earlier.write(timestampFrame(QStringLiteral("2021-05-01 07:00:00.000 UTC")) + wireFrame(0x01));
    }
    const QByteArray before = readAll(path);

    CaptureLog log(dir.path());
    QVERIFY(log.append(at, received(0x02)).ok());
    QVERIFY(log.append(at.addMSecs(5), received(0x03)).ok());

    QCOMPARE(readAll(path),
        before + timestampFrame(receptionTimeText(at.toMSecsSinceEpoch())) + wireFrame(0x02)
            + timestampFrame(receptionTimeText(at.addMSecs(5).toMSecsSinceEpoch())) + wireFrame(0x03));
}

void TestCaptureLog::fileChangesAtUtcMidnight()
{
    QTemporaryDir dir;
    const QDateTime lastMillisecond(QDate(2021, 12, 31), QTime(23, 59, 59, 999), Qt::UTC);
    CaptureLog log(dir.path());

    const CaptureLogResult before = log.append(lastMillisecond, received(0x01));
    const CaptureLogResult after = log.append(lastMillisecond.addMSecs(2), received(0x02));
    // A frame that arrives late still goes to the file of its own date, not the latest one written.
    const CaptureLogResult stamped
        = log.append(QDateTime(QDate(2021, 12, 31), QTime(23, 59, 59, 500), Qt::UTC), received(0x03));

    QCOMPARE(before.path, dir.filePath(QStringLiteral("2021-12-31_korvex7.kss")));
    QCOMPARE(after.path, dir.filePath(QStringLiteral("2022-01-01_korvex7.kss")));
    QCOMPARE(stamped.path, before.path);
    QCOMPARE(readAll(after.path), timestampFrame(QStringLiteral("2022-01-01 00:00:00.001 UTC")) + wireFrame(0x02));
    QCOMPARE(readAll(before.path),
        timestampFrame(QStringLiteral("2021-12-31 23:59:59.999 UTC")) + wireFrame(0x01)
            + timestampFrame(QStringLiteral("2021-12-31 23:59:59.500 UTC")) + wireFrame(0x03));

    // Local midnight does not switch files: 00:30 one hour east of Greenwich is still yesterday in UTC.
    QCOMPARE(log.pathFor(QDateTime(QDate(2022, 1, 1), QTime(0, 30), QTimeZone(3600))), before.path);
}

void TestCaptureLog::failureEpisodes()
{
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("not-there"));
    const QDateTime at(QDate(2021, 5, 1), QTime(8, 0), Qt::UTC);
    CaptureLog log(missing);

    const CaptureLogResult first = log.append(at, received(0x01));
    QVERIFY(!first.ok());
    QCOMPARE(first.error, QStringLiteral("File Not Found"));
    QCOMPARE(first.path, QDir(missing).filePath(QStringLiteral("2021-05-01_korvex7.kss")));
    QCOMPARE(first.bytes, 0);
    QVERIFY(first.newEpisode);

    const CaptureLogResult second = log.append(at, received(0x02));
    QVERIFY(!second.ok());
    QVERIFY(!second.newEpisode); // the same episode: no second message box

    QVERIFY(QDir().mkpath(missing));
    QVERIFY(log.append(at, received(0x03)).ok());

    // The log name taken by a folder: the system's own reason, and a new episode after the success.
    QVERIFY(QDir(missing).mkdir(QStringLiteral("2021-05-02_korvex7.kss")));
    const CaptureLogResult third = log.append(at.addDays(1), received(0x04));
    QVERIFY(!third.ok());
    QVERIFY(third.newEpisode);
    QVERIFY(!third.error.isEmpty());
    QVERIFY(third.error != QStringLiteral("File Not Found"));
}

void TestCaptureLog::writeFailureIsReported()
{
    if (!QFile::exists(QStringLiteral("/dev/full")))
        QSKIP("no /dev/full");
    QTemporaryDir dir;
    const QDateTime at(QDate(2021, 5, 1), QTime(8, 0), Qt::UTC);
    QVERIFY(QFile::link(QStringLiteral("/dev/full"), dir.filePath(QStringLiteral("2021-05-01_korvex7.kss"))));
    CaptureLog log(dir.path());
    const CaptureLogResult result = log.append(at, received(0x01));
    QVERIFY(!result.ok());
    QVERIFY(result.newEpisode);
    QVERIFY(!result.error.isEmpty());
}

void TestCaptureLog::entryAfterACutOneReadsBack()
{
    // The program was killed in the middle of writing a frame; the next run appends to the same file.
    QTemporaryDir dir;
    const QDateTime at(QDate(2021, 5, 1), QTime(8, 0), Qt::UTC);
    const QString path = dir.filePath(QStringLiteral("2021-05-01_korvex7.kss"));
    const QByteArray whole = timestampFrame(QStringLiteral("2021-05-01 07:00:00.000 UTC")) + wireFrame(0x01);
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(whole + timestampFrame(QStringLiteral("2021-05-01 07:00:01.000 UTC")) + wireFrame(0x02).left(70));
    }

    CaptureLog log(dir.path());
    QVERIFY(log.append(at, received(0x03)).ok());

    Telemetry telemetry;
    LoadReport view;
    QVERIFY(readKissFile(path, telemetry, view).ok());
    QCOMPARE(telemetry.store.recordCount(), 2);
    QCOMPARE(telemetry.store.receivedAt(1), QStringLiteral("2021-05-01 07:00:00.000 UTC"));
    QCOMPARE(telemetry.store.receivedAt(2), receptionTimeText(at.toMSecsSinceEpoch()));
    QCOMPARE(telemetry.store.sequence(2), 3.0); // the frame of 0x03 bytes
}

void TestCaptureLog::plantedNamesAreRefused_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("symbolic link to another file") << "link"
                                                   << "symbolic link";
    QTest::newRow("dangling symbolic link") << "dangling"
                                            << "symbolic link";
    QTest::newRow("FIFO") << "fifo"
                          << "FIFO";
}

void TestCaptureLog::plantedNamesAreRefused()
{
    // A shared log folder: someone has put something under the name of today's log beforehand.
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QDateTime at(QDate(2021, 5, 1), QTime(8, 0), Qt::UTC);
    const QString logPath = dir.filePath(QStringLiteral("2021-05-01_korvex7.kss"));
    const QString victim = dir.filePath(QStringLiteral("victim"));
    {
        QFile file(victim);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("keep me");
    }
    if (kind == u"link")
        QVERIFY(QFile::link(victim, logPath));
    else if (kind == u"dangling")
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("created-through-link")), logPath));
    else
        QCOMPARE(::mkfifo(QFile::encodeName(logPath).constData(), 0644), 0);

    CaptureLog log(dir.path());
    for (int i = 0; i < 3; ++i) {
        const CaptureLogResult result = log.append(at, received(0x01));
        QVERIFY(!result.ok());
        QCOMPARE(result.bytes, 0);
        QCOMPARE(result.newEpisode, i == 0);
        QVERIFY2(result.error.contains(reason), qPrintable(result.error));
    }
    QCOMPARE(readAll(victim), QByteArray("keep me"));
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("created-through-link"))));
    QVERIFY(QFileInfo(logPath).isSymLink() || kind == u"fifo");
}

void TestCaptureLog::fullDiskLeavesOnlyWholeEntries()
{
    SmallFilesystem disk(64);
    if (!disk.skipReason().isEmpty())
        QSKIP(qPrintable(disk.skipReason()));
    const QDateTime at(QDate(2021, 5, 1), QTime(8, 0), Qt::UTC);
    CaptureLog log(disk.path());
    log.setMinimumFreeBytes(0); // the small disk is below the pause line from the start
    const CaptureLogResult first = log.append(at, received(0x01));
    QVERIFY(first.ok());
    const qint64 entrySize = QFileInfo(first.path).size();
    // The log's last block is part-used; filling the disk leaves only that part for further entries,
    // so one of them is taken in part and then refused.
    QVERIFY(disk.fill());

    int written = 1;
    CaptureLogResult failed;
    for (int i = 0; i < 64 && failed.error.isEmpty(); ++i) {
        const CaptureLogResult result = log.append(at.addMSecs(i + 1), received(0x02));
        if (result.ok())
            ++written;
        else
            failed = result;
    }
    QVERIFY(!failed.ok());
    QCOMPARE(failed.error, QStringLiteral("No space left on device"));
    QCOMPARE(QFileInfo(first.path).size(), written * entrySize);

    Telemetry telemetry;
    LoadReport view;
    QVERIFY(readKissFile(first.path, telemetry, view).ok());
    QCOMPARE(telemetry.store.recordCount(), written);
}

void TestCaptureLog::folderReasons()
{
    // The log folder named by a file: the reason is that, not a missing file; also below it.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("plain"));
    QVERIFY(QFile(file).open(QIODevice::WriteOnly));
    const QDateTime at(QDate(2021, 5, 1), QTime(8, 0), Qt::UTC);
    for (const QString &folder : { file, file + QStringLiteral("/sub") }) {
        CaptureLog log(folder);
        const CaptureLogResult result = log.append(at, received(0x01));
        QVERIFY(!result.ok());
        QVERIFY2(result.error.endsWith(QStringLiteral(" is not a folder")), qPrintable(result.error));
    }
    CaptureLog missing(dir.filePath(QStringLiteral("gone")));
    QCOMPARE(missing.append(at, received(0x01)).error, QStringLiteral("File Not Found"));

    // A folder the user may not write in, or not even reach: the system's reason, not a missing file. Root writes
    // anywhere, so there a child tries it as nobody.
    const QString locked = dir.filePath(QStringLiteral("locked"));
    QVERIFY(QDir().mkdir(locked));
    QVERIFY(QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther));
    const auto reason = [&] { return CaptureLog(locked).append(at, received(0x01)).error; };
    QString error;
    if (::geteuid() != 0) {
        error = reason();
    } else {
        int fds[2];
        QCOMPARE(::pipe(fds), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(fds[0]);
            const QByteArray text = ::setgid(65534) == 0 && ::setuid(65534) == 0 ? reason().toUtf8() : "no nobody";
            ::_exit(::write(fds[1], text.constData(), static_cast<size_t>(text.size())) == text.size() ? 0 : 1);
        }
        ::close(fds[1]);
        char buffer[256];
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        ::close(fds[0]);
        ::waitpid(child, nullptr, 0);
        error = QString::fromUtf8(buffer, std::max<ssize_t>(n, 0));
    }
    QCOMPARE(error, QStringLiteral("Permission denied"));
}

void TestCaptureLog::pausedWhileTheDiskIsNearlyFull()
{
    // The pause line is set above and then below the free space the test's disk really has.
    QTemporaryDir dir;
    struct statvfs space {
    };
    QCOMPARE(::statvfs(QFile::encodeName(dir.path()).constData(), &space), 0);
    const qint64 free = static_cast<qint64>(space.f_bavail) * static_cast<qint64>(space.f_frsize);
    const QDateTime at(QDate(2021, 5, 1), QTime(8, 0), Qt::UTC);
    CaptureLog log(dir.path());
    log.setMinimumFreeBytes(free + (qint64(1) << 30));
    const CaptureLogResult paused = log.append(at, received(0x01));
    QVERIFY(!paused.ok());
    QVERIFY(paused.paused);
    QVERIFY(paused.newEpisode);
    QVERIFY2(paused.error.startsWith(QStringLiteral("Logging paused: less than")), qPrintable(paused.error));
    QVERIFY(!QFile::exists(paused.path)); // nothing written
    QVERIFY(!log.append(at, received(0x02)).newEpisode);

    log.setMinimumFreeBytes(0); // room again: logging resumes by itself
    const CaptureLogResult resumed = log.append(at, received(0x03));
    QVERIFY(resumed.ok());
    QCOMPARE(readAll(resumed.path), timestampFrame(QStringLiteral("2021-05-01 08:00:00.000 UTC")) + wireFrame(0x03));
}

void TestCaptureLog::readsBack_data()
{
    QTest::addColumn<QByteArray>("torn");
    QTest::newRow("whole entries") << QByteArray();
    QTest::newRow("a torn timestamp") << QByteArray("\xC0\x09 2021-05-02 09:");
    QTest::newRow("a timestamp alone") << timestampFrame(QStringLiteral("2021-05-02 09:00:00.000 UTC"));
    QTest::newRow("a torn frame") << timestampFrame(QStringLiteral("2021-05-02 09:00:00.000 UTC"))
            + wireFrame(0x05).chopped(30);
}

// Every whole entry comes back in order, across the blocks read and the days, escapes undone; a torn
// entry at the end is left for a later read, and a read of a few stops after them.
void TestCaptureLog::readsBack()
{
    QFETCH(QByteArray, torn);
    QTemporaryDir dir;
    CaptureLog log(dir.path());
    const QDateTime start(QDate(2021, 5, 1), QTime(23, 0), Qt::UTC);
    std::vector<LogFrame> logged;
    for (int i = 0; i < 1800; ++i) {
        QByteArray content(125, char(i));
        content[40] = char(0xC0);
        content[41] = char(0xDB);
        content.replace(0, 4, QByteArray::number(i, 16).rightJustified(4, '0'));
        const QDateTime at = start.addMSecs(qint64(i) * 2500); // the day changes at frame 1440
        QVERIFY(log.append(at, kissEscape(QByteArray(1, '\0') + content)).ok());
        logged.push_back(LogFrame { at.toMSecsSinceEpoch(), content, {}, {} });
    }
    QFile last(log.pathFor(start.addDays(1)));
    QVERIFY(last.open(QIODevice::Append));
    last.write(torn);
    last.close();

    const CaptureLogFrames frames(dir.path());
    const CaptureLogFrames::Read read = frames.read({}, 1'000'000);
    QCOMPARE(read.frames.size(), logged.size());
    for (std::size_t i = 0; i < read.frames.size(); ++i) {
        QCOMPARE(read.frames[i].receivedMs, logged[i].receivedMs);
        QCOMPARE(read.frames[i].content, logged[i].content);
    }
    QCOMPARE(read.next.offset, QFileInfo(last).size() - torn.size());
    QCOMPARE(frames.read({}, 500).frames.size(), std::size_t(500));
}

QTEST_APPLESS_MAIN(TestCaptureLog)
#include "tst_capturelog.moc"
