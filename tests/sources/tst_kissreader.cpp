// Reading KISS recordings: framing, escapes, timestamp frames, the window update and real files.

#include "sources/kissreader.h"

#include "sources/kissframing.h"
#include "tests/support/recordingreport.h"
#include "tests/support/tricklebuffer.h"

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QList>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

/** A 125-byte telemetry frame filled with fill, its sequence byte (24) set to seq. */
QByteArray telemetryFrame(int seq, int fill = 0x11)
{
    // Byte 24 holds the sequence number, which is what store.sequence reports for the record.
    QByteArray frame(125, static_cast<char>(fill));
    frame[24] = static_cast<char>(seq);
    return frame;
}

QByteArray dataFrame(int seq, int fill = 0x11)
{
    // The command byte 0x00 plus 125 content bytes gives the 126 unescaped bytes that the reader
    // decodes; the framing rows show that 125 or 127 bytes are not decoded.
    return kissFrame(0x00, telemetryFrame(seq, fill));
}

QByteArray textStamp(const QByteArray &text)
{
    // Command byte 0x09 marks a timestamp frame; the text follows unchanged except for KISS
    // escaping.
    return kissFrame(0x09, text);
}

// Writes the count as 8 bytes, most significant first: a count of 5 is 00 00 00 00 00 00 00 05,
// and 0xC0 puts a C0 in the last byte, which kissFrame escapes.
QByteArray numericStamp(quint64 count)
{
    QByteArray content;
    for (int shift = 56; shift >= 0; shift -= 8)
        content.append(static_cast<char>((count >> shift) & 0xFF));
    return kissFrame(0x09, content);
}

ReadResult readBytes(const QByteArray &bytes, Telemetry &telemetry, LoadReport &view)
{
    // QBuffer takes a non-const QByteArray pointer, so the const input is copied first.
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    if (!buffer.open(QIODevice::ReadOnly))
        qFatal("a buffer does not open");
    // readKissDevice fills telemetry and reports to view exactly as the file reader does.
    return readKissDevice(buffer, telemetry, view);
}

// Store records are numbered from 1 through recordCount.
QList<int> sequences(const Telemetry &telemetry)
{
    QList<int> out;
    for (int i = 1; i <= telemetry.store.recordCount(); ++i)
        out << static_cast<int>(telemetry.store.sequence(i));
    return out;
}

QStringList stamps(const Telemetry &telemetry)
{
    QStringList out;
    for (int i = 1; i <= telemetry.store.recordCount(); ++i)
        out << telemetry.store.receivedAt(i);
    return out;
}

// One FEND byte, for building streams by hand.
const QByteArray Fend(1, static_cast<char>(0xC0));

/** A device whose reads give its bytes and then fail, as a disk that goes away mid-file. */
class FailingDevice final : public QIODevice
{
public:
    // The device opens itself, unbuffered, so each read the reader makes goes straight to
    // readData.
    explicit FailingDevice(QByteArray bytes)
        : m_bytes(std::move(bytes))
    {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    // Sequential, so the reader cannot rely on a size or on seeking.
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        // Once every byte has been handed out, each further read returns -1 with an error string.
        // An ordinary device would report end of data instead, so here the failure comes after all
        // the content.
        if (m_at == m_bytes.size()) {
            setErrorString(QStringLiteral("Input/output error"));
            return -1;
        }
        const qint64 n = std::min(maxSize, qint64(m_bytes.size() - m_at));
        std::memcpy(data, m_bytes.constData() + m_at, size_t(n));
        m_at += n;
        return n;
    }
    // Writing is refused; the device is opened read-only.
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_bytes;
    qsizetype m_at = 0;
};

} // namespace

class TestKissReader : public QObject
{
    Q_OBJECT

private slots:
    void framing_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QList<int>>("decoded"); // sequence numbers of the records, in order

        QTest::newRow("two FENDs between frames")
            << dataFrame(1) + dataFrame(2) + dataFrame(3) << QList<int> { 1, 2, 3 };
        // sliced(1) drops the opening FEND of frames 2 and 3, so one FEND both closes a frame and
        // opens the next.
        QTest::newRow("single FEND between frames")
            << dataFrame(1) + dataFrame(2).sliced(1) + dataFrame(3).sliced(1) << QList<int> { 1, 2, 3 };
        // chopped(1) removes the closing FEND; the reader still decodes the last frame when the
        // data ends.
        QTest::newRow("last frame without closing FEND")
            << dataFrame(1) + dataFrame(2).chopped(1) << QList<int> { 1, 2 };
        // The length 9 is given so the leading NUL byte stays part of the array.
        QTest::newRow("bytes before the first FEND")
            << QByteArray("\x00\x01garbage", 9) + dataFrame(4) << QList<int> { 4 };
        // The 50 j's form a frame of their own, but with the wrong length it decodes to no record.
        QTest::newRow("bytes between frames")
            << dataFrame(1) + QByteArray(50, 'j') + dataFrame(2) << QList<int> { 1, 2 };
        QTest::newRow("runs of FENDs") << QByteArray(6, '\xC0') + dataFrame(1) + QByteArray(6, '\xC0')
                                       << QList<int> { 1 };
        // A fill of C0 or DB makes almost every content byte an escape pair on disk.
        QTest::newRow("escaped content C0 and DB") << dataFrame(5, 0xC0) + dataFrame(6, 0xDB) << QList<int> { 5, 6 };
        QTest::newRow("125-byte frame is not decoded")
            << kissFrame(0x00, telemetryFrame(1).chopped(1)) << QList<int> {};
        QTest::newRow("127-byte frame is not decoded") << kissFrame(0x00, telemetryFrame(1) + 'x') << QList<int> {};
        // A command byte other than 0x00 is decoded too, as long as the length is 126.
        QTest::newRow("126 bytes with command 0x01 is decoded")
            << kissFrame(0x01, telemetryFrame(7)) << QList<int> { 7 };
        // The stored frame is far longer than 126 bytes because every DB takes two bytes. The
        // length check applies after the escapes are undone.
        QTest::newRow("126 bytes only after escapes are undone")
            << Fend + QByteArray(1, '\0') + kissEscape(telemetryFrame(8, 0xDB)) + Fend << QList<int> { 8 };
        QTest::newRow("empty file") << QByteArray() << QList<int> {};
        QTest::newRow("no FEND at all") << telemetryFrame(1) << QList<int> {};
    }

    void framing()
    {
        QFETCH(QByteArray, file);
        QFETCH(QList<int>, decoded);
        Telemetry telemetry;
        RecordingReport view;
        readBytes(file, telemetry, view);
        QCOMPARE(sequences(telemetry), decoded);
        // Each decoded record adds exactly one dump line.
        QCOMPARE(telemetry.dump.lineCount(), decoded.size());
    }

    void escapedContentReachesTheDecoderUnchanged()
    {
        // Every byte value that needs care, and DB DC as content (stored DB DD DC).
        QByteArray frame = telemetryFrame(9);
        // C0 and DB in every combination, including DB DC as content, which is stored as DB DD DC.
        const QByteArray special("\xC0\xDB\xDB\xDC\xC0\xC0\xDB\xDD\xDB", 9);
        frame.replace(40, special.size(), special);
        // Escapes at both ends of the content: a C0 last, just before the closing FEND, and a DB
        // first, right after the command byte.
        frame[124] = static_cast<char>(0xC0);
        frame[0] = static_cast<char>(0xDB);

        Telemetry telemetry;
        RecordingReport view;
        readBytes(kissFrame(0x00, frame), telemetry, view);
        QCOMPARE(telemetry.store.recordCount(), 1);
        // The dump line is the 125 content bytes without the command byte, in upper-case hex,
        // space-separated. toHex(' ') puts spaces only between bytes, so the trailing space is
        // added here.
        QCOMPARE(telemetry.dump.line(0), QString::fromLatin1(frame.toHex(' ').toUpper() + ' '));
    }

    void numericTimestampText_data()
    {
        QTest::addColumn<quint64>("count");
        QTest::addColumn<QString>("text");
        QTest::newRow("0 ms") << quint64(0) << QStringLiteral("1970-01-01 00:00:00.000 UTC");
        QTest::newRow("5 ms") << quint64(5) << QStringLiteral("1970-01-01 00:00:00.005 UTC");
        QTest::newRow("345 ms") << quint64(345) << QStringLiteral("1970-01-01 00:00:00.345 UTC");
        // 0xC0 in the count puts a FEND value inside the frame; it must be escaped and restored to
        // give 192 ms.
        QTest::newRow("C0 byte in the count") << quint64(0xC0) << QStringLiteral("1970-01-01 00:00:00.192 UTC");
        QTest::newRow("a reception") << quint64(1599648158789) << QStringLiteral("2020-09-09 10:42:38.789 UTC");
        QTest::newRow("leap day") << quint64(951782400000) << QStringLiteral("2000-02-29 00:00:00.000 UTC");
        QTest::newRow("last of year 9999") << quint64(253402300799999) << QStringLiteral("9999-12-31 23:59:59.999 UTC");
        // Past year 9999 the year is written with all its digits instead of being cut to four.
        QTest::newRow("year 10000") << quint64(253402300800000) << QStringLiteral("10000-01-01 00:00:00.000 UTC");
        // The largest 64-bit count, 18446744073709551615 ms, ends in 615 ms.
        QTest::newRow("largest count") << std::numeric_limits<quint64>::max()
                                       << QStringLiteral("584556019-04-03 14:25:51.615 UTC");
    }

    void numericTimestampText()
    {
        QFETCH(quint64, count);
        QFETCH(QString, text);
        // The :: prefix reaches the free function; without it the name would refer to this slot.
        QCOMPARE(::numericTimestampText(count), text);

        // The same through a file: a numeric timestamp frame, then a data frame that carries it.
        Telemetry telemetry;
        RecordingReport view;
        readBytes(numericStamp(count) + dataFrame(1), telemetry, view);
        // The stamp stays as the time left after the file and is also the time given to the data
        // frame that follows it.
        QCOMPARE(telemetry.timeLeft.toString(), text);
        QCOMPARE(stamps(telemetry), QStringList { text });
    }

    void numericTimestampAgreesWithQDateTime()
    {
        QRandomGenerator random(7);
        for (int i = 0; i < 2000; ++i) {
            // bounded excludes its upper bound, the first millisecond of year 10000, so every
            // count has a four-digit year, which the QDateTime format with yyyy writes in the same
            // way.
            const quint64 count = random.bounded(Q_INT64_C(253402300800000)); // years 1970..9999
            const QString expected = QDateTime::fromMSecsSinceEpoch(qint64(count), Qt::UTC)
                                         .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"))
                + QStringLiteral(" UTC");
            QCOMPARE(::numericTimestampText(count), expected);
            // The store keeps the time and writes the same text when asked.
            RecordStore store;
            // A FrameTime made from the count must write the same text that numericTimestampText
            // writes.
            const FrameTime time = FrameTime::at(qint64(count), TimeForm::Full);
            QCOMPARE(time.toString(), expected);
            store.commitFrame(0, time);
            // The record committed into the empty store is record 1.
            QCOMPARE(store.receivedAt(1), expected);
        }
    }

    void textTimestamp_data()
    {
        QTest::addColumn<QByteArray>("content"); // after the command byte 0x09
        QTest::addColumn<QString>("stamp"); // timeLeft afterwards; it was "before"

        QTest::newRow("capture log form")
            << QByteArray("2020-09-09 10:42:38.789 UTC") << QStringLiteral("2020-09-09 10:42:38.789 UTC");
        QTest::newRow("text around it") << QByteArray("rx 2020-09-09 10:42:38.789 UTC, station 7 UTC")
                                        << QStringLiteral("2020-09-09 10:42:38.789 UTC");
        QTest::newRow("no UTC") << QByteArray("2020-09-09 10:42:38.789") << QStringLiteral("before");
        QTest::newRow("lower-case utc") << QByteArray("2020-09-09 10:42:38.789 utc") << QStringLiteral("before");
        // Bytes before "UTC" are counted from the command byte on.
        QTest::newRow("23 bytes before UTC") << QByteArray("20-09-09 10:42:38.789 UTC") << QStringLiteral("before");
        // With 24 bytes before "UTC" counting the command byte, the stamp is those 24 bytes plus
        // "UTC", so it starts with the tab that 0x09 is in Latin-1.
        QTest::newRow("24 bytes before UTC, command byte in the text")
            << QByteArray("020-09-09 10:42:38.789 UTC") << QStringLiteral("\t020-09-09 10:42:38.789 UTC");
        // Only the first "UTC" is looked at; it stands too early, and the later one is not
        // searched for.
        QTest::newRow("first UTC too early, later one ignored")
            << QByteArray("UTC 2020-09-09 10:42:38.789 UTC") << QStringLiteral("before");
        // The escapes are undone before counting, so DB C0 on disk takes four bytes but does not
        // move the 24-byte window off the date.
        QTest::newRow("escaped bytes before the text")
            << QByteArray("\xDB\xC0 2020-09-09 10:42:38.789 UTC") << QStringLiteral("2020-09-09 10:42:38.789 UTC");
        // The 24 bytes before "UTC" are 8 C0, one DB, one C0 and " 10:42:38.789 ", all after
        // unescaping. Each byte becomes one Latin-1 character, and the "!" after "UTC" is left
        // out.
        QTest::newRow("long frame, escaped bytes in the text")
            << QByteArray(300, '\xC0') + "\xC0\xDB\xC0 10:42:38.789 UTC!"
            << QStringLiteral("\u00C0\u00C0\u00C0\u00C0\u00C0\u00C0\u00C0\u00C0\u00DB\u00C0 10:42:38.789 UTC");
        QTest::newRow("empty content") << QByteArray() << QStringLiteral("before");
        // Texts in the form of a time that no time writes: kept as they are.
        QTest::newRow("no such day") << QByteArray("2021-02-29 10:42:38.789 UTC")
                                     << QStringLiteral("2021-02-29 10:42:38.789 UTC");
        QTest::newRow("before 1970") << QByteArray("1969-12-31 23:59:59.999 UTC")
                                     << QStringLiteral("1969-12-31 23:59:59.999 UTC");
        QTest::newRow("hour 24") << QByteArray("2020-09-09 24:00:00.000 UTC")
                                 << QStringLiteral("2020-09-09 24:00:00.000 UTC");
        QTest::newRow("sign in the ms") << QByteArray("2020-09-09 10:42:38.-12 UTC")
                                        << QStringLiteral("2020-09-09 10:42:38.-12 UTC");
        // Three E9 bytes, a space, the date, a space, the time and a space make exactly 24 bytes;
        // each E9 is read as the Latin-1 character U+00E9.
        QTest::newRow("Latin-1 bytes") << QByteArray("\xE9\xE9\xE9 2020-09-09 10:42:38 UTC")
                                       << QStringLiteral("\u00E9\u00E9\u00E9 2020-09-09 10:42:38 UTC");
    }

    void textTimestamp()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, stamp);
        Telemetry telemetry;
        // A stamp preset to "before" shows, in the rows that take no stamp, that the time left is
        // untouched.
        telemetry.timeLeft = FrameTime(QStringLiteral("before"));
        RecordingReport view;
        readBytes(textStamp(content) + dataFrame(1), telemetry, view);
        QCOMPARE(telemetry.timeLeft.toString(), stamp);
        QCOMPARE(stamps(telemetry), QStringList { stamp });
    }

    // Recordings as other station programs write them (files in tests/data).
    void otherProgramsRecordings_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QList<int>>("decoded");
        QTest::addColumn<QStringList>("stamps"); // empty: the stamp left before the file
        constexpr quint64 first = 1657790945000; // 2022-07-14 09:29:05 UTC
        QStringList numeric;
        for (int i = 0; i < 4; ++i)
            numeric << ::numericTimestampText(first + quint64(i) * 20250);
        QTest::newRow("numeric timestamp before each frame")
            << "kiss_numeric_stamps.kss" << QList<int> { 10, 11, 12, 13 } << numeric;
        QTest::newRow("radio port in the command byte")
            << "kiss_port_nibble.kss" << QList<int> { 20, 21, 22, 23 } << QStringList {};
        QTest::newRow("two FENDs between frames")
            << "kiss_double_fend.kss" << QList<int> { 30, 31, 32 } << QStringList {};
    }

    void otherProgramsRecordings()
    {
        QFETCH(QString, file);
        QFETCH(QList<int>, decoded);
        QFETCH(QStringList, stamps);
        Telemetry telemetry;
        telemetry.timeLeft = FrameTime(QStringLiteral("before"));
        RecordingReport view;
        // KORVEX7_TEST_DATA gives the directory of the recordings.
        QVERIFY(readKissFile(QStringLiteral(KORVEX7_TEST_DATA "/") + file, telemetry, view).ok());
        QCOMPARE(sequences(telemetry), decoded);
        QCOMPARE(
            ::stamps(telemetry), stamps.isEmpty() ? QStringList(decoded.size(), QStringLiteral("before")) : stamps);
        for (int i = 1; i <= telemetry.store.recordCount(); ++i)
            QCOMPARE(telemetry.store.pathText(i), QStringLiteral("KX7SAT -> CQ    "));
    }

    void timestampsStampTheFramesAfterThem()
    {
        Telemetry telemetry;
        telemetry.timeLeft = FrameTime(QStringLiteral("left by the previous file"));
        const QByteArray t1("2021-01-01 00:00:01.000 UTC");
        const QByteArray t2("2021-01-01 00:00:02.000 UTC");
        // A 126-byte frame beginning with 0x09 is a timestamp and a data frame at once.
        QByteArray both = QByteArray(3, 'x') + "2021-01-01 00:00:03.000 UTC";
        both += QByteArray(125 - both.size(), 'y');
        RecordingReport view;
        readBytes(dataFrame(1) + textStamp(t1) + dataFrame(2) + dataFrame(3) + dataFrame(4) + numericStamp(5)
                + dataFrame(5) + textStamp(t2) + kissFrame(0x09, both),
            telemetry, view);
        // The first frame gets the time left by the earlier file. A stamp applies to every frame
        // after it until the next one. The 0x09 data frame takes its own text, not t2.
        QCOMPARE(stamps(telemetry),
            (QStringList { QStringLiteral("left by the previous file"), t1, t1, t1,
                QStringLiteral("1970-01-01 00:00:00.005 UTC"), QStringLiteral("2021-01-01 00:00:03.000 UTC") }));
        // Only the first five sequences are checked: byte 24 of the last frame lies inside its
        // timestamp text.
        QCOMPARE(sequences(telemetry).mid(0, 5), (QList<int> { 1, 2, 3, 4, 5 }));
    }

    void reportsDoneAtTheEnd_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("before"); // records in the store before the file
        QTest::addColumn<int>("after"); // records in the store when the file is done
        QTest::newRow("three frames") << dataFrame(1) + dataFrame(2) + dataFrame(3) << 0 << 3;
        QTest::newRow("second file of a batch") << dataFrame(1) + dataFrame(2) << 5 << 7;
        QTest::newRow("no frames at all") << QByteArray("nothing here") << 0 << 0;
    }

    void reportsDoneAtTheEnd()
    {
        QFETCH(QByteArray, file);
        QFETCH(int, before);
        QFETCH(int, after);
        Telemetry telemetry;
        // Records from an earlier file, so that the test can show the result counts only this
        // file's records.
        for (int i = 0; i < before; ++i)
            telemetry.store.append({}, {});
        RecordingReport view;
        const ReadResult result = readBytes(file, telemetry, view);
        // Done is reported once, for the kiss reader, even when no frame was found.
        QCOMPARE(view.calls, QStringList { QStringLiteral("done:kiss") });
        QCOMPARE(telemetry.store.recordCount(), after);
        QVERIFY(result.readable && result.ok());
        QCOMPARE(result.bytes, file.size());
        QCOMPARE(result.records, after - before);
        QVERIFY(!view.progressCalls.isEmpty());
        // The last progress report gives the whole size as both the position and the total.
        QCOMPARE(view.progressCalls.last(), (QPair<qint64, qint64>(file.size(), file.size())));
    }

    void readThatFailsKeepsWhatItReadAndSaysWhy()
    {
        // The timestamp frame becomes no record, so two records are expected from the three
        // frames.
        const QByteArray file = textStamp("2021-01-01 00:00:01.000 UTC") + dataFrame(1) + dataFrame(2);
        FailingDevice device(file);
        Telemetry telemetry;
        RecordingReport view;
        const ReadResult result = readKissDevice(device, telemetry, view);
        // The device opened, so the read counts as readable even though it ended with an error.
        QVERIFY(result.readable);
        QCOMPARE(result.error, QStringLiteral("Input/output error"));
        QCOMPARE(result.bytes, file.size());
        // The frames decoded before the failing read stay in the store.
        QCOMPARE(result.records, 2);
        QCOMPARE(sequences(telemetry), (QList<int> { 1, 2 }));
    }

    void fileThatCannotBeOpenedTouchesNothing()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // A path that does not exist and a directory: neither opens as a file.
        for (const QString &path : { dir.filePath(QStringLiteral("missing.kss")), dir.path() }) {
            Telemetry telemetry;
            telemetry.timeLeft = FrameTime(QStringLiteral("kept"));
            // An existing record and stamp show that a failed open leaves the store, the time and
            // the dump as they were.
            telemetry.store.append({}, {});
            RecordingReport view;
            const ReadResult result = readKissFile(path, telemetry, view);
            QVERIFY(!result.readable);
            QVERIFY(!result.error.isEmpty());
            QCOMPARE(result.records, 0);
            QCOMPARE(telemetry.store.recordCount(), 1);
            QCOMPARE(telemetry.timeLeft.toString(), QStringLiteral("kept"));
            QCOMPARE(telemetry.dump.lineCount(), 0);
            QVERIFY(view.calls.isEmpty());
            QVERIFY(view.progressCalls.isEmpty());
        }
    }

    void stoppedLoadKeepsWhatItRead()
    {
        // 20 MB of frames: the reader reports progress after 8 MB and is told to stop there.
        QByteArray file;
        // With fill 0x11 and sequence 1 nothing is escaped, so each frame is FEND, 00, 125 bytes
        // and FEND: 128 bytes, about 163840 frames in 20 MiB.
        while (file.size() < (20 << 20))
            file += dataFrame(1);
        Telemetry telemetry;
        RecordingReport view;
        // The report view is set so that it does not let the load go on at its first progress
        // report.
        view.loadsToContinue = 0;
        readBytes(file, telemetry, view);
        QCOMPARE(view.progressCalls.size(), 2); // the one at 8 MB, and the closing one
        const qint64 stoppedAt = view.progressCalls.first().first;
        QVERIFY(stoppedAt >= (8 << 20) && stoppedAt < file.size());
        // Each frame is 128 bytes, so the records match the whole frames within the bytes read
        // when the load stopped.
        QCOMPARE(telemetry.store.recordCount(), int(stoppedAt / dataFrame(1).size()));
        QVERIFY(view.calls.isEmpty()); // not read to its end: no "done"
    }

    void largeFileAcrossReadChunks()
    {
        // Capture-log shaped file of several MB, so frames straddle every read boundary, with an
        // over-long run of bytes without FEND (2 MiB) in the middle that must not swallow what follows.
        // Random content puts escapes anywhere; the load is large enough for the store to prepare
        // its memory ahead.
        QByteArray file;
        const int frames = 30000;
        QList<QByteArray> contents;
        QRandomGenerator random(30000);
        for (int i = 0; i < frames; ++i) {
            // Halfway through, a 2 MiB run between FENDs far exceeds the frame limit. Its record
            // count is not expected, and the frames after it must still be read in full.
            if (i == frames / 2)
                file += Fend + QByteArray(2 << 20, '\x09') + Fend;
            file += textStamp(
                QStringLiteral("2021-05-06 07:08:09.%1 UTC").arg(i % 1000, 3, 10, QLatin1Char('0')).toLatin1());
            QByteArray content = telemetryFrame(i & 0xFF, i & 0xFF);
            // Content bytes at random gaps of 1 to 40 are replaced by random values, giving
            // escapes anywhere; byte 24 keeps the sequence number.
            for (int k = 0; k < content.size(); k += 1 + static_cast<int>(random.bounded(40)))
                content[k] = static_cast<char>(k == 24 ? content[k] : random.bounded(256));
            contents << content;
            file += kissFrame(0x00, content);
        }
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("capture.kss"));
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        QCOMPARE(out.write(file), file.size());
        out.close();

        Telemetry telemetry;
        RecordingReport view;
        const ReadResult result = readKissFile(path, telemetry, view);
        QVERIFY(result.ok());
        QCOMPARE(result.records, frames);
        QCOMPARE(result.bytes, file.size());
        QCOMPARE(telemetry.store.recordCount(), frames);
        for (int i = 1; i <= frames; i += 997) {
            // Record i came from loop index i - 1, so its sequence is (i - 1) & 0xFF; stepping by
            // 997 samples across the whole file.
            QCOMPARE(int(telemetry.store.sequence(i)), (i - 1) & 0xFF);
            QCOMPARE(telemetry.store.receivedAt(i),
                QStringLiteral("2021-05-06 07:08:09.%1 UTC").arg((i - 1) % 1000, 3, 10, QLatin1Char('0')));
        }
        // The last record, loop index 29999, carries 999 ms.
        QCOMPARE(telemetry.store.receivedAt(frames), QStringLiteral("2021-05-06 07:08:09.999 UTC"));
        for (int i = 1; i <= frames; ++i) {
            // Every record must hold exactly the 125 unescaped content bytes of its frame.
            if (telemetry.store.frame(i) != QByteArrayView(contents[i - 1]))
                QFAIL(qPrintable(QStringLiteral("record %1 holds other bytes than its frame").arg(i)));
        }
        QCOMPARE(view.calls, QStringList { QStringLiteral("done:kiss") });

        QVERIFY(view.progressCalls.size() >= 1);
        // Progress positions never go back between reports.
        for (qsizetype i = 1; i < view.progressCalls.size(); ++i)
            QVERIFY(view.progressCalls[i].first >= view.progressCalls[i - 1].first);
        QCOMPARE(view.progressCalls.last(), (QPair<qint64, qint64>(file.size(), file.size())));

        // The same bytes from a pipe, whose reads fill the blocks as they grow to what a pipe holds.
        Telemetry piped;
        RecordingReport pipeView;
        // The same file through a sequential device; every record must match the one read from the
        // file, byte for byte and stamp for stamp.
        TrickleBuffer pipe(file, 64 << 10);
        const ReadResult fromPipe = readKissDevice(pipe, piped, pipeView);
        QVERIFY(fromPipe.ok());
        QCOMPARE(fromPipe.records, frames);
        QCOMPARE(fromPipe.bytes, file.size());
        for (int i = 1; i <= frames; ++i) {
            if (piped.store.frame(i) != telemetry.store.frame(i)
                || piped.store.receivedAt(i) != telemetry.store.receivedAt(i))
                QFAIL(qPrintable(QStringLiteral("record %1 from the pipe differs").arg(i)));
        }
    }
};

// Runs without an application object.
QTEST_APPLESS_MAIN(TestKissReader)
#include "tst_kissreader.moc"
