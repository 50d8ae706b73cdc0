// The capture logs read as forwarding's queue: frames in order across days, a torn or damaged entry
// costing that entry alone; and the cursor's two copies, a damaged or planted one never trusted.

#include "sources/logcursor.h"
#include "tests/support/forwardframes.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr qint64 Day = 24 * 3600 * 1000;

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

/** The numbers of the frames read from position on, all at once (frames logged dayStep later for every 10). */
QList<qint64> numbersAfter(const CaptureLogFrames &logs, const LogPosition &from, qint64 dayStep = 0)
{
    QList<qint64> numbers;
    for (const LogFrame &frame : logs.read(from, 1'000'000).frames) {
        const qint64 shift = dayStep == 0 ? 0 : (frame.receivedMs - ForwardFrames::FirstMs) / dayStep * dayStep;
        numbers << ForwardFrames::numberAt(frame.receivedMs - shift);
    }
    return numbers;
}

QList<qint64> range(qint64 first, qint64 last)
{
    QList<qint64> numbers;
    for (qint64 i = first; i < last; ++i)
        numbers << i;
    return numbers;
}

} // namespace

class TestLogCursor : public QObject
{
    Q_OBJECT

private slots:
    // Frames come back in order with their times and content, across days and a missing day, and
    // reading on from any frame's end gives the rest; a read of a few frames stops after them.
    void framesInOrderAcrossDays()
    {
        QTemporaryDir dir;
        for (qint64 i = 0; i < 30; ++i)
            QVERIFY(ForwardFrames::log(dir.path(), i, ForwardFrames::receivedMs(i) + (i / 10) * 2 * Day));
        const CaptureLogFrames logs(dir.path());
        QCOMPARE(logs.files().size(), 3);
        const CaptureLogFrames::Read all = logs.read({}, 1000);
        QCOMPARE(all.frames.size(), std::size_t(30));
        for (qint64 i = 0; i < 30; ++i) {
            QCOMPARE(all.frames[i].content, ForwardFrames::frame(i));
            QCOMPARE(all.frames[i].receivedMs, ForwardFrames::receivedMs(i) + (i / 10) * 2 * Day);
        }
        QCOMPARE(all.next, logs.end());
        QCOMPARE(logs.countAfter({}), 30);
        QCOMPARE(numbersAfter(logs, all.frames[14].end, 2 * Day), range(15, 30));
        QCOMPARE(numbersAfter(logs, all.frames[14].start, 2 * Day), range(14, 30));
        const CaptureLogFrames::Read few = logs.read(all.frames[8].end, 3);
        QCOMPARE(few.frames.size(), std::size_t(3));
        QCOMPARE(few.next, all.frames[11].end);
        // The newest log named: reading stops at its end instead of looking for later ones.
        QCOMPARE(logs.read(all.frames[8].end, 100, all.frames[8].end.file).frames.size(), std::size_t(1));
        QCOMPARE(logs.firstAtOrAfter(ForwardFrames::receivedMs(12) + 2 * Day - 5), all.frames[12].start);
    }

    // Damage in a log: a flipped byte in a frame's content, a timestamp made unreadable, a byte turned
    // into FEND, and an entry cut at the end while it is written. Each costs its own frame at most.
    void damageCostsTheDamagedFrameAlone()
    {
        QTemporaryDir dir;
        for (qint64 i = 0; i < 20; ++i)
            QVERIFY(ForwardFrames::log(dir.path(), i, ForwardFrames::receivedMs(i)));
        const CaptureLogFrames logs(dir.path());
        const std::vector<LogFrame> frames = logs.read({}, 100).frames;
        const QString path = dir.filePath(frames[0].start.file);
        QByteArray bytes = readAll(path);
        bytes[frames[3].end.offset - 40] = char(bytes[frames[3].end.offset - 40] ^ 0x10); // content
        bytes[frames[7].start.offset + 5] = 'x'; // timestamp
        bytes[frames[12].end.offset - 60] = char(0xC0); // FEND inside the frame
        bytes
            += captureLogEntry(ForwardFrames::receivedMs(20), QByteArray(1, '\0') + ForwardFrames::frame(20)).left(80);
        writeAll(path, bytes);

        QList<qint64> expected = range(0, 20);
        expected.removeOne(7);
        expected.removeOne(12);
        QCOMPARE(numbersAfter(logs, {}), expected);
        // Read in blocks of a few entries, whose ends fall inside entries, damaged ones among them.
        const CaptureLogFrames inBlocks(dir.path(), 500);
        QCOMPARE(numbersAfter(inBlocks, {}), expected);
        // The torn entry is left until it is whole: the next append closes it and goes on.
        QVERIFY(ForwardFrames::log(dir.path(), 21, ForwardFrames::receivedMs(21)));
        expected << 21;
        QCOMPARE(numbersAfter(logs, {}), expected);
        QCOMPARE(numbersAfter(inBlocks, {}), expected);
    }

    // A log planted as a symbolic link is not read through.
    void plantedLogIsNotRead()
    {
        QTemporaryDir dir;
        QTemporaryDir elsewhere;
        for (qint64 i = 0; i < 3; ++i)
            QVERIFY(ForwardFrames::log(elsewhere.path(), i, ForwardFrames::receivedMs(i)));
        const QString name = CaptureLogFrames::fileFor(ForwardFrames::receivedMs(0));
        QVERIFY(QFile::link(elsewhere.filePath(name), dir.filePath(name)));
        QCOMPARE(CaptureLogFrames(dir.path()).countAfter({}), 0);
    }

    // Only the last bytes within the limit: the position lands on an entry's start.
    void latestWithinALimit()
    {
        QTemporaryDir dir;
        for (qint64 i = 0; i < 100; ++i)
            QVERIFY(ForwardFrames::log(dir.path(), i, ForwardFrames::receivedMs(i)));
        const CaptureLogFrames logs(dir.path());
        const qint64 entry = logs.bytesAfter({}) / 100;
        const LogPosition within = logs.latestWithin({}, 10 * entry + entry / 2);
        QCOMPARE(numbersAfter(logs, within), range(90, 100));
        QCOMPARE(logs.latestWithin({}, 1 << 30), LogPosition {});
    }

    void cursorEncoding()
    {
        ForwardCursor cursor { LogPosition { QStringLiteral("2026-12-13_korvex7.kss"), 4711 }, 1781258400000, {} };
        cursor.ranks.next(1781258400120, "KORVX7 -> CQ");
        cursor.ranks.next(1781258400120, "KORVX7 -> CQ");
        cursor.ranks.next(1781258400120, "OTHER");
        const QByteArray text = CursorFiles::encode(cursor, 17);
        const auto decoded = CursorFiles::decode(text);
        QVERIFY(decoded);
        QCOMPARE(decoded->first, cursor);
        QCOMPARE(decoded->second, quint64(17));
        for (qsizetype at : { qsizetype(20), text.indexOf("4711"), text.size() - 3 }) {
            QByteArray damaged = text;
            damaged[at] = char(damaged[at] ^ 0x01);
            QVERIFY2(!CursorFiles::decode(damaged), qPrintable(QString::number(at)));
        }
        QVERIFY(!CursorFiles::decode(text.left(text.size() / 2)));
    }

    // Saves go to the two copies in turn; a damaged newest copy falls back to the other (one save
    // behind), both damaged say so, links planted under their names are replaced, not written through.
    void cursorCopies()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("forwarding"));
        const auto at = [](qint64 offset) { return ForwardCursor { LogPosition { {}, offset }, 0, {} }; };
        {
            CursorFiles files(folder, QStringLiteral("sids"));
            const CursorFiles::Load first = files.load();
            QVERIFY(first.ok());
            QVERIFY(!first.cursor && !first.unreadable);
            for (qint64 offset : { 100, 200, 300 })
                QCOMPARE(files.save(at(offset)), QString());
        }
        {
            CursorFiles files(folder, QStringLiteral("sids"));
            QCOMPARE(files.load().cursor, at(300));
        }
        // The copy written last (the third save went to copy 2, the second to copy 1).
        QByteArray newest = readAll(folder + QStringLiteral("/sids.2"));
        newest[30] = char(newest[30] ^ 0x20);
        writeAll(folder + QStringLiteral("/sids.2"), newest);
        {
            CursorFiles files(folder, QStringLiteral("sids"));
            QCOMPARE(files.load().cursor, at(200));
        }
        writeAll(folder + QStringLiteral("/sids.1"), "korvex7 cursor 1\ngarbage\n");
        {
            CursorFiles files(folder, QStringLiteral("sids"));
            const CursorFiles::Load load = files.load();
            QVERIFY(load.ok());
            QVERIFY(!load.cursor);
            QVERIFY(load.unreadable);
        }

        const QString precious = dir.filePath(QStringLiteral("precious"));
        writeAll(precious, "keep me as I am\n");
        for (const char *copy : { "/influx.1", "/influx.2" })
            QVERIFY(QFile::link(precious, folder + QLatin1String(copy)));
        {
            CursorFiles files(folder, QStringLiteral("influx"));
            const CursorFiles::Load load = files.load();
            QVERIFY(load.ok() && !load.cursor);
            QCOMPARE(files.save(at(1)), QString());
            QCOMPARE(files.save(at(2)), QString());
        }
        QCOMPARE(readAll(precious), QByteArray("keep me as I am\n"));
        CursorFiles files(folder, QStringLiteral("influx"));
        QCOMPARE(files.load().cursor, at(2));

        // A folder planted as a link is refused.
        QTemporaryDir other;
        QVERIFY(QFile::link(other.path(), dir.filePath(QStringLiteral("linked"))));
        CursorFiles linked(dir.filePath(QStringLiteral("linked")), QStringLiteral("sids"));
        QVERIFY(!linked.load().ok());
    }
};

QTEST_GUILESS_MAIN(TestLogCursor)
#include "tst_logcursor.moc"
