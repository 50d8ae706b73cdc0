// Writing an output as a whole: planted links replaced rather than followed, permissions kept, a large
// file written whole, and the old file left as it was when the disk fills up, also where the folder
// takes no temporary file.

#include "core/filenames.h"
#include "output/pendingtemporaries.h"
#include "output/savefile.h"
#include "tests/support/smallfilesystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

std::function<bool(QIODevice &)> content(const QByteArray &bytes)
{
    return [bytes](QIODevice &device) {
        for (qsizetype at = 0; at < bytes.size(); at += 4096) {
            if (device.write(bytes.mid(at, 4096)) < 0)
                return false;
        }
        return true;
    };
}

QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

/**
 * Runs save in a child process without root's rights (as nobody), as a user whose folder is not
 * writable would; returns its message. Root writes into any folder, so the test needs this to see one
 * refuse a temporary file.
 */
QString saveAsNobody(const std::function<QString()> &save)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return QStringLiteral("<no pipe>");
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        int status = 3;
        if (::setgid(65534) == 0 && ::setuid(65534) == 0) {
            const QByteArray message = save().toUtf8() + '\n';
            status
                = ::write(fds[1], message.constData(), static_cast<size_t>(message.size())) == message.size() ? 0 : 4;
        }
        ::_exit(status);
    }
    ::close(fds[1]);
    QByteArray message;
    char buffer[512];
    ssize_t n = 0;
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0)
        message.append(buffer, n);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return QStringLiteral("<child failed>");
    return QString::fromUtf8(message).trimmed();
}

} // namespace

class TestSaveFile : public QObject
{
    Q_OBJECT

private slots:
    void plantedLinkIsReplaced_data();
    void plantedLinkIsReplaced();
    void permissionsOfTheOldFileKept();
    void largeFileWrittenWhole();
    void fullDiskKeepsTheOldFile();
    void folderWithoutTemporaryFiles_data();
    void folderWithoutTemporaryFiles();
    void stoppingSignalLeavesNoTemporary_data();
    void stoppingSignalLeavesNoTemporary();
    void staleTemporariesOfTheSameOutputRemoved();
    void nameThatIsNotUtf8WrittenUnderItsBytes();
};

void TestSaveFile::stoppingSignalLeavesNoTemporary_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGHUP") << SIGHUP;
}

void TestSaveFile::stoppingSignalLeavesNoTemporary()
{
    // A child is stopped by the signal half way through its export: it still ends by that signal,
    // the old file is as it was and no temporary is left beside it.
    QFETCH(int, signalNumber);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("pass1.jsonl"));
    QVERIFY(writeFile(path, "old export"));
    const pid_t child = ::fork();
    if (child == 0) {
        ::signal(signalNumber, SIG_DFL); // as in a program that sets none (the test runner catches it)
        saveFile(path, [signalNumber](QIODevice &device) {
            device.write(QByteArray(100000, 'x'));
            ::raise(signalNumber);
            return true;
        });
        ::_exit(0); // not reached when the signal ends the child
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFSIGNALED(status));
    QCOMPARE(WTERMSIG(status), signalNumber);
    QCOMPARE(readAll(path), QByteArray("old export"));
    QCOMPARE(entries(dir.path()), QStringList { QStringLiteral("pass1.jsonl") });
}

void TestSaveFile::staleTemporariesOfTheSameOutputRemoved()
{
    // Only this output's own temporaries that nobody holds go; a held one (another export still
    // writing), other outputs' temporaries and look-alike names stay.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.csv"));
    const QStringList kept { QStringLiteral("out.csv.backup"), QStringLiteral("out.csv.korvex7-tmp.toolong1"),
        QStringLiteral("other.csv.korvex7-tmp.abc123"), QStringLiteral("out.csv.korvex7-tmp.held12") };
    for (const QString &name : kept + QStringList { QStringLiteral("out.csv.korvex7-tmp.abc123") })
        QVERIFY(writeFile(dir.filePath(name), "x"));
    QVERIFY(QFile::link(
        dir.filePath(QStringLiteral("other.csv")), dir.filePath(QStringLiteral("out.csv.korvex7-tmp.link12"))));
    const int held = ::open(QFile::encodeName(dir.filePath(QStringLiteral("out.csv.korvex7-tmp.held12"))), O_RDONLY);
    QVERIFY(held >= 0 && ::flock(held, LOCK_EX) == 0);

    QCOMPARE(saveFile(path, content("new")).error, QString());
    ::close(held);
    QStringList expected
        = kept + QStringList { QStringLiteral("out.csv"), QStringLiteral("out.csv.korvex7-tmp.link12") };
    expected.sort();
    QCOMPARE(entries(dir.path()), expected);
    QCOMPARE(readAll(path), QByteArray("new"));
}

void TestSaveFile::nameThatIsNotUtf8WrittenUnderItsBytes()
{
    QTemporaryDir dir;
    const QByteArray bytes = QFile::encodeName(dir.path()) + "/o\xff.csv";
    const QString path = fileNameFromBytes(bytes);
    QCOMPARE(fileNameBytes(path), bytes);
    QCOMPARE(saveFile(path, content("rows")).error, QString());
    struct stat info {
    };
    QCOMPARE(::stat(bytes.constData(), &info), 0);
    QCOMPARE(info.st_size, 4);
    QCOMPARE(::unlink(bytes.constData()), 0);
    QCOMPARE(entries(dir.path()), QStringList()); // nothing else, under any name
    // A folder that is not there is named with the odd byte shown, not replaced.
    const QString missing = fileNameFromBytes(QFile::encodeName(dir.path()) + "/n\xe9/o.csv");
    const QString error = saveFile(missing, content("rows")).error;
    QVERIFY2(error.contains(QStringLiteral("/n\\xE9/o.csv could not be created: No such file")), qPrintable(error));
}

void TestSaveFile::plantedLinkIsReplaced_data()
{
    QTest::addColumn<SaveTarget>("target");
    QTest::addColumn<bool>("toDevice");
    QTest::newRow("link to a file") << SaveTarget::DeviceInPlace << false;
    QTest::newRow("link to a file, file only") << SaveTarget::FileOnly << false;
    QTest::newRow("link to a device, file only") << SaveTarget::FileOnly << true;
}

void TestSaveFile::plantedLinkIsReplaced()
{
    QFETCH(SaveTarget, target);
    QFETCH(bool, toDevice);
    QTemporaryDir dir;
    const QString victim = toDevice ? QStringLiteral("/dev/full") : dir.filePath(QStringLiteral("victim"));
    if (!toDevice)
        QVERIFY(writeFile(victim, "keep me"));
    else if (!QFile::exists(victim))
        QSKIP("no /dev/full");
    const QString path = dir.filePath(QStringLiteral("pass1.bmp"));
    QVERIFY(QFile::link(victim, path));

    QCOMPARE(saveFile(path, content("new picture"), target).error, QString());
    QVERIFY(!QFileInfo(path).isSymLink());
    QCOMPARE(readAll(path), QByteArray("new picture"));
    if (!toDevice)
        QCOMPARE(readAll(victim), QByteArray("keep me"));
    QCOMPARE(entries(dir.path()).size(), toDevice ? 1 : 2); // no temporary file left behind
}

void TestSaveFile::permissionsOfTheOldFileKept()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("pass1.csv"));
    QVERIFY(writeFile(path, "old"));
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    QCOMPARE(saveFile(path, content("new")).error, QString());
    struct stat info {
    };
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
    QCOMPARE(info.st_mode & 07777, mode_t(0640));

    const QString fresh = dir.filePath(QStringLiteral("fresh.csv"));
    const mode_t mask = ::umask(022);
    QCOMPARE(saveFile(fresh, content("new")).error, QString());
    ::umask(mask);
    QCOMPARE(::stat(QFile::encodeName(fresh).constData(), &info), 0);
    QCOMPARE(info.st_mode & 07777, mode_t(0644));
}

void TestSaveFile::largeFileWrittenWhole()
{
    // Tens of MiB in writes of odd sizes: the file is handed to the disk part by part as it grows.
    QByteArray bytes(25 * 1024 * 1024 + 17, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("all.jsonl"));
    QVERIFY(writeFile(path, QByteArray(40 * 1024 * 1024, 'o')));
    const QString error = saveFile(path, [&](QIODevice &device) {
        for (qsizetype at = 0; at < bytes.size(); at += 1'000'003) {
            const QByteArray part = bytes.mid(at, 1'000'003);
            if (device.write(part) != part.size())
                return false;
        }
        return true;
    }).error;
    QCOMPARE(error, QString());
    QVERIFY(readAll(path) == bytes);
}

void TestSaveFile::fullDiskKeepsTheOldFile()
{
    SmallFilesystem disk(64);
    if (!disk.skipReason().isEmpty())
        QSKIP(qPrintable(disk.skipReason()));
    const QString path = disk.filePath(QStringLiteral("pass1.csv"));
    QVERIFY(writeFile(path, "old export"));
    QVERIFY(disk.fill());

    const QString error = saveFile(path, content(QByteArray(200 * 1024, 'n'))).error;
    QVERIFY2(
        error.startsWith(path + QStringLiteral(" could not be written: No space left on device")), qPrintable(error));
    QCOMPARE(readAll(path), QByteArray("old export"));
    QCOMPARE(entries(disk.path()), (QStringList { QStringLiteral("filler"), QStringLiteral("pass1.csv") }));
}

void TestSaveFile::folderWithoutTemporaryFiles_data()
{
    QTest::addColumn<bool>("diskFull");
    QTest::addColumn<bool>("roomForCopy");
    QTest::addColumn<QString>("message");
    QTest::newRow("room on the disk") << false << true << QString();
    QTest::newRow("disk full") << true << true << "could not be written: No space left on device; the old file is kept";
    QTest::newRow("no room for the copy") << false << false << "the old file is left as it was";
}

void TestSaveFile::folderWithoutTemporaryFiles()
{
    // The folder is not the user's, the old export in it is: the new one can only go over the old.
    QFETCH(bool, diskFull);
    QFETCH(bool, roomForCopy);
    QFETCH(QString, message);
    SmallFilesystem disk(64);
    if (!disk.skipReason().isEmpty())
        QSKIP(qPrintable(disk.skipReason()));
    const QString path = disk.filePath(QStringLiteral("pass1.csv"));
    const QByteArray old(3000, 'o');
    QVERIFY(writeFile(path, old));
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0666), 0);
    if (diskFull)
        QVERIFY(disk.fill());
    QCOMPARE(::chmod(QFile::encodeName(disk.path()).constData(), 0555), 0);
    const QByteArray fresh = diskFull ? QByteArray(200 * 1024, 'n') : QByteArray("new export");

    const QString error = saveAsNobody([&] {
        if (!roomForCopy)
            qputenv("TMPDIR", "/proc");
        return saveFile(path, content(fresh)).error;
    });
    if (message.isEmpty()) {
        QCOMPARE(error, QString());
        QCOMPARE(readAll(path), fresh);
    } else {
        QVERIFY2(error.contains(message), qPrintable(error));
        QCOMPARE(readAll(path), old);
    }
    QCOMPARE(entries(disk.path()).contains(QStringLiteral("pass1.csv")), true);
    QCOMPARE(entries(disk.path()).size(), diskFull ? 2 : 1);
}

QTEST_APPLESS_MAIN(TestSaveFile)
#include "tst_savefile.moc"
