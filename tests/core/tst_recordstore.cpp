// Record store: slot 0, reused slots, reception times, chunk boundaries, clear and generation.

#include "core/recordstore.h"

#include <QTest>

namespace {

/** Fills a freshly taken slot with numbers derived from its index. */
void fill(RecordStore &store, int index, int seed)
{
    PackedRecord &r = store.writableSlot(index);
    for (int ch = 0; ch < ChannelCount; ++ch)
        r.values[ch] = seed * 100.0 + ch;
    r.missionClock = seed * 7.0;
    r.sequence = seed % 256;
    r.opMode = static_cast<std::uint8_t>(seed * 3);
    r.sourceLength = 2;
    r.source[0] = 'S';
    r.source[1] = static_cast<char>('a' + seed % 26);
    r.destinationLength = 1;
    r.destination[0] = 'D';
}

void verifyZeroed(const TelemetryRecord &r)
{
    QCOMPARE(r.missionClock, 0.0);
    QCOMPARE(r.sequence, 0.0);
    QCOMPARE(int(r.opMode), 0);
    QVERIFY(r.receivedAt.isEmpty());
    for (double v : r.values)
        QCOMPARE(v, 0.0);
}

} // namespace

class TestRecordStore : public QObject
{
    Q_OBJECT

private slots:
    void emptyAtStart();
    void slotZeroAndIndicesOutsideReadAsZeroed();
    void takenSlotIsZeroedAfterClear();
    void clearAfter200ThenLoad50();
    void receivedAtRoundTrip_data();
    void receivedAtRoundTrip();
    void repeatedAndAlternatingReceptionTimes();
    void manyRecordsAcrossChunks();
    void clearKeepsCurrentTimestampAndAdvancesGeneration();
};

void TestRecordStore::emptyAtStart()
{
    RecordStore store;
    QCOMPARE(store.recordCount(), 0);
    QVERIFY(store.currentTimestamp().isEmpty());
    verifyZeroed(store.recordAt(0));
    verifyZeroed(store.recordAt(1));
}

void TestRecordStore::slotZeroAndIndicesOutsideReadAsZeroed()
{
    RecordStore store;
    for (int i = 1; i <= 3; ++i) {
        QCOMPARE(store.appendSlot(), i);
        fill(store, i, i);
        store.setReceivedAt(i, QStringLiteral("t%1").arg(i));
    }
    for (int index : { 0, -1, 4, 1000000 }) {
        verifyZeroed(store.recordAt(index));
        QVERIFY(store.recordAt(index).pathText.isEmpty());
        QCOMPARE(store.value(index, 5), 0.0);
        QCOMPARE(store.missionClock(index), 0.0);
        QVERIFY(store.receivedAt(index).isEmpty());
        QVERIFY(store.pathText(index).isEmpty());
    }
    QCOMPARE(store.value(1, -1), 0.0);
    QCOMPARE(store.value(1, ChannelCount), 0.0);

    const TelemetryRecord r = store.recordAt(2);
    QCOMPARE(r.values[77], 277.0);
    QCOMPARE(r.missionClock, 14.0);
    QCOMPARE(int(r.opMode), 6);
    QCOMPARE(r.pathText, QStringLiteral("Sc -> D"));
    QCOMPARE(r.receivedAt, QStringLiteral("t2"));
}

// A value the decoder does not write (a battery temperature below raw 240) must read 0, not the
// value of the record that held the slot before the store was emptied.
void TestRecordStore::takenSlotIsZeroedAfterClear()
{
    RecordStore store;
    store.appendSlot();
    fill(store, 1, 9);
    store.setReceivedAt(1, QStringLiteral("old"));
    store.clear();
    QCOMPARE(store.appendSlot(), 1);
    const TelemetryRecord r = store.recordAt(1);
    verifyZeroed(r);
    QCOMPARE(r.pathText, QStringLiteral(" -> "));
}

void TestRecordStore::clearAfter200ThenLoad50()
{
    RecordStore store;
    for (int i = 1; i <= 200; ++i)
        fill(store, store.appendSlot(), i);
    store.clear();
    for (int i = 1; i <= 50; ++i)
        fill(store, store.appendSlot(), 1000 + i);
    QCOMPARE(store.recordCount(), 50);
    QCOMPARE(store.value(50, 0), 105000.0);
    QCOMPARE(store.value(51, 0), 0.0);
    verifyZeroed(store.recordAt(200));
}

void TestRecordStore::receivedAtRoundTrip_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("live form") << QStringLiteral("2024-06-01 12:34:56.789 UTC");
    QTest::newRow("empty") << QString();
    QTest::newRow("German month") << QStringLiteral("1. März 2024 12:34:56.789 UTC");
    QTest::newRow("Cyrillic and CJK") << QStringLiteral("01.06.2024 г. 12:34 — 午後 UTC");
    QTest::newRow("outside the BMP") << QStringLiteral("2024 \U0001F4E1 UTC");
    QTest::newRow("Latin-1 controls") << QString::fromLatin1("\x01\x7F\xA0\xFF");
}

void TestRecordStore::receivedAtRoundTrip()
{
    QFETCH(QString, text);
    RecordStore store;
    store.appendSlot();
    store.setReceivedAt(1, QStringLiteral("before"));
    store.appendSlot();
    store.setReceivedAt(2, text);
    store.appendSlot();
    store.setReceivedAt(3, QStringLiteral("after"));
    QCOMPARE(store.receivedAt(1), QStringLiteral("before"));
    QCOMPARE(store.receivedAt(2), text);
    QCOMPARE(store.recordAt(2).receivedAt, text);
    QCOMPARE(store.receivedAt(3), QStringLiteral("after"));
}

void TestRecordStore::repeatedAndAlternatingReceptionTimes()
{
    const QStringList texts = { "A", "A", "B", "A", "", "A", "B", "B" };
    RecordStore store;
    for (const QString &text : texts)
        store.setReceivedAt(store.appendSlot(), text);
    for (int i = 0; i < texts.size(); ++i)
        QCOMPARE(store.receivedAt(i + 1), texts[i]);

    // The same texts after emptying the store must not refer to the old ones.
    store.clear();
    store.setReceivedAt(store.appendSlot(), QStringLiteral("B"));
    store.setReceivedAt(store.appendSlot(), QStringLiteral("C"));
    QCOMPARE(store.receivedAt(1), QStringLiteral("B"));
    QCOMPARE(store.receivedAt(2), QStringLiteral("C"));
}

void TestRecordStore::manyRecordsAcrossChunks()
{
    constexpr int Count = 3 * 4096 + 5;
    RecordStore store;
    for (int i = 1; i <= Count; ++i) {
        QCOMPARE(store.appendSlot(), i);
        fill(store, i, i);
        store.setReceivedAt(i, QString::number(i));
    }
    QCOMPARE(store.recordCount(), Count);
    for (int i = 1; i <= Count; ++i) {
        if (store.value(i, 3) != i * 100.0 + 3 || store.receivedAt(i) != QString::number(i)
            || store.sequence(i) != i % 256)
            QFAIL(qPrintable(QStringLiteral("record %1 does not hold its own data").arg(i)));
    }
    QCOMPARE(store.packed(4096).missionClock, 4096 * 7.0);
    QCOMPARE(store.recordAt(4097).values[77], 409777.0);
    QVERIFY(store.memoryUsage() >= std::size_t(Count) * sizeof(PackedRecord));
}

void TestRecordStore::clearKeepsCurrentTimestampAndAdvancesGeneration()
{
    RecordStore store;
    const quint64 start = store.generation();
    store.setCurrentTimestamp(QStringLiteral("2024-01-01 00:00:00.000 UTC"));
    store.appendSlot();
    QCOMPARE(store.generation(), start);
    store.clear();
    QCOMPARE(store.recordCount(), 0);
    QCOMPARE(store.currentTimestamp(), QStringLiteral("2024-01-01 00:00:00.000 UTC"));
    QVERIFY(store.generation() != start);
    const quint64 afterFirst = store.generation();
    store.clear();
    QVERIFY(store.generation() != afterFirst);
}

QTEST_APPLESS_MAIN(TestRecordStore)
#include "tst_recordstore.moc"
