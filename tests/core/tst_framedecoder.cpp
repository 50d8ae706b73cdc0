// Frame decoder: layout, calibrations, mission clock, path text, short and long frames.

#include "core/framedecoder.h"
#include "core/frameencoder.h"
#include "tests/support/recordreads.h"

#include <QTest>

#include <cmath>
#include <limits>

namespace {

// A reference given to four decimals lies within half a unit of its last digit, 5e-5, of the exact
// value; near() requires the difference to be strictly below that.
constexpr double Tolerance = 5e-5; // reference values are given to four decimals

/** Writes value into the big-endian field at 1-based bit position pos, one bit at a time. */
void setField(QByteArray &frame, int pos, int width, quint32 value)
{
    // Field bit i takes value bit width-1-i, so the most significant bit comes first: pos 1, width
    // 8, value 0xA7 writes 0xA7 into byte 0. Nothing checks the frame size, so the field must lie
    // inside the frame.
    for (int i = 0; i < width; ++i) {
        const int bit = pos - 1 + i;
        const bool set = (value >> (width - 1 - i)) & 1u;
        // Frame bit 0 is the top bit (0x80) of byte 0; clearing as well as setting matters because
        // everyChannelFromItsOwnField writes over a frame of 0xFF bytes.
        const auto mask = static_cast<char>(0x80 >> (bit % 8));
        if (set)
            frame[bit / 8] = static_cast<char>(frame[bit / 8] | mask);
        else
            frame[bit / 8] = static_cast<char>(frame[bit / 8] & ~mask);
    }
}

// Word 0 covers bits 281..292 and word 57 ends at bit 976, just before the two-bit field at 977
// that channel 60 reads.
int wordPos(int word)
{
    return 281 + 12 * word;
}

/** A frame whose 58 twelve-bit words all hold raw; everything else zero. */
QByteArray frameWithAllWords(quint32 raw)
{
    // 125 bytes are 1000 bits, so all 58 words fit and the bits after them stay zero.
    QByteArray frame(125, '\0');
    for (int w = 0; w < 58; ++w)
        setField(frame, wordPos(w), 12, raw);
    return frame;
}

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

bool near(double actual, double expected)
{
    return std::abs(actual - expected) < Tolerance;
}

// Ten significant digits show more than the four decimals compared, so a near miss is visible in
// the message.
QString mismatch(int channel, double actual, double expected)
{
    return QStringLiteral("channel %1: got %2, expected %3")
        .arg(channel)
        .arg(actual, 0, 'g', 10)
        .arg(expected, 0, 'g', 10);
}

// The do/while(false) makes the macro a single statement inside unbraced loops; on failure
// QVERIFY2 returns from the test slot it expands into.
#define COMPARE_VALUE(store, index, channel, expected)                                                                 \
    do {                                                                                                               \
        const double actual_ = (store).value((index), (channel));                                                      \
        QVERIFY2(near(actual_, (expected)), qPrintable(mismatch((channel), actual_, (expected))));                     \
    } while (false)

// Channels read through the temperature curve and channels that keep their raw word; both lists
// match the Temp and Raw rows of the layout table in everyChannelFromItsOwnField.
const QList<int> TempCurveChannels = { 15, 16, 17, 18, 19, 29, 39, 40, 41, 42, 43, 44, 51, 52, 56 };
const QList<int> RawWordChannels = { 3, 5, 14, 26, 27, 28, 30, 31, 32, 33, 34, 35, 36, 37, 38, 53, 54, 55, 57, 58 };

} // namespace

class TestFrameDecoder : public QObject
{
    Q_OBJECT

private slots:
    void filledFrames_data();
    void filledFrames();
    void everyChannelFromItsOwnField();
    void missionClock_data();
    void missionClock();
    void batteryTemp_data();
    void batteryTemp();
    void batteryTempWithoutValueReadsZeroInReusedSlot();
    void tempCurve_data();
    void tempCurve();
    void pathText_data();
    void pathText();
    void anyLengthAddsOneRecordAndOneLine_data();
    void anyLengthAddsOneRecordAndOneLine();
    void frameOf100Bytes();
    void bytesAfterThe125thOnlyShowInTheDump();
    void tenFramesInOrder();
    void takesTheTimeItIsGiven();
    void fieldValue_data();
    void fieldValue();
};

// Each row is a frame of one repeated byte, and each column the value a group of channels must
// read. With 0xFF the mission clock reads 0 because its top bit is set, the two-bit warning reads
// 3, every flag 1 and each raw 12-bit word 4095.
void TestFrameDecoder::filledFrames_data()
{
    QTest::addColumn<char>("fill");
    QTest::addColumn<double>("sequence");
    QTest::addColumn<int>("opMode");
    QTest::addColumn<double>("clock");
    QTest::addColumn<double>("batteryTemp"); // what the fresh slot reads
    QTest::addColumn<double>("batteryVoltage");
    QTest::addColumn<double>("supplyCurrent");
    QTest::addColumn<QList<double>>("panelCurrents"); // channels 21..25
    QTest::addColumn<double>("tempCurve");
    QTest::addColumn<double>("ss6");
    QTest::addColumn<double>("raw");
    QTest::addColumn<double>("warning");
    QTest::addColumn<double>("flag");

    QTest::newRow("all zero") << '\x00' << 0.0 << 0 << 0.0 << 0.0 << 15.2934 << -1.8057
                              << QList<double> { -2082.6754, -2472.9429, -2106.3481, -2082.6754, -2460.5125 }
                              << -123.4558 << 11.3785 << 0.0 << 0.0 << 0.0;
    QTest::newRow("all 0xFF") << '\xFF' << 255.0 << 255 << 0.0 << -25.7145 << 30.7989 << 17603.5254
                              << QList<double> { 2968.8888, 3769.2448, 2689.8571, 2968.8888, 3949.8442 } << 801.9984
                              << 242.7345 << 4095.0 << 3.0 << 1.0;
}

void TestFrameDecoder::filledFrames()
{
    QFETCH(char, fill);
    QFETCH(double, sequence);
    QFETCH(int, opMode);
    QFETCH(double, clock);
    QFETCH(double, batteryTemp);
    QFETCH(double, batteryVoltage);
    QFETCH(double, supplyCurrent);
    QFETCH(QList<double>, panelCurrents);
    QFETCH(double, tempCurve);
    QFETCH(double, ss6);
    QFETCH(double, raw);
    QFETCH(double, warning);
    QFETCH(double, flag);

    Telemetry t;
    const QByteArray frame(125, fill);
    decodeFrame(t, frame, QStringLiteral("2024-01-02 03:04:05.678 UTC"));

    QCOMPARE(t.store.recordCount(), 1);
    // Records are numbered from 1, while dump lines count from 0.
    const RecordReads r = recordReads(t.store, 1);
    QCOMPARE(r.sequence, sequence);
    QCOMPARE(int(r.opMode), opMode);
    QCOMPARE(r.missionClock, clock);
    QCOMPARE(r.receivedAt, QStringLiteral("2024-01-02 03:04:05.678 UTC"));

    for (int ch = 0; ch <= 2; ++ch)
        COMPARE_VALUE(t.store, 1, ch, batteryTemp);
    COMPARE_VALUE(t.store, 1, 4, batteryVoltage);
    const double constants[] = { 3.3, 5, 15, -15 };
    // Channels 6 to 9 hold the same constants whatever the frame contains.
    for (int ch = 6; ch <= 9; ++ch)
        QCOMPARE(r.values[ch], constants[ch - 6]);
    for (int ch = 10; ch <= 13; ++ch)
        COMPARE_VALUE(t.store, 1, ch, supplyCurrent);
    for (int ch = 21; ch <= 25; ++ch)
        COMPARE_VALUE(t.store, 1, ch, panelCurrents.at(ch - 21));
    for (int ch : TempCurveChannels)
        COMPARE_VALUE(t.store, 1, ch, tempCurve);
    for (int ch = 45; ch <= 50; ++ch)
        COMPARE_VALUE(t.store, 1, ch, ss6);
    for (int ch : RawWordChannels)
        QCOMPARE(r.values[ch], raw);
    // Channels 20 and 59 read 0 under both fills, so no frame bits reach them.
    QCOMPARE(r.values[20], 0.0);
    QCOMPARE(r.values[59], 0.0);
    QCOMPARE(r.values[60], warning);
    for (int ch = 61; ch <= 77; ++ch)
        QCOMPARE(r.values[ch], flag);

    // Each byte shows as two uppercase hex digits and a space: 125 bytes make 375 characters.
    const QString pair = QString::fromLatin1(QByteArray(1, fill).toHex().toUpper()) + QLatin1Char(' ');
    QCOMPARE(t.dump.lineCount(), 1);
    QCOMPARE(t.dump.line(0), pair.repeated(125));
    QCOMPARE(t.dump.line(0).size(), 375);
}

// Every field gets its own raw value on a background of set bits, so a channel that reads the wrong
// word, a neighbouring bit or an unread part of the frame shows up as a wrong value.
void TestFrameDecoder::everyChannelFromItsOwnField()
{
    // Conv names the FrameLayout conversion that gives a field's expected value; k and c are used
    // only for the panel currents.
    enum Conv { Raw, Battery, Voltage, Supply, Panel, Ss6, Temp };
    struct Field {
        int firstChannel;
        int lastChannel;
        int pos; // bit position of the first channel; the others follow 12 bits apart
        Conv conv;
        double k = 0;
        double c = 0;
    };
    // Channels 0..19 sit at wordPos(ch), e.g. channel 10 at 281 + 12 * 10 = 401; from channel 21
    // on the word is one lower, channel 21 at 521 = wordPos(20), because channel 20 has no field.
    // Channels 6 to 9 are absent because they decode as constants.
    const Field layout[] = {
        { 0, 2, 281, Battery },
        { 3, 3, 317, Raw },
        { 4, 4, 329, Voltage },
        { 5, 5, 341, Raw },
        { 10, 13, 401, Supply },
        { 14, 14, 449, Raw },
        { 15, 19, 461, Temp },
        { 21, 21, 521, Panel, 810.64, 1688.3 },
        { 22, 22, 533, Panel, 656.02, 1622.3 },
        { 23, 23, 545, Panel, 853.8, 1798.4 },
        { 24, 24, 557, Panel, 810.64, 1688.3 },
        { 25, 25, 569, Panel, 638.81, 1571.8 },
        { 26, 28, 581, Raw },
        { 29, 29, 617, Temp },
        { 30, 38, 629, Raw },
        { 39, 44, 737, Temp },
        { 45, 50, 809, Ss6 },
        { 51, 52, 881, Temp },
        { 53, 55, 905, Raw },
        { 56, 56, 941, Temp },
        { 57, 58, 953, Raw },
    };

    QByteArray frame(125, '\xFF');
    // The sequence byte sits at bit 193 (0xA7 reads 167), the operating mode at bit 241, the
    // 32-bit mission clock at bit 249 (0x12345678 reads 305419896) and the two-bit warning level
    // at bit 977 (reads 2).
    setField(frame, 193, 8, 0xA7);
    setField(frame, 241, 8, 0x5C);
    setField(frame, 249, 32, 0x12345678);
    setField(frame, 977, 2, 2);
    auto rawFor = [](int ch) {
        // The step 0x11B is odd, so the 12-bit raws of channels 0..58 are all different from each
        // other; channel 0 gives 0x9A5 | 0x400 = 0xDA5.
        quint32 raw = (0x9A5u + 0x11Bu * static_cast<quint32>(ch)) & 0xFFFu;
        return ch <= 2 ? raw | 0x400u : raw; // battery temperatures need raw 240 or more
    };
    // Gives a mixed run of 0 and 1, e.g. 1 for channels 61 to 63 and 0 for 64, so a flag taken
    // from a neighbouring bit can read wrong.
    auto flagFor = [](int ch) { return quint32((ch * 5 / 3) % 2); };
    for (const Field &f : layout)
        for (int ch = f.firstChannel; ch <= f.lastChannel; ++ch)
            setField(frame, f.pos + 12 * (ch - f.firstChannel), 12, rawFor(ch));
    // Flag channels 61..77 take one bit each from bit 979, ending at bit 995.
    for (int ch = 61; ch <= 77; ++ch)
        setField(frame, 979 + ch - 61, 1, flagFor(ch));

    Telemetry t;
    decodeFrame(t, frame, QString());
    const RecordReads r = recordReads(t.store, 1);
    QCOMPARE(r.sequence, 167.0);
    QCOMPARE(int(r.opMode), 0x5C);
    QCOMPARE(r.missionClock, 305419896.0);

    // Each checked channel is marked, so a channel left out of every check makes the final QVERIFY
    // fail.
    QList<bool> checked(ChannelCount, false);
    for (const Field &f : layout) {
        for (int ch = f.firstChannel; ch <= f.lastChannel; ++ch) {
            const double raw = rawFor(ch);
            double expected = raw;
            switch (f.conv) {
            case Raw:
                break;
            case Battery:
                expected = FrameLayout::batteryTemp(raw);
                break;
            case Voltage:
                expected = FrameLayout::batteryVoltage(raw);
                break;
            case Supply:
                expected = FrameLayout::supplyCurrent(raw);
                break;
            case Panel:
                expected = FrameLayout::panelCurrent(raw, f.k, f.c);
                break;
            case Ss6:
                expected = FrameLayout::ss6Reading(raw);
                break;
            case Temp:
                expected = FrameLayout::tempCurve(raw);
                break;
            }
            // Exact equality with FrameLayout's conversion of the raw is required here, not just
            // agreement to four decimals.
            QVERIFY2(r.values[ch] == expected, qPrintable(mismatch(ch, r.values[ch], expected)));
            checked[ch] = true;
        }
    }
    const double constants[] = { 3.3, 5, 15, -15 };
    for (int ch = 6; ch <= 9; ++ch) {
        QCOMPARE(r.values[ch], constants[ch - 6]);
        checked[ch] = true;
    }
    QCOMPARE(r.values[20], 0.0);
    QCOMPARE(r.values[59], 0.0);
    checked[20] = checked[59] = true;
    QCOMPARE(r.values[60], 2.0);
    checked[60] = true;
    for (int ch = 61; ch <= 77; ++ch) {
        QVERIFY2(r.values[ch] == flagFor(ch), qPrintable(mismatch(ch, r.values[ch], flagFor(ch))));
        checked[ch] = true;
    }
    QVERIFY(!checked.contains(false));
}

void TestFrameDecoder::missionClock_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<double>("clock");
    // The clock is the big-endian 32-bit field in bytes 31..34; any value with the top bit set
    // reads 0 rather than a negative or huge number. Bytes 01 02 03 04 give 0x01020304 = 16909060.
    QTest::newRow("largest positive") << hex("7FFFFFFF") << 2147483647.0;
    QTest::newRow("first bit set") << hex("80000000") << 0.0;
    QTest::newRow("first bit and more") << hex("80000001") << 0.0;
    QTest::newRow("third byte") << hex("00010000") << 65536.0;
    QTest::newRow("each byte counts") << hex("01020304") << 16909060.0;
}

void TestFrameDecoder::missionClock()
{
    QFETCH(QByteArray, bytes);
    QFETCH(double, clock);
    QByteArray frame(125, '\0');
    // Bytes 31..34 are bits 249..280, directly before word 0.
    frame.replace(31, 4, bytes);
    Telemetry t;
    decodeFrame(t, frame, QString());
    QCOMPARE(t.store.missionClock(1), clock);
}

void TestFrameDecoder::batteryTemp_data()
{
    QTest::addColumn<quint32>("raw");
    QTest::addColumn<double>("value");
    // A raw below 240 has no temperature and reads 0; 2333 is the raw whose temperature is 0 °C
    // (as the layout tests' rawForValue rows show), not a missing value.
    QTest::newRow("239 has no value") << 239u << 0.0;
    QTest::newRow("0 has no value") << 0u << 0.0;
    QTest::newRow("240") << 240u << 71.76;
    QTest::newRow("1000") << 1000u << 28.6131;
    QTest::newRow("2333") << 2333u << 0.0;
}

void TestFrameDecoder::batteryTemp()
{
    QFETCH(quint32, raw);
    QFETCH(double, value);
    Telemetry t;
    decodeFrame(t, frameWithAllWords(raw), QString());
    for (int ch = 0; ch <= 2; ++ch)
        COMPARE_VALUE(t.store, 1, ch, value);
    // A missing battery temperature must not spoil the channels decoded after it.
    COMPARE_VALUE(t.store, 1, 3, double(raw));
}

void TestFrameDecoder::batteryTempWithoutValueReadsZeroInReusedSlot()
{
    // Record 2 gets raw 239 right after record 1 held a real value; after clear() the next record
    // is number 1 again, and all three channels must read 0 rather than what that number held
    // before.
    Telemetry t;
    decodeFrame(t, frameWithAllWords(240), QString());
    decodeFrame(t, frameWithAllWords(239), QString());
    COMPARE_VALUE(t.store, 1, 0, 71.76);
    QCOMPARE(t.store.value(2, 0), 0.0); // not carried over from the record before

    t.store.clear();
    decodeFrame(t, frameWithAllWords(239), QString());
    for (int ch = 0; ch <= 2; ++ch)
        QCOMPARE(t.store.value(1, ch), 0.0);
}

void TestFrameDecoder::tempCurve_data()
{
    QTest::addColumn<quint32>("raw");
    QTest::addColumn<double>("value");
    // The curve has a root branch up to raw 1706 and a linear branch from 1707; raws 0 and 4095
    // match the all-zero and all-0xFF rows of filledFrames.
    QTest::newRow("0") << 0u << -123.4558;
    QTest::newRow("5") << 5u << -123.2434;
    QTest::newRow("1706, upper end of the root branch") << 1706u << -1.4579;
    QTest::newRow("1707, start of the linear branch") << 1707u << -0.3696;
    QTest::newRow("2048") << 2048u << 114.2064;
    QTest::newRow("4095") << 4095u << 801.9984;
}

void TestFrameDecoder::tempCurve()
{
    QFETCH(quint32, raw);
    QFETCH(double, value);
    Telemetry t;
    decodeFrame(t, frameWithAllWords(raw), QString());
    for (int ch : TempCurveChannels)
        COMPARE_VALUE(t.store, 1, ch, value);
}

void TestFrameDecoder::pathText_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("path");
    // The path is the source callsign, " -> ", then the destination with its padding spaces; a cut
    // frame keeps only the characters whose bytes it holds: 10 bytes keep source bytes 7..9,
    // "ABC", and 3 bytes leave the destination three characters long.
    QTest::newRow("whole frame") << 125 << QStringLiteral("ABCDEF -> XY    ");
    QTest::newRow("ends in the source callsign") << 10 << QStringLiteral("ABC -> XY    ");
    QTest::newRow("ends before the source callsign") << 7 << QStringLiteral(" -> XY    ");
    QTest::newRow("ends in the destination callsign") << 3 << QStringLiteral(" -> XY ");
    QTest::newRow("empty frame") << 0 << QStringLiteral(" -> ");
}

void TestFrameDecoder::pathText()
{
    QFETCH(int, length);
    QFETCH(QString, path);
    QByteArray frame(125, '\0');
    frame.replace(0, 7, hex("B0B24040404040E0")); // destination and its SSID byte
    frame.replace(7, 7, hex("828486888A8C61")); // source and its SSID byte
    Telemetry t;
    decodeFrame(t, frame.left(length), QString());
    QCOMPARE(t.store.pathText(1), path);
    QCOMPARE(recordReads(t.store, 1).pathText, path);
}

void TestFrameDecoder::anyLengthAddsOneRecordAndOneLine_data()
{
    QTest::addColumn<int>("length");
    // Lengths around 125 and far beyond it; each decode must add exactly one record and one dump
    // line of three characters per byte.
    for (int length : { 0, 1, 34, 100, 124, 125, 126, 10000 })
        QTest::addRow("%d bytes", length) << length;
}

void TestFrameDecoder::anyLengthAddsOneRecordAndOneLine()
{
    QFETCH(int, length);
    QByteArray frame(length, Qt::Uninitialized);
    for (int i = 0; i < length; ++i)
        frame[i] = static_cast<char>(i * 37 + 11);

    Telemetry t;
    // A full frame goes first, so the odd-length frame must be appended as record 2 with its own
    // reception text.
    decodeFrame(t, QByteArray(125, '\x11'), QStringLiteral("first"));
    decodeFrame(t, frame, QStringLiteral("second"));
    QCOMPARE(t.store.recordCount(), 2);
    QCOMPARE(t.store.receivedAt(2), QStringLiteral("second"));
    QCOMPARE(t.dump.lineCount(), 2);
    const QString line = t.dump.line(1);
    QCOMPARE(line.size(), 3 * length);
    QCOMPARE(line, QString::fromLatin1(frame.toHex(' ').toUpper() + (length ? " " : "")));
}

// Bit positions end at 800: channel 44 (from bit 797) reads the four bits that remain, every
// field after it reads raw 0.
void TestFrameDecoder::frameOf100Bytes()
{
    QByteArray frame(100, '\xFF');
    // 0xA5 fills bits 793..800 and straddles the cut: its high nibble ends channel 43's word and
    // its low nibble is all that channel 44's word gets.
    frame[99] = '\xA5';
    Telemetry t;
    decodeFrame(t, frame, QString());
    const RecordReads r = recordReads(t.store, 1);
    COMPARE_VALUE(t.store, 1, 43, 800.3184); // word 42 (bits 785..796) is still complete: raw 0xFFA
    COMPARE_VALUE(t.store, 1, 44, -123.2434); // raw 5
    // Raw 0 reads 11.3785 on the ss6 channels and -123.4558 on the temperature curve, the same as
    // in an all-zero frame.
    for (int ch = 45; ch <= 50; ++ch)
        COMPARE_VALUE(t.store, 1, ch, 11.3785);
    for (int ch : { 51, 52, 56 })
        COMPARE_VALUE(t.store, 1, ch, -123.4558);
    for (int ch : { 53, 54, 55, 57, 58 })
        QCOMPARE(r.values[ch], 0.0);
    for (int ch = 60; ch <= 77; ++ch)
        QCOMPARE(r.values[ch], 0.0);
    // A channel well inside the cut frame still reads its 0xFF bits as 4095.
    QCOMPARE(r.values[30], 4095.0);
}

void TestFrameDecoder::bytesAfterThe125thOnlyShowInTheDump()
{
    QByteArray frame(125, Qt::Uninitialized);
    for (int i = 0; i < 125; ++i)
        frame[i] = static_cast<char>(i * 53 + 7);
    Telemetry t;
    decodeFrame(t, frame, QStringLiteral("x"));
    // The same 125 bytes plus one more: the extra byte changes no decoded value, only the dump
    // line, which grows from 375 to 378 characters.
    decodeFrame(t, frame + '\xC0', QStringLiteral("x"));

    const RecordReads a = recordReads(t.store, 1);
    const RecordReads b = recordReads(t.store, 2);
    QCOMPARE(b.values, a.values);
    QCOMPARE(b.missionClock, a.missionClock);
    QCOMPARE(b.sequence, a.sequence);
    QCOMPARE(b.opMode, a.opMode);
    QCOMPARE(b.pathText, a.pathText);
    QCOMPARE(t.dump.line(1).size(), 378);
    QVERIFY(t.dump.line(1).endsWith(QLatin1String(" C0 ")));
    QCOMPARE(t.dump.line(1).left(375), t.dump.line(0));
}

void TestFrameDecoder::tenFramesInOrder()
{
    Telemetry t;
    for (int i = 0; i < 10; ++i) {
        // Each frame is filled with byte i, so its sequence byte reads i and its dump line starts
        // "0i 0i ".
        QByteArray frame(125, static_cast<char>(i));
        decodeFrame(t, frame, QStringLiteral("2024-05-06 07:08:%1.000 UTC").arg(i, 2, 10, QLatin1Char('0')));
    }
    QCOMPARE(t.store.recordCount(), 10);
    QCOMPARE(t.dump.lineCount(), 10);
    for (int i = 0; i < 10; ++i) {
        QCOMPARE(t.store.sequence(i + 1), double(i));
        QCOMPARE(
            t.store.receivedAt(i + 1), QStringLiteral("2024-05-06 07:08:%1.000 UTC").arg(i, 2, 10, QLatin1Char('0')));
        QVERIFY(t.dump.line(i).startsWith(QStringLiteral("0%1 0%1 ").arg(i)));
    }
}

void TestFrameDecoder::takesTheTimeItIsGiven()
{
    // A time and a text that is none: each record keeps what its frame came with.
    Telemetry t;
    // FrameTime::at carries a parsed time, while FrameTime built from a string carries only that
    // text; for record 3, receivedMs must equal the milliseconds of the time passed in.
    const FrameTime time = FrameTime::at(parseReceptionTime(u"2023-12-31 23:59:59.999 UTC"), TimeForm::Full);
    decodeFrame(t, QByteArray(125, '\0'), time);
    decodeFrame(t, QByteArray(125, '\0'), FrameTime(QStringLiteral("later")));
    decodeFrame(t, QByteArray(125, '\0'), time);
    QCOMPARE(t.store.receivedAt(1), QStringLiteral("2023-12-31 23:59:59.999 UTC"));
    QCOMPARE(t.store.receivedAt(2), QStringLiteral("later"));
    QCOMPARE(t.store.receivedAt(3), QStringLiteral("2023-12-31 23:59:59.999 UTC"));
    QCOMPARE(t.store.receivedMs(3), time.ms());
}

void TestFrameDecoder::fieldValue_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<int>("pos");
    QTest::addColumn<int>("width");
    QTest::addColumn<quint32>("value");
    // Positions count from 1 at the top bit of the first byte. A field running past the end yields
    // only the bits present, unshifted: bits 21..24 of AB CD EF are 0xF, bits 17..24 are 0xEF, and
    // a field starting past the end or in an empty frame reads 0.
    QTest::newRow("first bit") << hex("80") << 1 << 1 << 1u;
    QTest::newRow("last bit of a byte") << hex("01") << 8 << 1 << 1u;
    QTest::newRow("even word") << hex("ABCDEF") << 1 << 12 << 0xABCu;
    QTest::newRow("odd word") << hex("ABCDEF") << 13 << 12 << 0xDEFu;
    QTest::newRow("across three bytes") << hex("0FFFF0") << 5 << 16 << 0xFFFFu;
    QTest::newRow("32 bits unaligned") << hex("F123456789") << 5 << 32 << 0x12345678u;
    QTest::newRow("cut by the end") << hex("ABCDEF") << 21 << 12 << 0xFu;
    QTest::newRow("cut at a byte boundary") << hex("ABCDEF") << 17 << 12 << 0xEFu;
    QTest::newRow("starts at the end") << hex("ABCDEF") << 25 << 8 << 0u;
    QTest::newRow("empty frame") << QByteArray() << 1 << 8 << 0u;
}

void TestFrameDecoder::fieldValue()
{
    QFETCH(QByteArray, frame);
    QFETCH(int, pos);
    QFETCH(int, width);
    QFETCH(quint32, value);
    QCOMPARE(FrameLayout::fieldValue(frame, pos, width), value);
}

QTEST_APPLESS_MAIN(TestFrameDecoder)
#include "tst_framedecoder.moc"
