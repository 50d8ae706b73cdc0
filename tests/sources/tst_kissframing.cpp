// KISS escapes and the incremental deframer shared by the file reader and the live client.

#include "sources/kissframing.h"

#include <QByteArrayList>
#include <QTest>

#include <random>

namespace {

// Builds a byte array from integer byte values; each value is cut to its low 8 bits by the char
// cast, so bytes({ 0xC0, 0xDB }) is the two bytes C0 DB.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(static_cast<char>(v));
    return out;
}

/** Feeds the stream in pieces of chunk bytes (0: all at once) and returns the frames handed out. */
QByteArrayList deframe(const QByteArray &stream, qsizetype chunk, bool finish, qsizetype maxFrameLength = 64 * 1024)
{
    // A deframer with the given frame-length limit; the 64 KiB default is far above every frame
    // these tests build, so only the overlong test reaches the limit.
    KissDeframer deframer(maxFrameLength);
    QByteArrayList frames;
    // toByteArray makes a deep copy, so the collected frames belong to the list and do not depend
    // on the deframer's memory after feed returns.
    const auto collect = [&frames](QByteArrayView frame) { frames.append(frame.toByteArray()); };
    // A chunk of zero or less means the whole stream goes in one feed call.
    if (chunk <= 0) {
        deframer.feed(stream, collect);
    } else {
        // The last piece is whatever is left: a 7-byte stream with chunk 3 is fed as pieces of 3,
        // 3 and 1 bytes.
        for (qsizetype i = 0; i < stream.size(); i += chunk)
            deframer.feed(QByteArrayView(stream).sliced(i, std::min(chunk, stream.size() - i)), collect);
    }
    // Without finish, a frame still open at the end of the stream is never handed out, as the "not
    // finished" rows in deframing_data show.
    if (finish)
        deframer.finish(collect);
    return frames;
}

} // namespace

class TestKissFraming : public QObject
{
    Q_OBJECT

private slots:
    // Escaping and unescaping are inverses over every byte value, and a frame fed byte by byte
    // still comes out whole.
    void escapeRoundTripOfEveryByteValue()
    {
        QByteArray content;
        for (int v = 0; v < 256; ++v)
            content.append(static_cast<char>(v));
        // Adds C0 and DB runs, and DB followed by DC and DD, so that content looking like an
        // escape pair is escaped too. With the C0 and DB from the 0..255 run this gives 3 C0 and 5
        // DB.
        content += bytes({ 0xC0, 0xC0, 0xDB, 0xDB, 0xDB, 0xDC, 0xDB, 0xDD });

        const QByteArray escaped = kissEscape(content);
        // Escaping must leave no FEND inside the content, or the deframer would split it.
        QVERIFY(!escaped.contains(static_cast<char>(Kiss::Fend)));
        QCOMPARE(escaped.size(), content.size() + 8); // 3 C0 and 5 DB each take one byte more
        QCOMPARE(undoKissEscapes(escaped), content);

        // The whole frame, fed one byte at a time, comes back as command byte + content.
        const QByteArrayList frames = deframe(kissFrame(0x00, content), 1, false);
        // One byte per feed call must still give exactly one frame.
        QCOMPARE(frames.size(), 1);
        // The handed-out frame still holds its escapes and starts with the command byte 0x00, so
        // the expected bytes are 00 followed by the content.
        QCOMPARE(undoKissEscapes(frames.first()), QByteArray(1, '\0') + content);
    }

    void undoEscapes_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("FESC TFEND is C0") << bytes({ 0x01, 0xDB, 0xDC, 0x02 }) << bytes({ 0x01, 0xC0, 0x02 });
        QTest::newRow("FESC TFESC is DB") << bytes({ 0xDB, 0xDD }) << bytes({ 0xDB });
        // Only the DB is escaped, to DB DD; the DC after it stays, and undoing must not read DD DC
        // as a pair.
        QTest::newRow("content DB DC stored as DB DD DC") << bytes({ 0xDB, 0xDD, 0xDC }) << bytes({ 0xDB, 0xDC });
        // FESC counts as an escape only before TFEND or TFESC; before anything else both bytes are
        // kept.
        QTest::newRow("FESC before another byte stays") << bytes({ 0xDB, 0x41 }) << bytes({ 0xDB, 0x41 });
        QTest::newRow("FESC standing last stays") << bytes({ 0x41, 0xDB }) << bytes({ 0x41, 0xDB });
        // The first DB is not followed by DC or DD and so is kept; the second DB with DC becomes
        // C0.
        QTest::newRow("FESC FESC TFEND") << bytes({ 0xDB, 0xDB, 0xDC }) << bytes({ 0xDB, 0xC0 });
        // TFEND and TFESC mean something only right after a FESC.
        QTest::newRow("lone TFEND and TFESC stay") << bytes({ 0xDC, 0xDD }) << bytes({ 0xDC, 0xDD });
        QTest::newRow("empty") << QByteArray() << QByteArray();
    }

    void undoEscapes()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QByteArray, content);
        QCOMPARE(undoKissEscapes(stored), content);
    }

    // Long stretches are unescaped a block at a time: escape pairs, lone FESCs and a FESC standing
    // last at every place in and across the blocks give what the byte-by-byte rule gives, into
    // other memory and in place.
    void undoEscapesAgreesWithTheByteRule()
    {
        // The reference rule: FESC followed by TFEND or TFESC becomes FEND or FESC and uses up
        // both bytes; every other byte is copied as it is.
        const auto byteRule = [](const QByteArray &stored) {
            QByteArray out;
            for (qsizetype i = 0; i < stored.size(); ++i) {
                const auto b = static_cast<std::uint8_t>(stored[i]);
                // Past the end, next is -1, so a FESC standing last never forms a pair and is
                // copied.
                const int next = i + 1 < stored.size() ? static_cast<std::uint8_t>(stored[i + 1]) : -1;
                if (b == Kiss::Fesc && (next == Kiss::Tfend || next == Kiss::Tfesc)) {
                    out.append(static_cast<char>(next == Kiss::Tfend ? Kiss::Fend : Kiss::Fesc));
                    ++i;
                } else {
                    out.append(static_cast<char>(b));
                }
            }
            return out;
        };
        // A fixed seed makes every run test the same 3000 arrays.
        std::mt19937 random(7);
        for (int round = 0; round < 3000; ++round) {
            // Lengths run from 0 to 299, so empty arrays are tested too.
            QByteArray stored(static_cast<qsizetype>(random() % 300), Qt::Uninitialized);
            for (char &c : stored) {
                // A quarter of the bytes come from Picks, with DB listed twice so that FESC comes
                // up most often. This makes pairs, lone FESCs and FESC runs common in every block.
                static constexpr int Picks[] = { 0xDB, 0xDC, 0xDD, 0xDB };
                const auto r = random() % 16;
                c = static_cast<char>(r < 4 ? Picks[r] : random() & 0xFF);
            }
            const QByteArray expected = byteRule(stored);
            QCOMPARE(undoKissEscapes(stored), expected);
            // Unescaping never makes the output longer than its input (each output byte uses at
            // least one stored byte), so writing back into the same memory is possible. The
            // returned length tells how many leading bytes are valid.
            QByteArray inPlace = stored;
            const qsizetype length = undoKissEscapesInto(inPlace, reinterpret_cast<std::uint8_t *>(inPlace.data()));
            QCOMPARE(inPlace.left(length), expected);
        }
    }

    // Content 01 C0 DB 02 with command 00: C0 becomes DB DC, DB becomes DB DD, and the whole is
    // enclosed in FENDs, giving the nine bytes compared.
    void frameOfTheHeaderExample()
    {
        QCOMPARE(kissFrame(0x00, bytes({ 0x01, 0xC0, 0xDB, 0x02 })),
            bytes({ 0xC0, 0x00, 0x01, 0xDB, 0xDC, 0xDB, 0xDD, 0x02, 0xC0 }));
    }

    void deframing_data()
    {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<bool>("finish");
        QTest::addColumn<QByteArrayList>("frames");

        // The deframer does not look at the command byte, so c's 0x09 is handed out as plain frame
        // content.
        const QByteArray a = bytes({ 0x00, 0x11, 0x12 });
        const QByteArray b = bytes({ 0x00, 0x21 });
        const QByteArray c = bytes({ 0x09, 0x31, 0x32, 0x33 });
        const QByteArray fend(1, static_cast<char>(0xC0));

        QTest::newRow("two FENDs between frames")
            << fend + a + fend + fend + b + fend + fend + c + fend << false << QByteArrayList { a, b, c };
        QTest::newRow("single FEND between frames")
            << fend + a + fend + b + fend + c + fend << false << QByteArrayList { a, b, c };
        // The same stream gives b only when finish is called, which hands out the frame still open
        // at the end.
        QTest::newRow("last frame without closing FEND, finished")
            << fend + a + fend + fend + b << true << QByteArrayList { a, b };
        QTest::newRow("last frame without closing FEND, not finished")
            << fend + a + fend + fend + b << false << QByteArrayList { a };
        // Bytes before the first FEND belong to no frame and are dropped even when finish is
        // called.
        QTest::newRow("bytes before the first FEND skipped")
            << bytes({ 0x00, 0x55, 0x66 }) + fend + a + fend << true << QByteArrayList { a };
        QTest::newRow("bytes between frames form a frame of their own") << fend + a + fend + bytes({ 0x77, 0x78 })
                + fend + b + fend << false << QByteArrayList { a, bytes({ 0x77, 0x78 }), b };
        // Adjacent FENDs enclose empty frames, and these are never handed out.
        QTest::newRow("runs of FENDs are empty frames, passed over") << QByteArray(5, static_cast<char>(0xC0)) + a
                + QByteArray(7, static_cast<char>(0xC0)) << true << QByteArrayList { a };
        QTest::newRow("escapes are handed out as received") << fend + bytes({ 0x00, 0xDB, 0xDC, 0xDB, 0xDD })
                + fend << false << QByteArrayList { bytes({ 0x00, 0xDB, 0xDC, 0xDB, 0xDD }) };
        // With no FEND at all, finish hands out nothing: the bytes never started a frame.
        QTest::newRow("no FEND at all") << bytes({ 0x00, 0x01, 0x02 }) << true << QByteArrayList {};
        QTest::newRow("empty stream") << QByteArray() << true << QByteArrayList {};
    }

    void deframing()
    {
        QFETCH(QByteArray, stream);
        QFETCH(bool, finish);
        QFETCH(QByteArrayList, frames);
        // Whatever the chunking, the same frames come out: one piece, single bytes, and odd pieces.
        for (qsizetype chunk : { qsizetype(0), qsizetype(1), qsizetype(2), qsizetype(3), qsizetype(5) })
            QVERIFY2(deframe(stream, chunk, finish) == frames, qPrintable(QStringLiteral("chunk %1").arg(chunk)));
    }

    void overlongFrameIsDroppedAndTheNextOneSurvives()
    {
        const QByteArray fend(1, static_cast<char>(0xC0));
        const QByteArray good = bytes({ 0x00, 0x01, 0x02 });
        // Under a limit of 10: a 40-byte frame that is too long, a 3-byte good frame, then 11
        // bytes with no closing FEND, which are also too long.
        const QByteArray stream = fend + QByteArray(40, 'x') + fend + good + fend + QByteArray(11, 'y');
        for (qsizetype chunk : { qsizetype(0), qsizetype(1), qsizetype(7) }) {
            KissDeframer deframer(10);
            QByteArrayList frames;
            const auto collect = [&frames](QByteArrayView frame) { frames.append(frame.toByteArray()); };
            // For a chunk of 0 the step is the whole stream, so the loop feeds it once.
            for (qsizetype i = 0; i < stream.size(); i += chunk ? chunk : stream.size())
                deframer.feed(
                    QByteArrayView(stream).sliced(i, std::min(chunk ? chunk : stream.size(), stream.size() - i)),
                    collect);
            // An overlong frame must not be held in the deframer beyond the limit while it keeps
            // arriving.
            QVERIFY(deframer.pendingBytes() <= 10);
            deframer.finish(collect); // the unterminated 11 bytes are over the limit too
            QCOMPARE(frames, QByteArrayList { good });
            // The two dropped frames are the 40 x's and the 11 y's given up at finish.
            QCOMPARE(deframer.droppedFrames(), 2);
        }
        // A frame of exactly the limit is kept.
        QCOMPARE(deframe(fend + QByteArray(10, 'z') + fend, 1, false, 10), QByteArrayList { QByteArray(10, 'z') });
    }

    // reset drops the open frame 00 01. The 02 that follows is skipped as bytes before a FEND, and
    // only 00 03 comes out.
    void resetSkipsUntilTheNextFend()
    {
        KissDeframer deframer;
        QByteArrayList frames;
        const auto collect = [&frames](QByteArrayView frame) { frames.append(frame.toByteArray()); };
        deframer.feed(bytes({ 0xC0, 0x00, 0x01 }), collect);
        deframer.reset();
        deframer.feed(bytes({ 0x02, 0xC0, 0x00, 0x03, 0xC0 }), collect);
        QCOMPARE(frames, QByteArrayList { bytes({ 0x00, 0x03 }) });
    }
};

// QTEST_APPLESS_MAIN runs the slots without creating an application object; these tests need none.
QTEST_APPLESS_MAIN(TestKissFraming)
#include "tst_kissframing.moc"
