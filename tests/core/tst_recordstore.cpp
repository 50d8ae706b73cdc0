// Record store: slot 0, reused slots, reception times, chunk boundaries, clear and generation.

#include "core/recordstore.h"
#include "tests/core/referencedecoder.h"
#include "tests/support/channelframes.h"
#include "tests/support/recordreads.h"

#include <QTest>

#include <algorithm>
#include <bit>
#include <cstring>
#include <numeric>
#include <random>
#include <vector>

namespace {

/** Raw value of channel ch in the record made from seed: 240..4095 for words, so every one calibrates. */
std::uint32_t rawFor(int seed, int ch)
{
    return 240 + static_cast<std::uint32_t>(seed * 61 + ch * 7) % 3856;
}

/**
 * Decodes a frame of numbers derived from seed: every channel field, sequence, operating mode,
 * mission clock seed * 7 and the callsigns "Sa".."Sz" -> "D".
 */
int fill(Telemetry &t, int seed, const FrameTime &receivedAt = {})
{
    QByteArray frame = ChannelFrames::frame(static_cast<std::uint32_t>(seed) * 7);
    for (int ch = 0; ch < ChannelCount; ++ch)
        ChannelFrames::setRaw(frame, ch, rawFor(seed, ch));
    ChannelFrames::setField(frame, 193, 8, static_cast<std::uint32_t>(seed % 256));
    ChannelFrames::setField(frame, 241, 8, static_cast<std::uint32_t>(seed * 3) & 0xFF);
    const QByteArray destination = "D     ";
    const QByteArray source = QByteArray("S") + char('a' + seed % 26) + "    ";
    for (int i = 0; i < 6; ++i) {
        frame[i] = static_cast<char>(destination[i] << 1);
        frame[7 + i] = static_cast<char>(source[i] << 1);
    }
    decodeFrame(t, frame, receivedAt);
    return t.store.recordCount();
}

void verifyZeroed(const RecordReads &r)
{
    QCOMPARE(r.missionClock, 0.0);
    QCOMPARE(r.sequence, 0.0);
    QCOMPARE(int(r.opMode), 0);
    QVERIFY(r.receivedAt.isEmpty());
    QCOMPARE(r.receivedMs, NoReceptionTime);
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
    void memoryPerRecord();
    void channelValuesMatchSingleReads_data();
    void channelValuesMatchSingleReads();
    void channelRawGivesTheValues_data();
    void channelRawGivesTheValues();
    void clearAdvancesGeneration();
    void resetDropsEverything();
    void stationsByRecord();
    void sameAsTheOldPath_data();
    void sameAsTheOldPath();
    void preparedAheadSameAsOnDemand();
};

void TestRecordStore::emptyAtStart()
{
    RecordStore store;
    QCOMPARE(store.recordCount(), 0);
    verifyZeroed(recordReads(store, 0));
    verifyZeroed(recordReads(store, 1));
}

void TestRecordStore::slotZeroAndIndicesOutsideReadAsZeroed()
{
    Telemetry t;
    RecordStore &store = t.store;
    for (int i = 1; i <= 3; ++i)
        QCOMPARE(fill(t, i, QStringLiteral("t%1").arg(i)), i);
    // The zeroed record reads 0 everywhere: not the calibration of raw 0, not the constants.
    for (int index : { 0, -1, 4, 1000000 }) {
        verifyZeroed(recordReads(store, index));
        for (double v : store.values(index))
            QCOMPARE(v, 0.0);
        for (int ch : { 0, 4, 5, 6, 9, 15, 21, 45 })
            QCOMPARE(store.value(index, ch), 0.0);
        QCOMPARE(store.missionClock(index), 0.0);
        QCOMPARE(store.sequence(index), 0.0);
        QVERIFY(store.receivedAt(index).isEmpty());
        QVERIFY(store.pathText(index).isEmpty());
    }
    QCOMPARE(store.value(1, -1), 0.0);
    QCOMPARE(store.value(1, ChannelCount), 0.0);

    const RecordReads r = recordReads(store, 2);
    QCOMPARE(r.values[3], double(rawFor(2, 3)));
    QCOMPARE(r.values[7], 5.0);
    QCOMPARE(r.values[77], double(rawFor(2, 77) & 1));
    QCOMPARE(r.values[60], double(rawFor(2, 60) & 3));
    QCOMPARE(r.missionClock, 14.0);
    QCOMPARE(r.sequence, 2.0);
    QCOMPARE(int(r.opMode), 6);
    QCOMPARE(r.pathText, QStringLiteral("Sc     -> D     "));
    QCOMPARE(r.receivedAt, QStringLiteral("t2"));
}

// A slot taken again after clear() holds nothing of the record that had it before: a value the
// decoder does not write (a battery temperature below raw 240) reads 0, the header and texts are empty.
void TestRecordStore::takenSlotIsZeroedAfterClear()
{
    Telemetry t;
    RecordStore &store = t.store;
    fill(t, 9, QStringLiteral("old"));
    QVERIFY(store.value(1, 0) != 0);
    store.clear();
    QCOMPARE(store.append({}, {}), 1);
    const RecordReads r = recordReads(store, 1);
    QCOMPARE(r.missionClock, 0.0);
    QCOMPARE(r.sequence, 0.0);
    QCOMPARE(int(r.opMode), 0);
    QVERIFY(r.receivedAt.isEmpty());
    QCOMPARE(r.pathText, QStringLiteral(" -> "));
    // Every field reads raw 0.
    QCOMPARE(r.values[0], 0.0);
    QCOMPARE(r.values[3], 0.0);
    QCOMPARE(r.values[77], 0.0);
    QCOMPARE(r.values[4], FrameLayout::batteryVoltage(0));
    QCOMPARE(r.values[15], FrameLayout::tempCurve(0));
}

void TestRecordStore::clearAfter200ThenLoad50()
{
    Telemetry t;
    RecordStore &store = t.store;
    for (int i = 1; i <= 200; ++i)
        fill(t, i);
    store.clear();
    for (int i = 1; i <= 50; ++i)
        fill(t, 1000 + i);
    QCOMPARE(store.recordCount(), 50);
    QCOMPARE(store.value(50, 3), double(rawFor(1050, 3)));
    QCOMPARE(store.value(51, 3), 0.0);
    verifyZeroed(recordReads(store, 200));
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
    store.append({}, QStringLiteral("before"));
    store.append({}, text);
    store.append({}, QStringLiteral("after"));
    QCOMPARE(store.receivedAt(1), QStringLiteral("before"));
    QCOMPARE(store.receivedAt(2), text);
    QCOMPARE(store.receivedAt(3), QStringLiteral("after"));
}

void TestRecordStore::repeatedAndAlternatingReceptionTimes()
{
    const QStringList texts = { "A", "A", "B", "A", "", "A", "B", "B" };
    RecordStore store;
    for (const QString &text : texts)
        store.append({}, text);
    for (int i = 0; i < texts.size(); ++i)
        QCOMPARE(store.receivedAt(i + 1), texts[i]);

    // The same texts after emptying the store must not refer to the old ones.
    store.clear();
    store.append({}, QStringLiteral("B"));
    store.append({}, QStringLiteral("C"));
    QCOMPARE(store.receivedAt(1), QStringLiteral("B"));
    QCOMPARE(store.receivedAt(2), QStringLiteral("C"));
}

void TestRecordStore::manyRecordsAcrossChunks()
{
    constexpr int Count = 3 * 4096 + 5;
    Telemetry t;
    RecordStore &store = t.store;
    for (int i = 1; i <= Count; ++i)
        QCOMPARE(fill(t, i, QString::number(i)), i);
    QCOMPARE(store.recordCount(), Count);
    for (int i = 1; i <= Count; ++i) {
        if (store.value(i, 3) != rawFor(i, 3) || store.receivedAt(i) != QString::number(i)
            || store.sequence(i) != i % 256)
            QFAIL(qPrintable(QStringLiteral("record %1 does not hold its own data").arg(i)));
    }
    QCOMPARE(store.missionClock(4096), 4096 * 7.0);
    QCOMPARE(recordReads(store, 4097).values[77], double(rawFor(4097, 77) & 1));
    QCOMPARE(recordReads(store, 4097).values[30], double(rawFor(4097, 30)));
}

// A live pass's worth of records, each with its own 27-character reception time, costs no more
// than the store's design allows: the 128-byte slot, a 4-byte stamp reference and an 8-byte time,
// then the stamp's text and its 8-byte end, which may sit in a buffer grown to twice its need.
void TestRecordStore::memoryPerRecord()
{
    constexpr int Count = 100000;
    constexpr std::size_t MaxBytesPerRecord = 128 + 4 + 8 + 2 * (27 + 8);
    Telemetry t;
    RecordStore &store = t.store;
    const QByteArray frame = ChannelFrames::frame(7);
    for (int i = 1; i <= Count; ++i)
        store.append(frame, QStringLiteral("2020-09-09 %1 UTC").arg(i, 12, 10, QLatin1Char('0')));
    QCOMPARE(store.recordCount(), Count);
    QCOMPARE(store.receivedAt(Count), QStringLiteral("2020-09-09 000000100000 UTC"));
    const std::size_t perRecord = store.memoryUsage() / Count;
    QVERIFY2(perRecord <= MaxBytesPerRecord, qPrintable(QString::number(perRecord)));
}

// The column read of every channel, over rows crossing chunk boundaries and beyond both ends,
// gives what the single reads give: the zeroed record's 0 outside 1..recordCount.
void TestRecordStore::channelValuesMatchSingleReads_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::newRow("whole store and beyond") << -2 << 2 * 4096 + 12;
    QTest::newRow("across one boundary") << 4090 << 4100;
    QTest::newRow("one row") << 4096 << 4096;
    QTest::newRow("only outside") << 2 * 4096 + 11 << 2 * 4096 + 20;
    QTest::newRow("empty range") << 5 << 4;
}

void TestRecordStore::channelValuesMatchSingleReads()
{
    QFETCH(int, from);
    QFETCH(int, to);
    constexpr int Count = 2 * 4096 + 10;
    Telemetry t;
    for (int i = 1; i <= Count; ++i)
        fill(t, i);
    const RecordStore &store = t.store;
    const int rows = std::max(0, to - from + 1);
    for (int ch = 0; ch < ChannelCount; ++ch) {
        std::vector<double> column(static_cast<std::size_t>(rows) + 1, -1.0); // one guard value
        store.channelValues(ch, from, to, column.data());
        for (int r = from; r <= to; ++r) {
            const double expected = r >= 1 && r <= Count ? store.values(r)[static_cast<std::size_t>(ch)] : 0.0;
            if (column[static_cast<std::size_t>(r - from)] != expected || store.value(r, ch) != expected)
                QFAIL(qPrintable(QStringLiteral("channel %1, row %2").arg(ch).arg(r)));
        }
        QCOMPARE(column.back(), -1.0);
    }

    // All channels in one pass give the same columns.
    std::vector<int> channels;
    std::vector<std::vector<double>> columns;
    std::vector<double *> outs;
    for (int ch = ChannelCount - 1; ch >= 0; --ch) { // any order
        channels.push_back(ch);
        columns.emplace_back(static_cast<std::size_t>(rows) + 1, -1.0);
    }
    for (auto &column : columns)
        outs.push_back(column.data());
    store.channelValues(channels, from, to, outs);
    for (std::size_t k = 0; k < channels.size(); ++k) {
        std::vector<double> single(static_cast<std::size_t>(rows) + 1, -1.0);
        store.channelValues(channels[k], from, to, single.data());
        QVERIFY2(columns[k] == single, qPrintable(QStringLiteral("channel %1").arg(channels[k])));
    }
}

void TestRecordStore::channelRawGivesTheValues_data()
{
    QTest::addColumn<int>("records");
    QTest::addColumn<int>("channelStep");
    QTest::newRow("around a chunk boundary, every channel") << 4096 + 20 << 1;
    // Long reads are shared by two threads, which meet in the middle of a chunk with short frames.
    QTest::newRow("read by two threads") << 300'001 << 11;
}

// Raw column reads turned into values through the reader's tables give each record's values, for
// whole, short and long frames; rows outside the records read raw 0.
void TestRecordStore::channelRawGivesTheValues()
{
    QFETCH(int, records);
    QFETCH(int, channelStep);
    Telemetry t;
    for (int i = 1; i <= records; ++i) {
        fill(t, i);
        if (i % 7 == 0) {
            // A frame cut somewhere in its fields, or one longer than 125 bytes.
            const QByteArray whole = t.store.frame(t.store.recordCount()).toByteArray();
            const qsizetype length = (i / 7) % 3 == 0 ? 200 : 30 + (i * 13) % 95;
            decodeFrame(t, (whole + QByteArray(100, '\x5A')).left(length), QString());
        }
    }
    const RecordStore &store = t.store;
    const int from = -1;
    const int to = store.recordCount() + 2;
    std::vector<int> channels;
    for (int ch = ChannelCount - 1; ch >= 0; ch -= channelStep) // any order
        channels.push_back(ch);
    const FrameLayout::ColumnReader reader(channels);
    std::vector<std::vector<std::uint16_t>> columns(channels.size(), std::vector<std::uint16_t>(to - from + 2, 0xBEEF));
    std::vector<std::uint16_t *> outs;
    for (auto &column : columns)
        outs.push_back(column.data());
    store.channelRaw(channels, from, to, outs);
    for (std::size_t k = 0; k < channels.size(); ++k) {
        const std::span<const double> table = reader.valueTable(k);
        for (int r = from; r <= to; ++r) {
            const std::uint16_t raw = columns[k][static_cast<std::size_t>(r - from)];
            const bool inside = r >= 1 && r <= store.recordCount();
            if (raw >= table.size() || (inside ? table[raw] != store.value(r, channels[k]) : raw != 0))
                QFAIL(qPrintable(QStringLiteral("channel %1, row %2").arg(channels[k]).arg(r)));
        }
        QCOMPARE(columns[k].back(), std::uint16_t { 0xBEEF });
    }
}

void TestRecordStore::clearAdvancesGeneration()
{
    RecordStore store;
    const quint64 start = store.generation();
    store.append({}, {});
    QCOMPARE(store.generation(), start);
    store.clear();
    QCOMPARE(store.recordCount(), 0);
    QVERIFY(store.generation() != start);
    const quint64 afterFirst = store.generation();
    store.clear();
    QVERIFY(store.generation() != afterFirst);
}

// After reset() nothing of the earlier frames can be read, their memory is given back, and the texts
// the store remembered (the last reception time, whether kept as a time or as a text) do not leak
// into the records appended next.
// A station belongs to its record: set in any order, shared as one number by equal names, cleared by an
// empty name, and not carried over to the records of the next load.
void TestRecordStore::stationsByRecord()
{
    Telemetry t;
    RecordStore &store = t.store;
    for (int i = 1; i <= 4; ++i)
        fill(t, i);
    QVERIFY(store.station(1).isEmpty());
    QCOMPARE(store.stationRef(1), StationColumn::None);

    store.setStation(3, u"DL\\1 Station");
    store.setStation(4, u"Station_22");
    store.setStation(1, u"Station_22"); // before the first record that had one
    for (int index : { 0, -1, 5 }) // outside the records: nothing happens
        store.setStation(index, u"elsewhere");
    QCOMPARE(store.station(1), QStringLiteral("Station_22"));
    QVERIFY(store.station(2).isEmpty());
    QCOMPARE(store.station(3), QStringLiteral("DL\\1 Station"));
    QCOMPARE(store.station(4), QStringLiteral("Station_22"));
    QCOMPARE(store.stationRef(1), store.stationRef(4));
    QVERIFY(store.stationRef(1) != store.stationRef(3));
    QCOMPARE(store.stationName(store.stationRef(3)), QStringLiteral("DL\\1 Station"));
    for (int index : { 0, 5 })
        QVERIFY(store.station(index).isEmpty());
    store.setStation(4, u"");
    QVERIFY(store.station(4).isEmpty());

    store.clear(); // the earlier frames stay for the dump; the new records start without stations
    fill(t, 5);
    fill(t, 6);
    QVERIFY(store.station(1).isEmpty());
    store.setStation(2, u"Station_22");
    QVERIFY(store.station(1).isEmpty());
    QCOMPARE(store.station(2), QStringLiteral("Station_22"));
}

void TestRecordStore::resetDropsEverything()
{
    const RecordStore fresh;
    Telemetry t;
    RecordStore &store = t.store;
    const QString kept = QStringLiteral("timestamp,frame"); // not a time: kept as a text
    for (int i = 1; i <= 5000; ++i) // two chunks of slots
        decodeFrame(t, ChannelFrames::frame(static_cast<std::uint32_t>(i)), i % 2 ? kept : QString());
    decodeFrame(t, QByteArray(300, '\x5A'), kept); // kept whole beside the slots
    frameRoom(t, 1000); // room beyond the slots, left unused
    store.clear();
    decodeFrame(
        t, ChannelFrames::frame(7), FrameTime::at(parseReceptionTime(u"2024-06-01 12:34:56.789"), TimeForm::Full));
    store.setStation(1, u"Station_22");
    const std::size_t beforeLoad = store.memoryUsage();
    store.expectFrames(3 * 4096); // a load on its way: chunks are prepared ahead of it
    QTRY_VERIFY(store.memoryUsage() > beforeLoad);
    const quint64 generation = store.generation();

    t.dump.clear();
    store.reset();
    QCOMPARE(store.recordCount(), 0);
    QCOMPARE(store.frameTotal(), 0);
    for (qint64 id : { 0, 1, 5000, 5001 })
        QVERIFY(store.frameBytes(id).isEmpty());
    QCOMPARE(store.memoryUsage(), fresh.memoryUsage()); // the chunks prepared ahead went too
    QVERIFY(store.generation() != generation);

    // The store fills again from archive number 0, the dump with it.
    const QByteArray frame = ChannelFrames::frame(11);
    decodeFrame(t, frame, kept);
    decodeFrame(t, frame, QStringLiteral("2024-06-01 12:34:56.789 UTC"));
    decodeFrame(t, frame, {});
    QCOMPARE(store.recordCount(), 3);
    QCOMPARE(store.frameId(1), 0);
    QCOMPARE(store.frameTotal(), 3);
    QCOMPARE(store.frame(1), QByteArrayView(frame));
    QCOMPARE(store.receivedAt(1), kept);
    QCOMPARE(store.receivedMs(1), NoReceptionTime);
    QCOMPARE(store.receivedAt(2), QStringLiteral("2024-06-01 12:34:56.789 UTC"));
    QCOMPARE(store.receivedMs(2), parseReceptionTime(u"2024-06-01 12:34:56.789"));
    QVERIFY(store.receivedAt(3).isEmpty());
    QVERIFY(store.station(1).isEmpty());
    QCOMPARE(store.missionClock(1), 11.0);
    QCOMPARE(t.dump.lineCount(), 3);
    QCOMPARE(t.dump.line(0), DumpText::frameLine(frame));
}

// Records read from their frames give, bit for bit, what the old path (a record of decoded values)
// gave: every value by every read, the header, the path, the reception time and the dump line, for
// random frames of every length from 0 to 300 bytes mixed in the store's chunks, and for a run of
// whole frames filling chunks of their own. The frames go in copied by decodeFrame or written in
// place; a load emptied before must leave no trace.
void TestRecordStore::sameAsTheOldPath_data()
{
    QTest::addColumn<bool>("inPlace");
    QTest::newRow("copied") << false;
    QTest::newRow("written in place") << true;
}

void TestRecordStore::sameAsTheOldPath()
{
    QFETCH(bool, inPlace);
    const QStringList stamps = {
        QString(),
        QStringLiteral("2024-06-01 12:34:56.789 UTC"),
        QStringLiteral("2024-02-29 23:59:59.000 UTC"),
        QStringLiteral("1970-01-01 00:00:00.000 UTC"),
        QStringLiteral("9999-12-31 23:59:59.999 UTC"),
        QStringLiteral("2022-07-14 09:31:05"),
        QStringLiteral("2023-02-29 10:00:00.000 UTC"), // no such day
        QStringLiteral("1969-12-31 23:59:59.999 UTC"),
        QStringLiteral("2024-06-01 24:00:00.000 UTC"),
        QStringLiteral("2024-06-01 12:34:56.789"),
        QStringLiteral("2024-06-01 12:34:56 UTC"),
        QStringLiteral("2024-06-01T12:34:56.789 UTC"),
        QStringLiteral("2024-06-01 12:34:56.789 utc"),
        QStringLiteral("14.07.2022 09:31:05,250 UTC"),
        QStringLiteral("timestamp,frame"),
        QStringLiteral("1. März 2024 12:34:56.789 UTC"),
        QStringLiteral("２０２４-06-01 12:34:56.789 UTC"),
    };
    std::mt19937 random(20261213);
    const auto randomFrame = [&random](int length) {
        QByteArray frame(length, Qt::Uninitialized);
        for (char &c : frame)
            c = static_cast<char>(random() & 0xFF);
        return frame;
    };
    QList<QByteArray> frames;
    QStringList texts;
    for (int length = 0; length <= 300; ++length) {
        for (int k = 0; k < 16; ++k)
            frames << randomFrame(length);
    }
    std::shuffle(frames.begin(), frames.end(), random);
    for (int k = 0; k < 2 * 4096 + 100; ++k)
        frames << randomFrame(FrameLayout::FrameLength);
    for (qsizetype i = 0; i < frames.size(); ++i)
        texts << (i % 5 == 4 && i > 0 ? texts.last() : stamps[static_cast<qsizetype>(random() % stamps.size())]);

    Telemetry t;
    constexpr int Earlier = 700;
    for (int i = 0; i < Earlier; ++i)
        decodeFrame(t, frames[frames.size() - 1 - i], stamps[i % stamps.size()]);
    t.store.clear();
    for (qsizetype i = 0; i < frames.size(); ++i) {
        if (inPlace) {
            const std::span<std::uint8_t> room = frameRoom(t, frames[i].size());
            QVERIFY(room.size() >= static_cast<std::size_t>(frames[i].size()));
            if (!frames[i].isEmpty())
                std::memcpy(room.data(), frames[i].constData(), static_cast<std::size_t>(frames[i].size()));
            decodeFrameInPlace(t, frames[i].size(), texts[i]);
        } else {
            decodeFrame(t, frames[i], texts[i]);
        }
    }
    const RecordStore &store = t.store;
    const int count = static_cast<int>(frames.size());
    QCOMPARE(store.recordCount(), count);
    QCOMPARE(t.dump.lineCount(), Earlier + count);

    std::vector<int> channels(ChannelCount);
    std::iota(channels.begin(), channels.end(), 0);
    std::vector<std::vector<double>> columns(ChannelCount, std::vector<double>(static_cast<std::size_t>(count)));
    std::vector<double *> outs;
    for (auto &column : columns)
        outs.push_back(column.data());
    store.channelValues(channels, 1, count, outs);

    const auto same = [](double a, double b) { return std::bit_cast<quint64>(a) == std::bit_cast<quint64>(b); };
    for (int i = 0; i < count; ++i) {
        const int index = i + 1;
        const QByteArray &frame = frames[i];
        const QString where = QStringLiteral("record %1 (%2 bytes)").arg(index).arg(frame.size());
        const std::array<double, 78> expected = ReferenceDecoder::values(frame);
        const std::array<double, ChannelCount> values = store.values(index);
        for (int ch = 0; ch < ChannelCount; ++ch) {
            const auto c = static_cast<std::size_t>(ch);
            if (!same(expected[c], values[c]) || !same(expected[c], store.value(index, ch))
                || !same(expected[c], columns[c][static_cast<std::size_t>(i)]))
                QFAIL(qPrintable(where
                    + QStringLiteral(", channel %1: %2 expected, %3 read")
                          .arg(ch)
                          .arg(expected[c], 0, 'g', 17)
                          .arg(values[c], 0, 'g', 17)));
        }
        const bool header = same(store.missionClock(index), ReferenceDecoder::missionClock(frame))
            && same(store.sequence(index), ReferenceDecoder::sequence(frame))
            && int(store.opMode(index)) == ReferenceDecoder::opMode(frame)
            && store.pathText(index) == ReferenceDecoder::pathText(frame);
        if (!header)
            QFAIL(qPrintable(where + QStringLiteral(": header or path differs")));
        if (store.receivedAt(index) != texts[i] || store.receivedMs(index) != parseReceptionTime(texts[i]))
            QFAIL(qPrintable(
                where + QStringLiteral(": reception time %1 read as %2").arg(texts[i], store.receivedAt(index))));
        if (store.frame(index) != QByteArrayView(frame)
            || t.dump.line(Earlier + i) != ReferenceDecoder::dumpLine(frame))
            QFAIL(qPrintable(where + QStringLiteral(": frame bytes or dump line differ")));
    }
    for (int i = 0; i < Earlier; ++i) {
        if (t.dump.line(i) != ReferenceDecoder::dumpLine(frames[frames.size() - 1 - i]))
            QFAIL(qPrintable(QStringLiteral("dump line %1 of the earlier load differs").arg(i)));
    }
}

// A large load whose memory a helper thread prepares ahead (the store was told of it) gives the
// store that one nobody told gives: the same frames, lengths, reception times and times, in the
// same order, also for records appended after the load into the chunks left prepared.
void TestRecordStore::preparedAheadSameAsOnDemand()
{
    std::mt19937 random(4096);
    const QStringList stamps = { QStringLiteral("2024-06-01 12:34:56.789 UTC"), QStringLiteral("2022-07-14 09:31:05"),
        QStringLiteral("not a time"), QString() };
    RecordStore onDemand;
    RecordStore ahead;
    constexpr int Load = 12 * 4096 + 7;
    constexpr int Later = 3 * 4096;
    ahead.expectFrames(Load);
    QTRY_VERIFY(ahead.memoryUsage() > onDemand.memoryUsage());
    QByteArray frame;
    const auto appendBoth = [&](int i) {
        // Mostly whole frames, now and then a short or a long one.
        const int pick = static_cast<int>(random() % 64);
        frame.resize(pick == 0 ? static_cast<int>(random() % 300) : FrameLayout::FrameLength);
        for (char &c : frame)
            c = static_cast<char>(random() & 0xFF);
        if (i % 3 == 0) {
            const FrameTime time = FrameTime::at(1'600'000'000'000 + i, TimeForm::Full);
            QCOMPARE(onDemand.append(frame, time), ahead.append(frame, time));
        } else {
            const QString &text = stamps[i % stamps.size()];
            QCOMPARE(onDemand.append(frame, text), ahead.append(frame, text));
        }
    };
    for (int i = 0; i < Load; ++i)
        appendBoth(i);
    ahead.expectFrames(0);
    for (int i = Load; i < Load + Later; ++i)
        appendBoth(i);

    // That the records went into the chunks prepared ahead is the block supply's own test.
    QCOMPARE(ahead.recordCount(), Load + Later);
    for (int index = 1; index <= Load + Later; ++index) {
        if (ahead.frame(index) != onDemand.frame(index) || ahead.receivedAt(index) != onDemand.receivedAt(index)
            || ahead.receivedMs(index) != onDemand.receivedMs(index))
            QFAIL(qPrintable(QStringLiteral("record %1 differs").arg(index)));
    }
}

QTEST_APPLESS_MAIN(TestRecordStore)
#include "tst_recordstore.moc"
