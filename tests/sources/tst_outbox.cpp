// The outbox on disk: entries come back in order after a reopen, removal is durable, a torn or damaged
// last entry is cut off, the limit drops the oldest with a message, delivered segments are deleted.

#include "sources/outbox.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

QByteArray frameOf(int i)
{
    return QByteArray(125, char(i & 0xFF)) + QByteArray::number(i);
}

/** Appends entries first..last-1 (frame frameOf(i), received at 1000 * i). */
void fill(Outbox &outbox, int first, int last)
{
    for (int i = first; i < last; ++i)
        QVERIFY2(outbox.append(qint64(i) * 1000, frameOf(i)), qPrintable(outbox.errorString()));
}

/** The frame numbers of what take() hands out. */
QList<int> numbersOf(const std::vector<OutboxEntry> &entries)
{
    QList<int> numbers;
    for (const OutboxEntry &entry : entries) {
        const int i = int(entry.receivedMs / 1000);
        numbers.append(entry.bytes == frameOf(i) ? i : -1);
    }
    return numbers;
}

QList<int> range(int first, int last)
{
    QList<int> numbers;
    for (int i = first; i < last; ++i)
        numbers.append(i);
    return numbers;
}

QString lastSegment(const QString &folder)
{
    const QStringList names = QDir(folder).entryList({ QStringLiteral("*.seg") }, QDir::Files, QDir::Name);
    return names.isEmpty() ? QString() : folder + QLatin1Char('/') + names.last();
}

} // namespace

class TestOutbox : public QObject
{
    Q_OBJECT

private slots:
    void crc32MatchesTheStandard()
    {
        QCOMPARE(crc32Of("123456789"), 0xCBF43926u);
        QCOMPARE(crc32Of(""), 0u);
    }

    // What is removed stays removed after a reopen; what was only handed out comes again.
    void removalIsDurableAndTakeResumesAtTheHead()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("box"));
        {
            Outbox outbox(folder);
            QVERIFY(outbox.open());
            fill(outbox, 0, 100);
            QCOMPARE(numbersOf(outbox.take(10)), range(0, 10));
            QCOMPARE(numbersOf(outbox.take(5)), range(10, 15));
            QVERIFY(outbox.removeThrough(11));
            QCOMPARE(outbox.count(), 88);
            QVERIFY(outbox.removeThrough(3)); // already gone: nothing happens
            QCOMPARE(outbox.count(), 88);
            outbox.rewind();
            QCOMPARE(numbersOf(outbox.take(3)), range(12, 15));
        }
        Outbox again(folder);
        QVERIFY(again.open());
        QCOMPARE(again.count(), 88);
        QCOMPARE(numbersOf(again.take(1000)), range(12, 100));
        fill(again, 100, 105);
        QCOMPARE(numbersOf(again.take(1000)), range(100, 105));
        QCOMPARE(again.count(), 93);
    }

    // A kill in the middle of an append leaves part of the last entry; reopening cuts exactly it off
    // and appends after the last whole entry.
    void tornLastEntryIsCutOff_data()
    {
        QTest::addColumn<int>("cut"); // bytes of the last entry left (negative: bytes flipped instead)
        QTest::newRow("header only in part") << 5;
        QTest::newRow("header whole, no payload") << 12;
        QTest::newRow("payload in part") << 80;
        QTest::newRow("one byte missing") << 20 + 126 - 1; // frameOf(9) is 126 bytes
        QTest::newRow("payload byte flipped") << -60;
        QTest::newRow("length field flipped") << -6;
    }
    void tornLastEntryIsCutOff()
    {
        QFETCH(int, cut);
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("box"));
        {
            Outbox outbox(folder);
            QVERIFY(outbox.open());
            fill(outbox, 0, 10);
        }
        const QString path = lastSegment(folder);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        const qint64 entryBytes = Outbox::EntryOverhead + frameOf(9).size();
        const qint64 lastStart = file.size() - entryBytes;
        if (cut >= 0) {
            QVERIFY(file.resize(lastStart + cut));
        } else {
            QVERIFY(file.seek(lastStart - cut));
            char byte = 0;
            QVERIFY(file.getChar(&byte));
            QVERIFY(file.seek(lastStart - cut));
            QVERIFY(file.putChar(char(byte ^ 0x5A)));
        }
        file.close();

        QStringList messages;
        Outbox outbox(folder);
        outbox.setMessageHandler([&messages](const QString &text) { messages.append(text); });
        QVERIFY(outbox.open());
        QCOMPARE(outbox.count(), 9);
        QCOMPARE(QFileInfo(path).size(), lastStart);
        QCOMPARE(messages.size(), 1);
        QVERIFY2(messages.first().contains(QLatin1String("torn")), qPrintable(messages.first()));
        fill(outbox, 10, 12);
        QCOMPARE(numbersOf(outbox.take(100)), range(0, 9) << 10 << 11);
    }

    // A damaged head record cannot say what was delivered: everything still on disk comes again.
    void damagedHeadSendsTheOldestAgain()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("box"));
        {
            Outbox outbox(folder);
            QVERIFY(outbox.open());
            fill(outbox, 0, 20);
            outbox.take(5);
            QVERIFY(outbox.removeThrough(4));
        }
        QFile head(folder + QStringLiteral("/head"));
        QVERIFY(head.open(QIODevice::ReadWrite));
        QVERIFY(head.seek(3));
        QVERIFY(head.putChar('\x77'));
        head.close();
        QStringList messages;
        Outbox outbox(folder);
        outbox.setMessageHandler([&messages](const QString &text) { messages.append(text); });
        QVERIFY(outbox.open());
        QCOMPARE(numbersOf(outbox.take(100)), range(0, 20));
        QCOMPARE(messages.size(), 1);
    }

    // Past the limit the oldest whole segments go, and the message names how many entries.
    void limitDropsTheOldestAndSaysHowMany()
    {
        QTemporaryDir dir;
        constexpr qint64 Limit = 64 * 1024;
        QStringList messages;
        Outbox outbox(dir.filePath(QStringLiteral("box")), Limit);
        outbox.setMessageHandler([&messages](const QString &text) { messages.append(text); });
        QVERIFY(outbox.open());
        fill(outbox, 0, 2000);
        QVERIFY(outbox.waitingBytes() <= Limit);
        QVERIFY(outbox.diskBytes() <= Limit + 4096 + 200);
        QVERIFY(!messages.isEmpty());
        QCOMPARE(outbox.dropped() + outbox.count(), 2000);
        qint64 told = 0;
        for (const QString &text : messages) {
            QVERIFY2(text.contains(QLatin1String("dropped the")), qPrintable(text));
            told += text.section(QLatin1String("dropped the "), 1)
                        .section(QLatin1Char(' '), 0, 0)
                        .remove(QLatin1Char(','))
                        .toLongLong();
        }
        QCOMPARE(told, outbox.dropped());
        // What is left is the newest, in order.
        QCOMPARE(numbersOf(outbox.take(5000)), range(int(outbox.dropped()), 2000));
    }

    // Entries handed out and then dropped at the limit: their removal is ignored, the rest goes on.
    void dropWhileHandedOut()
    {
        QTemporaryDir dir;
        Outbox outbox(dir.filePath(QStringLiteral("box")), 16 * 1024);
        QVERIFY(outbox.open());
        fill(outbox, 0, 50);
        const std::vector<OutboxEntry> handed = outbox.take(10);
        fill(outbox, 50, 400);
        QVERIFY(outbox.dropped() > 10);
        QVERIFY(outbox.removeThrough(handed.back().id));
        const qint64 left = outbox.count();
        QCOMPARE(numbersOf(outbox.take(1000)), range(400 - int(left), 400));
    }

    // Delivered segments are deleted: a long run of append-and-deliver keeps the disk use small.
    void deliveredSegmentsAreDeleted()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("box"));
        constexpr qint64 Limit = 160 * 1024; // segments of 10 KiB
        Outbox outbox(folder, Limit);
        QVERIFY(outbox.open());
        for (int round = 0; round < 200; ++round) {
            fill(outbox, round * 50, round * 50 + 50);
            const std::vector<OutboxEntry> entries = outbox.take(50);
            QCOMPARE(entries.size(), std::size_t(50));
            QVERIFY(outbox.removeThrough(entries.back().id));
        }
        QCOMPARE(outbox.count(), 0);
        QCOMPARE(outbox.dropped(), 0);
        QVERIFY2(outbox.diskBytes() <= Limit / 16 + 200, qPrintable(QString::number(outbox.diskBytes())));
        QVERIFY(QDir(folder).entryList({ QStringLiteral("*.seg") }).size() <= 1);
        Outbox again(folder, Limit);
        QVERIFY(again.open());
        QCOMPARE(again.count(), 0);
        // The last entry is known after a restart, delivered or not.
        QVERIFY(again.lastBeforeOpen().has_value());
        QCOMPARE(again.lastBeforeOpen()->bytes, frameOf(9999));
        QCOMPARE(again.lastBeforeOpen()->receivedMs, qint64(9999) * 1000);
    }

    // A rank kept with an entry comes back with it, beside its time, however often it is read.
    void ranksComeBackWithTheirEntries()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("box"));
        struct Kept {
            qint64 ms;
            quint32 rank;
            qint64 msRead;
            quint32 rankRead;
        };
        const std::vector<Kept> kept { { 0, 0, 0, 0 }, { 1'781'258'400'123, 1, 1'781'258'400'123, 1 },
            { 1'781'258'400'123, 7, 1'781'258'400'123, 7 },
            { (qint64(1) << 48) - 1, Outbox::MaxRank, (qint64(1) << 48) - 1, Outbox::MaxRank },
            { 42, Outbox::MaxRank + 5, 42, Outbox::MaxRank }, // kept as the largest
            { -7, 3, -7, 0 } }; // a time before 1970 has no room for one
        {
            Outbox outbox(folder);
            QVERIFY(outbox.open());
            QVERIFY(!outbox.lastBeforeOpen().has_value());
            for (std::size_t i = 0; i < kept.size(); ++i)
                QVERIFY(outbox.append(kept[i].ms, frameOf(int(i)), kept[i].rank));
            // No room for a time past the year 10889: refused, not read back as another.
            QVERIFY(!outbox.append(qint64(1) << 48, frameOf(99)));
            QCOMPARE(outbox.count(), qint64(kept.size()));
        }
        Outbox outbox(folder);
        QVERIFY(outbox.open());
        const std::vector<OutboxEntry> entries = outbox.take(100);
        QCOMPARE(entries.size(), kept.size());
        for (std::size_t i = 0; i < kept.size(); ++i) {
            QCOMPARE(entries[i].receivedMs, kept[i].msRead);
            QCOMPARE(entries[i].rank, kept[i].rankRead);
            QCOMPARE(entries[i].bytes, frameOf(int(i)));
        }
        QCOMPARE(outbox.lastBeforeOpen()->bytes, frameOf(int(kept.size()) - 1));
        QCOMPARE(outbox.lastBeforeOpen()->rank, 0u);
    }

    void badFolderAndOversizedFrame()
    {
        QTemporaryDir dir;
        QFile blocker(dir.filePath(QStringLiteral("file")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        Outbox blocked(blocker.fileName() + QStringLiteral("/box"));
        QVERIFY(!blocked.open());
        QVERIFY(blocked.errorString().contains(QLatin1String("outbox folder")));

        Outbox small(dir.filePath(QStringLiteral("box")), 4096);
        QVERIFY(small.open());
        QVERIFY(!small.append(1, QByteArray(5000, 'x')));
        QVERIFY(!small.errorString().isEmpty());
        QCOMPARE(small.count(), 0);
    }
};

QTEST_APPLESS_MAIN(TestOutbox)
#include "tst_outbox.moc"
