// Reading SatNOGS telemetry: the line forms of every period, the API's JSON, duplicates, order, hex
// frames, bad input and the window calls.

#include "sources/satnogsreader.h"

#include "core/framedecoder.h"
#include "sources/satnogsitems.h"
#include "tests/support/recordingreport.h"
#include "tests/support/tricklebuffer.h"

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <thread>
#include <utility>

#include <sys/stat.h>

namespace {

/** A 125-byte frame with its sequence byte (24) set to seq. */
QByteArray frameBytes(int seq)
{
    // Every byte but the sequence byte is 0x42, so two frames differ only at byte 24, and the
    // sequence read back from the store shows which line a record came from. seq is cast to char,
    // so values above 255 wrap; callers that count past a byte pass i & 0xFF.
    QByteArray frame(125, '\x42');
    frame[24] = static_cast<char>(seq);
    return frame;
}

/** One export line without its LF: time, comma, 250 hex digits. */
QByteArray exportLine(int seq, const QByteArray &stamp = "2021-03-04 05:06:07")
{
    // The 19-character stamp and the comma put the first hex digit at offset 20, and the 125 bytes
    // give 250 upper-case digits, so a default line is 270 bytes long; byte n's two digits start
    // at offset 20 + 2n.
    return stamp + ',' + frameBytes(seq).toHex().toUpper();
}

// Appends end after every line, the last one too, so a non-empty list always ends with a line end
// and an empty list gives an empty array; rows that need a last line without one add it after the
// call.
QByteArray lines(const QByteArrayList &list, const QByteArray &end = "\n")
{
    QByteArray out;
    for (const QByteArray &line : list)
        out += line + end;
    return out;
}

/**
 * Reads text as from a file (a device that can seek: read twice, the second time from its end) or as
 * from a pipe (handed over piece bytes at a time: each kept frame held until it ends).
 */
ReadResult readAs(bool pipe, const QByteArray &text, Telemetry &telemetry, RecordingReport &view, qint64 piece = 100)
{
    // The pipe branch hands the reader a sequential device, so it cannot seek back and must hold
    // what it keeps as it goes.
    if (pipe) {
        TrickleBuffer device(text, piece);
        return readSatnogsDevice(device, telemetry, view);
    }
    // QBuffer takes a non-const QByteArray pointer, so the const text is copied; the copy stays
    // alive until the read returns because the buffer reads from it in place.
    QByteArray copy = text;
    QBuffer device(&copy);
    // An unopened QBuffer gives no data, so the reader would see an empty input.
    device.open(QIODevice::ReadOnly);
    return readSatnogsDevice(device, telemetry, view);
}

/** Adds a row twice, to be read from a file and from a pipe: the table's last column is "pipe". */
template <typename... Values> void fileAndPipeRows(const char *name, const Values &...values)
{
    // Each name gives a "file" row, then a "pipe" row; the fold streams the values in column order
    // and the bool last, so every data function that uses this must add its "pipe" column after
    // all the others.
    for (const bool pipe : { false, true })
        (QTest::addRow("%s, %s", name, pipe ? "pipe" : "file") << ... << values) << pipe;
}

// What load() reads back from a Telemetry: each record's sequence byte and time text in store
// order, the two count lines, the byte length of each frame line of the dump, and the current time
// text.
struct Loaded {
    QList<int> sequences;
    QStringList stamps;
    QStringList dumpCounts; // the two count lines
    QList<qsizetype> frameLengths; // bytes of each decoded frame, from its dump line
    QString timeLeft;
};

// Always reads from a seekable QBuffer, never as a pipe; form lets a test force the JSON reading,
// and result, when not null, receives the reader's ReadResult.
Loaded load(const QByteArray &text, RecordingReport &view, Telemetry &telemetry, SatnogsForm form = SatnogsForm::Detect,
    ReadResult *result = nullptr)
{
    QByteArray copy = text;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    const ReadResult loaded = readSatnogsDevice(buffer, telemetry, view, form);
    if (result)
        *result = loaded;
    Loaded out;
    // Store records are numbered from 1 up to recordCount(), while dump lines start at 0.
    for (int i = 1; i <= telemetry.store.recordCount(); ++i) {
        out.sequences << static_cast<int>(telemetry.store.sequence(i));
        out.stamps << telemetry.store.receivedAt(i);
    }
    for (qsizetype i = 0; i < telemetry.dump.lineCount(); ++i) {
        // The first two dump lines hold the counts; every later one is a decoded frame.
        if (i < 2)
            out.dumpCounts << telemetry.dump.line(i);
        else
            out.frameLengths << telemetry.dump.lineLength(i) / 3;
    }
    out.timeLeft = telemetry.timeLeft.toString();
    return out;
}

/** Everything one load leaves behind: records, dump, current time, result and reports. */
struct Outcome {
    QByteArrayList frames;
    QStringList stamps;
    QStringList dump;
    QString timeLeft;
    QString error;
    QList<qint64> counts; // bytes, lines, kept, without frame, records
    QStringList calls;
    QList<QPair<qint64, qint64>> progress;
};

/**
 * Loads text from a file-like device (seekable) or a pipe-like one (sequential). At the first
 * report of lines left a live frame arrives, as it may in the window.
 */
Outcome loadFrom(const QByteArray &text, bool sequential, qint64 piece = 4093)
{
    Telemetry telemetry;
    // Set to "before" so that a load which never touches the current time can be seen.
    telemetry.timeLeft = FrameTime(QStringLiteral("before"));
    RecordingReport view;
    // The lambda's own live flag, captured by value and mutable, lets only the first events call
    // decode the extra frame; std::exchange returns true once and leaves it false.
    view.onEvents = [&telemetry, live = true]() mutable {
        if (std::exchange(live, false)) {
            // The 2030 time lies after every line's time, so the final timeLeft shows whether the
            // load wrote the current time after the live frame arrived.
            telemetry.timeLeft = FrameTime(QStringLiteral("2030-01-01 00:00:00.000 UTC"));
            // Sequence byte 0xEE marks this frame so that the checks can tell it apart from the
            // frames of the text.
            decodeFrame(telemetry, frameBytes(0xEE), telemetry.timeLeft);
        }
    };
    // piece defaults to 4093 here, while readAs defaults to 100.
    const ReadResult load = readAs(sequential, text, telemetry, view, piece);
    Outcome out;
    for (int i = 1; i <= telemetry.store.recordCount(); ++i) {
        out.frames << telemetry.store.frame(i).toByteArray();
        out.stamps << telemetry.store.receivedAt(i);
    }
    for (qsizetype i = 0; i < telemetry.dump.lineCount(); ++i)
        out.dump << telemetry.dump.line(i);
    out.timeLeft = telemetry.timeLeft.toString();
    out.error = load.error;
    // The order must match the comment on Outcome::counts; lineEndsInAnyMix reads counts[3] as
    // withoutFrame.
    out.counts = { load.bytes, load.lines, load.kept, load.withoutFrame, load.records };
    out.calls = view.calls;
    out.progress = view.progressCalls;
    return out;
}

// Checks error and counts first, so a difference there shows before the record-by-record checks;
// frames are compared as hex so that a failure prints readable bytes.
void compareOutcomes(const Outcome &file, const Outcome &pipe)
{
    QCOMPARE(file.error, pipe.error);
    QCOMPARE(file.counts, pipe.counts);
    // The sizes are compared before the loop, which indexes the pipe's frames and stamps with the
    // file's indices.
    QCOMPARE(file.frames.size(), pipe.frames.size());
    for (qsizetype i = 0; i < file.frames.size(); ++i) {
        QCOMPARE(file.frames[i].toHex(), pipe.frames[i].toHex());
        QCOMPARE(file.stamps[i], pipe.stamps[i]);
    }
    QCOMPARE(file.dump, pipe.dump);
    QCOMPARE(file.timeLeft, pipe.timeLeft);
    QCOMPARE(file.calls, pipe.calls);
    QCOMPARE(file.progress, pipe.progress);
}

// The two dump lines every load writes first: lines read, then lines kept once adjacent duplicates
// are dropped.
QStringList counts(int n, int m)
{
    return { QStringLiteral("records from SatNOGS: %1").arg(n),
        QStringLiteral("after removing duplicates: %1").arg(m) };
}

} // namespace

// QTest runs each private slot; a slot with a _data twin runs once per row the twin adds and
// fetches the row's columns by name.
class TestSatnogsReader : public QObject
{
    Q_OBJECT

private slots:
    void adjacentDuplicatesAreRemoved_data()
    {
        // Each row lists lines and how many remain once equal neighbours merge; only neighbours
        // count, so a line equal to one further back is kept.
        QTest::addColumn<QByteArrayList>("lines");
        QTest::addColumn<int>("kept");
        QTest::newRow("empty") << QByteArrayList {} << 0;
        QTest::newRow("one line") << QByteArrayList { "a" } << 1;
        // Only the second A follows an equal line, so three of the four remain.
        QTest::newRow("A A B A") << QByteArrayList { "A", "A", "B", "A" } << 3;
        QTest::newRow("runs shrink to one") << QByteArrayList { "x", "x", "x", "y", "y", "x", "x" } << 3;
        // Comparison is byte for byte, so "ab" and "AB" differ.
        QTest::newRow("case matters") << QByteArrayList { "ab", "AB", "ab" } << 3;
        // The two leading empty lines are neighbours and merge; the last one follows "a" and
        // stays, leaving three.
        QTest::newRow("empty lines") << QByteArrayList { "", "", "a", "" } << 3;
        QTest::newRow("prefix is not equal") << QByteArrayList { "abc", "ab", "abc" } << 3;
        // The CR before an LF is not part of the compared text, so "a\r" and "a" merge and two
        // remain.
        QTest::newRow("CR LF equals LF") << QByteArrayList { "a\r", "a", "b" } << 2;

        // Several stations report one reception: time and frame decide, the station fields do not.
        const QByteArray hex = frameBytes(1).toHex();
        const QByteArray other = frameBytes(2).toHex();
        const QByteArray at1 = "2024-03-10 09:53:03|" + hex + "||Station_1";
        const QByteArray at2 = "2024-03-10 09:53:03|" + hex + "||Station_2";
        const QByteArray later = "2024-03-10 09:53:04|" + hex + "||Station_2";
        const QByteArray second = "2024-03-10 09:53:03|" + other + "||Station_2";
        // at1 and at2 share time and frame, so at2 and the repeated at1 merge into the first;
        // second has another frame, after which at2 is new again: three kept.
        QTest::newRow("stations of one reception") << QByteArrayList { at1, at2, at1, second, at2 } << 3;
        QTest::newRow("other time, other reception") << QByteArrayList { at1, later } << 2;
        const QByteArray twoFields = "2024-03-10 09:53:03|" + hex;
        // With only two fields the whole line is compared, so twoFields differs from at1 and from
        // twoFields plus "|"; only the last repeat merges, leaving four.
        QTest::newRow("without a station field, whole lines")
            << QByteArrayList { twoFields, at1, twoFields, twoFields + "|", twoFields + "|" } << 4;
        const QByteArray lowerCase = "2024-03-10 09:53:03|" + QByteArray(125, '\xab').toHex() + "||Station_1";
        const QByteArray upperCase = "2024-03-10 09:53:03|" + QByteArray(125, '\xab').toHex().toUpper() + "||Station_2";
        // Both lines carry the same bytes written in other letter case and differ in station as
        // well, yet both are kept: frame text is compared as written.
        QTest::newRow("frame text case matters") << QByteArrayList { lowerCase, upperCase } << 2;
    }

    void adjacentDuplicatesAreRemoved()
    {
        QFETCH(QByteArrayList, lines);
        QFETCH(int, kept);
        const QByteArrayList list = lines;
        Telemetry telemetry;
        RecordingReport view;
        load(::lines(list), view, telemetry);
        // The first count is every line read, here one per list entry because lines() ends each
        // with an LF.
        QCOMPARE(telemetry.dump.line(0), QStringLiteral("records from SatNOGS: %1").arg(list.size()));
        QCOMPARE(telemetry.dump.line(1), QStringLiteral("after removing duplicates: %1").arg(kept));
    }

    void linesLoadLastFirst_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QStringList>("dumpCounts");
        // Records are listed in store order, which runs from the text's last line to its first.
        QTest::addColumn<QList<int>>("sequences");
        QTest::addColumn<QString>("stampAfter"); // timeLeft after the load; it was "before"

        const QByteArray a = exportLine(1, "2021-01-01 00:00:01");
        const QByteArray b = exportLine(2, "2021-01-01 00:00:02");
        const QByteArray c = exportLine(3, "2021-01-01 00:00:03");
        const QString first = QStringLiteral("2021-01-01 00:00:01");

        // a, b, c give records 3, 2, 1, and the current time becomes that of the text's first
        // line, the last one decoded.
        QTest::newRow("three lines") << lines({ a, b, c }) << counts(3, 3) << QList<int> { 3, 2, 1 } << first;
        // Four lines read, three kept; read from the end, the kept A, B, A give sequences 1, 2, 1.
        QTest::newRow("A A B A") << lines({ a, a, b, a }) << counts(4, 3) << QList<int> { 1, 2, 1 } << first;
        QTest::newRow("CR LF line ends") << lines({ a, b, c }, "\r\n") << counts(3, 3) << QList<int> { 3, 2, 1 }
                                         << first;
        // Each "\r\r\n" ends the line at the first CR, and the CR LF then ends an empty line, so
        // a, "", b, "" are four lines with no equal neighbours.
        QTest::newRow("CR, then CR LF: an empty line between")
            << lines({ a, b }, "\r\r\n") << counts(4, 4) << QList<int> { 2, 1 } << first;
        QTest::newRow("last line without LF counts")
            << lines({ a, b }) + c << counts(3, 3) << QList<int> { 3, 2, 1 } << first;
        // The header has no frame yet, being the first line, still gives the current time its
        // text.
        QTest::newRow("header line sets the stamp, adds nothing")
            << lines({ "time,frame", a }) << counts(2, 2) << QList<int> { 1 } << QStringLiteral("time,frame");
        QTest::newRow("lower-case hex") << lines({ a.toLower() }) << counts(1, 1) << QList<int> { 1 } << first;
        // 248 or 252 digits count as a line but give no frame; the current time still comes from
        // that line.
        QTest::newRow("248 digits") << lines({ a.chopped(2) }) << counts(1, 1) << QList<int> {} << first;
        QTest::newRow("252 digits") << lines({ a + "00" }) << counts(1, 1) << QList<int> {} << first;
        // Replacing the comma with X still yields record 1, because in this form the frame is
        // taken from offset 20 on whatever the separator.
        QTest::newRow("separator not looked at")
            << lines({ "2021-01-01 00:00:01X" + a.sliced(20) }) << counts(1, 1) << QList<int> { 1 } << first;
        // Three empty lines merge into one kept line and leave the current time empty rather than
        // "before".
        QTest::newRow("empty lines") << QByteArray("\n\n\n") << counts(3, 1) << QList<int> {} << QString();
        // A 1 MiB line of 'f' gives no frame, and the current time becomes its first 19
        // characters.
        QTest::newRow("huge line") << lines({ QByteArray(1 << 20, 'f') }) << counts(1, 1) << QList<int> {}
                                   << QStringLiteral("fffffffffffffffffff");
        // With no line at all nothing touches the current time.
        QTest::newRow("empty file") << QByteArray() << counts(0, 0) << QList<int> {} << QStringLiteral("before");
        QTest::newRow("no LF at all") << a << counts(1, 1) << QList<int> { 1 } << first;
        // A last line ended by a lone CR counts like one ended by LF.
        QTest::newRow("last line CR without LF")
            << lines({ a }) + b + '\r' << counts(2, 2) << QList<int> { 2, 1 } << first;
        // The bytes EF BB BF before the first line are dropped, so its time reads as written.
        QTest::newRow("byte order mark") << "\xEF\xBB\xBF" + lines({ a, b }) << counts(2, 2) << QList<int> { 2, 1 }
                                         << QStringLiteral("2021-01-01 00:00:01");
    }

    void linesLoadLastFirst()
    {
        QFETCH(QByteArray, text);
        QFETCH(QStringList, dumpCounts);
        QFETCH(QList<int>, sequences);
        QFETCH(QString, stampAfter);
        Telemetry telemetry;
        telemetry.timeLeft = FrameTime(QStringLiteral("before"));
        RecordingReport view;
        const Loaded loaded = load(text, view, telemetry);
        QCOMPARE(loaded.dumpCounts, dumpCounts);
        QCOMPARE(loaded.sequences, sequences);
        // frameLengths counts the dump's frame lines, so this also checks that each record gets
        // exactly one.
        QCOMPARE(loaded.frameLengths.size(), sequences.size());
        QCOMPARE(loaded.timeLeft, stampAfter);
    }

    // Every form an export has had, one line each: the record's time text, or no record at all.
    void lineForms_data()
    {
        // Each row is one line read on its own; stamp is both the record's time text and the
        // expected current time.
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("stamp"); // empty: the line adds no record

        const QByteArray hex = frameBytes(5).toHex().toUpper();
        const QByteArray lower = hex.toLower();
        QTest::newRow("first exports") << "2021-03-04 05:06:07," + hex << "2021-03-04 05:06:07";
        // A positional line keeps its time text unchanged, T and all.
        QTest::newRow("positional, time taken as written") << "2021-01-05T22:28:09|" + hex << "2021-01-05T22:28:09";
        QTest::newRow("today, four fields") << "2024-03-10 09:53:03|" + hex + "||Station_22-KO04hr"
                                            << "2024-03-10 09:53:03";
        QTest::newRow("today, station empty") << "2024-03-10 09:53:03|" + hex + "||"
                                              << "2024-03-10 09:53:03";
        QTest::newRow("2017-2021") << "2021-01-05 22:28:09|" + lower + "|"
                                   << "2021-01-05 22:28:09";
        // The basic date 20170401T04:17:58Z is shown in the space form; the middle field is the
        // observer, as stationsAsTheLinesNameThem checks.
        QTest::newRow("before mid-2017") << "20170401T04:17:58Z,observer," + hex << "2017-04-01 04:17:58";
        QTest::newRow("DB API time") << "2021-01-05T22:28:09Z|" + lower << "2021-01-05 22:28:09";
        // A fraction is shown to the millisecond with " UTC" after it, .123456 giving .123 and .5
        // giving .500, while a whole second gets no suffix.
        QTest::newRow("fraction") << "2021-01-05T22:28:09.123456Z|" + hex << "2021-01-05 22:28:09.123 UTC";
        QTest::newRow("fraction, space form") << "2021-01-05 22:28:09.5|" + hex + "|x"
                                              << "2021-01-05 22:28:09.500 UTC";
        // The frame may come before the time.
        QTest::newRow("frame first") << hex + "|2021-01-05T22:28:09Z"
                                     << "2021-01-05 22:28:09";
        // Quotes around time and frame are not part of either, and a comma inside a quoted station
        // does not split the line.
        QTest::newRow("spreadsheet") << "\"2021-01-05 22:28:09\",\"" + hex + "\""
                                     << "2021-01-05 22:28:09";
        QTest::newRow("spreadsheet, station with comma") << "\"2021-01-05 22:28:09\",\"" + hex + "\",\"Graz, AT\""
                                                         << "2021-01-05 22:28:09";
        // A quote left open to the end of the line still yields the frame.
        QTest::newRow("quote never closes") << "\"2021-01-05 22:28:09\",\"" + hex << "2021-01-05 22:28:09";
        // With no time field the time text is the line's first 19 characters: "x|" and 17 hex
        // digits.
        QTest::newRow("no time: first 19 characters") << "x|" + hex + "|y" << QString::fromLatin1("x|" + hex.left(17));
        // 2021 had no 29 February, so the text is kept as written, while a real leap day is
        // rewritten in the space form.
        QTest::newRow("impossible date: first 19 characters") << "2021-02-29 10:00:00|" + hex + "||S"
                                                              << "2021-02-29 10:00:00";
        QTest::newRow("leap day") << "2024-02-29T10:00:00Z|" + hex << "2024-02-29 10:00:00";
        // An ISO time with a fraction but no Z is not taken as a time; its first 19 characters are
        // kept, dropping ".1".
        QTest::newRow("ISO time without Z: first 19") << "2021-01-05T22:28:09.1|" + hex << "2021-01-05T22:28:09";
        QTest::newRow("NUL in station") << "2024-03-10 09:53:03|" + hex + "||" + QByteArray(3, '\0')
                                        << "2024-03-10 09:53:03";
        // From here on the rows add no record, and each such line must count as one without frame.
        QTest::newRow("header") << QByteArray("timestamp|frame") << "";
        // Non-hex in the frame field, 248 or 252 digits, or blanks around the digits all leave the
        // field without a frame.
        QTest::newRow("non-hex in frame field") << "2024-03-10 09:53:03|" + hex.left(248) + "G0||S"
                                                << "";
        QTest::newRow("248 digits in field") << "2024-03-10 09:53:03|" + hex.left(248) + "||S"
                                             << "";
        QTest::newRow("252 digits in field") << "2024-03-10 09:53:03|" + hex + "00||S"
                                             << "";
        QTest::newRow("frame with blanks") << "2024-03-10 09:53:03| " + hex + " ||S"
                                           << "";
        QTest::newRow("empty line") << QByteArray() << "";
    }

    void lineForms()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, stamp);
        Telemetry telemetry;
        RecordingReport view;
        ReadResult result;
        // The LF added here makes every row exactly one line, the empty one included.
        const Loaded loaded = load(line + '\n', view, telemetry, SatnogsForm::Detect, &result);
        QVERIFY(result.ok());
        QCOMPARE(result.lines, 1);
        QCOMPARE(result.withoutFrame, stamp.isEmpty() ? 1 : 0);
        if (stamp.isEmpty()) {
            QCOMPARE(loaded.sequences, QList<int> {});
            return;
        }
        QCOMPARE(loaded.sequences, QList<int> { 5 });
        QCOMPARE(loaded.stamps, QStringList { stamp });
        QCOMPARE(loaded.timeLeft, stamp);
        // The dump writes each byte as two upper-case hex digits and a space, the last byte too.
        QCOMPARE(telemetry.dump.line(2), QString::fromLatin1(frameBytes(5).toHex(' ').toUpper() + ' '));
    }

    void stationsAsTheLinesNameThem_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QStringList>("stations"); // of the records, in their order
        QTest::addColumn<bool>("pipe");

        const QByteArray hex = frameBytes(5).toHex().toUpper();
        // Wraps one line with its LF and its single expected station into a file row and a pipe
        // row.
        const auto row = [](const char *name, const QByteArray &line, const QString &station) {
            fileAndPipeRows(name, QByteArray(line + '\n'), QStringList { station });
        };
        row("today", "2024-03-10 09:53:03|" + hex + "||Station_22-KO04hr", "Station_22-KO04hr");
        row("today, station empty", "2024-03-10 09:53:03|" + hex + "||", "");
        // Spaces around the station are trimmed.
        row("today, spaces around", "2024-03-10 09:53:03|" + hex + "|| Graz ", "Graz");
        row("before mid-2017", "20170401T04:17:58Z,observer," + hex, "observer");
        row("spreadsheet, station with comma", "\"2021-01-05 22:28:09\",\"" + hex + "\",\"Graz, AT\"", "Graz, AT");
        // The station is read as UTF-8, and the backslash stays as it is instead of starting an
        // escape.
        row("backslash and UTF-8", "2024-03-10 09:53:03|" + hex + "||DL\\1 Z\xC3\xBCrich", u"DL\\1 Z\u00FCrich"_qs);
        // Two-field, positional and timeless lines give an empty station.
        row("2017-2021, two fields", "2021-01-05 22:28:09|" + hex, "");
        row("positional", exportLine(5), "");
        row("no time: no station", "x|" + hex + "|y", "");
        // The Graz and Wien lines are one reception with equal time and frame, so the record keeps
        // Graz, the first of them; the two-field line gives "".
        const QByteArrayList list { "2024-03-10 09:53:03|" + frameBytes(1).toHex() + "||Graz",
            "2024-03-10 09:53:03|" + frameBytes(1).toHex() + "||Wien",
            "2024-03-10 09:53:04|" + frameBytes(2).toHex() + "||Linz", "2024-03-10 09:53:05|" + frameBytes(3).toHex(),
            "2024-03-10 09:53:06|" + frameBytes(4).toHex() + "||Graz" };
        fileAndPipeRows(
            "several, the first of repeated receptions kept", lines(list), QStringList { "Graz", "", "Linz", "Graz" });
        // Builds one API element; seq picks the frame and the last digit of its second.
        const auto object = [](int seq, const QByteArray &observer) {
            return "{\"frame\": \"" + frameBytes(seq).toHex() + "\", \"timestamp\": \"2021-01-05T22:28:0"
                + QByteArray::number(seq) + "Z\"" + observer + "}";
        };
        // Elements load last first: the third, whose observer is the number 7, gets "", the second
        // has none, and the first keeps its text.
        fileAndPipeRows("JSON observer",
            QByteArray("[" + object(1, ", \"observer\": \"N0CALL-KO04\"") + ", " + object(2, "") + ", "
                + object(3, ", \"observer\": 7") + "]"),
            QStringList { "", "", "N0CALL-KO04" });
    }

    // The station each record keeps, from a file (read again from its end) and a pipe (held) alike.
    void stationsAsTheLinesNameThem()
    {
        QFETCH(QByteArray, text);
        QFETCH(QStringList, stations);
        QFETCH(bool, pipe);
        Telemetry telemetry;
        RecordingReport view;
        const ReadResult result = readAs(pipe, text, telemetry, view);
        QVERIFY2(result.ok(), qPrintable(result.error));
        QStringList kept;
        for (int i = 1; i <= telemetry.store.recordCount(); ++i)
            kept << telemetry.store.station(i);
        QCOMPARE(kept, stations);
    }

    void repeatedReceptionsLoadOnce()
    {
        const QByteArray hex = frameBytes(1).toHex();
        QByteArrayList list;
        for (const char *station : { "Graz", "Wien", "Linz" })
            list << "2024-03-10 09:53:03|" + hex + "||" + station;
        list << "2024-03-10 09:53:04|" + frameBytes(2).toHex() + "||Graz";
        Telemetry telemetry;
        RecordingReport view;
        const Loaded loaded = load(lines(list), view, telemetry);
        // Four lines, three of them one reception: two kept, loaded last first as 2, 1.
        QCOMPARE(loaded.dumpCounts, counts(4, 2));
        QCOMPARE(loaded.sequences, (QList<int> { 2, 1 }));
    }

    void linesLongerThanTheLimitCarryNoFrame()
    {
        // Far over the limit, between good lines, twice in a row: counted, one of the two kept, not held.
        const QByteArray a = exportLine(1, "2021-01-01 00:00:01");
        // huge is 10 MiB, far beyond the line limit.
        const QByteArray huge = "2021-01-01 00:00:02|" + QByteArray(10 << 20, 'A');
        Telemetry telemetry;
        RecordingReport view;
        ReadResult result;
        const Loaded loaded
            = load(lines({ a, huge, huge, huge + "B", a }), view, telemetry, SatnogsForm::Detect, &result);
        // The two equal huge lines merge, so 4 of 5 are kept; the one ending in B differs and
        // stays, and both good lines give sequence 1.
        QCOMPARE(loaded.dumpCounts, counts(5, 4));
        QCOMPARE(loaded.sequences, (QList<int> { 1, 1 }));
        // The count is 3, not 2: each over-long line is counted, the merged repeat too.
        QCOMPARE(result.withoutFrame, 3);
    }

    void json_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QStringList>("dumpCounts");
        QTest::addColumn<QList<int>>("sequences");
        QTest::addColumn<QStringList>("stamps");
        QTest::addColumn<int>("withoutFrame");
        QTest::addColumn<int>("skipped");

        // Each element also carries a "decoded" object holding "}" inside a string, so the element
        // must not end at that brace.
        auto object = [](int seq, const QByteArray &time, const QByteArray &observer) {
            return "{\"sat_id\": \"XYZ\", \"frame\": \"" + frameBytes(seq).toHex().toUpper() + "\", \"timestamp\": \""
                + time + "\", \"observer\": \"" + observer + "\", \"decoded\": {\"a\": [1, \"}\"]}}";
        };
        const QByteArray a = object(1, "2021-01-05T22:28:09Z", "N0CALL-KO04");
        const QByteArray a2 = object(1, "2021-01-05T22:28:09Z", "OTHER-JN88");
        const QByteArray b = object(2, "2021-01-05T22:29:10.250Z", "N0CALL-KO04");
        // a and a2 differ only in observer, so they are one reception: three elements, two kept;
        // b's .250 is shown to the millisecond, a's whole second is not.
        QTest::newRow("API answer, last first, repeats once")
            << "[" + a + ",\n " + a2 + ", " + b + "]\n"
            << counts(3, 2) << QList<int> { 2, 1 }
            << QStringList { "2021-01-05 22:29:10.250 UTC", "2021-01-05 22:28:09" } << 0 << 0;
        // A BOM, blanks, a tab and a newline before the array, and a blank after it, are all
        // accepted.
        QTest::newRow("white space and byte order mark")
            << "\xEF\xBB\xBF \n\t[" + b + "] " << counts(1, 1) << QList<int> { 2 }
            << QStringList { "2021-01-05 22:29:10.250 UTC" } << 0 << 0;
        QTest::newRow("empty array") << QByteArray("[ ]") << counts(0, 0) << QList<int> {} << QStringList {} << 0 << 0;
        // The NUL inside a text is read through; the element's empty frame makes it one without
        // frame, still counted among the two read.
        QTest::newRow("NUL in a text") << "[{\"observer\": \"" + QByteArray(1, '\0')
                + "\", \"frame\": \"\", "
                  "\"timestamp\": \"\"}, "
                + b + "]" << counts(2, 2)
                                       << QList<int> { 2 } << QStringList { "2021-01-05 22:29:10.250 UTC" } << 1 << 0;
        // Elements that are no telemetry object are passed over one by one and counted.
        QTest::newRow("odd elements skipped")
            << "[{\"frame\": 12, \"timestamp\": 3}, {\"timestamp\": \"2021-01-05T22:28:09Z\"}, 17, -1.5e3, true, null, "
               "\"a \\\" ] text\", [1, {\"x\": \"]\"}], {\"frame\": }, {\"frame\": \"ab\", \"timestamp\": [\"x\"]}, "
                + b + "]"
            << counts(1, 1) << QList<int> { 2 } << QStringList { "2021-01-05 22:29:10.250 UTC" } << 0 << 10;
        // The DB writes fractions of any length (none for a whole second) and may write an offset:
        // frames of one second keep their order by the milliseconds.
        QTest::newRow("fractions of one second") << "[" + object(4, "2026-12-13T10:00:01.5Z", "A") + ", "
                + object(3, "2026-12-13T10:00:01.123456Z", "A") + ", "
                + object(2, "2026-12-13T10:00:01.0004+00:00", "A") + ", " + object(1, "2026-12-13T10:00:00.99951Z", "A")
                + "]" << counts(4, 4) << QList<int> { 1, 2, 3, 4 }
                                                 << QStringList { "2026-12-13 10:00:01", "2026-12-13 10:00:01",
                                                        "2026-12-13 10:00:01.123 UTC", "2026-12-13 10:00:01.500 UTC" }
                                                 << 0 << 0;
        // A timestamp that is no date is kept as written. In the rows above, ten elements before b
        // are passed over without counting as read, and .99951 rounds up to the whole second
        // 10:00:01 while .0004 drops to it, so both show no fraction.
        QTest::newRow("time not a date") << "[{\"frame\": \"" + frameBytes(3).toHex()
                + "\", \"timestamp\": \"yesterday\"}]"
                                         << counts(1, 1) << QList<int> { 3 } << QStringList { "yesterday" } << 0 << 0;
    }

    void json()
    {
        QFETCH(QByteArray, text);
        QFETCH(QStringList, dumpCounts);
        QFETCH(QList<int>, sequences);
        QFETCH(QStringList, stamps);
        // Each row is read twice, once letting the reader detect the form and once forcing JSON,
        // and both must give the same result.
        for (const SatnogsForm form : { SatnogsForm::Detect, SatnogsForm::Json }) {
            Telemetry telemetry;
            RecordingReport view;
            ReadResult result;
            const Loaded loaded = load(text, view, telemetry, form, &result);
            QVERIFY2(result.ok(), qPrintable(result.error));
            QCOMPARE(loaded.dumpCounts, dumpCounts);
            QCOMPARE(loaded.sequences, sequences);
            QCOMPARE(loaded.stamps, stamps);
            QTEST(int(result.withoutFrame), "withoutFrame");
            QTEST(int(result.skipped), "skipped");
        }
    }

    void jsonThatIsNotTheApiArray_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("error");
        const QByteArray good
            = "{\"frame\": \"" + frameBytes(1).toHex() + "\", \"timestamp\": \"2021-01-05T22:28:09Z\"}";
        // An object, an empty file and CSV text all get the same error because none starts an
        // array.
        QTest::newRow("an object") << QByteArray("{\"detail\": \"Not found.\"}") << "not a JSON array";
        QTest::newRow("empty file") << QByteArray() << "not a JSON array";
        QTest::newRow("not JSON at all") << QByteArray("time,frame\n") << "not a JSON array";
        QTest::newRow("not closed") << "[" + good << "not closed";
        QTest::newRow("object not closed") << "[" + good.chopped(1) << "not closed";
        // "]}" closes the first object with the wrong bracket.
        QTest::newRow("nested wrongly") << "[" + good.chopped(1) + "]}]"
                                        << "broken after element 1";
        QTest::newRow("trailing comma") << "[" + good + ",]"
                                        << "element 2 of the JSON array is not a JSON value";
        QTest::newRow("number not closed") << "[" + good + ", 12"
                                           << "not closed";
        // Two objects with no comma between them break after the first.
        QTest::newRow("missing comma") << "[" + good + good + "]"
                                       << "broken after element 1";
        QTest::newRow("text after the array") << "[" + good + "] x"
                                              << "text after the end";
        // A frame of SatnogsMaxObjectLength characters plus its key makes the object longer than
        // the limit.
        QTest::newRow("object over the limit") << "[{\"frame\": \"" + QByteArray(SatnogsMaxObjectLength, 'a') + "\"}]"
                                               << "longer than";
    }

    void jsonThatIsNotTheApiArray()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, error);
        Telemetry telemetry;
        RecordingReport view;
        ReadResult result;
        // The JSON form is forced, so the CSV row is not read as lines.
        const Loaded loaded = load(text, view, telemetry, SatnogsForm::Json, &result);
        QVERIFY2(result.error.contains(error), qPrintable(result.error));
        // readable stays true: the data could be read, only its content is refused.
        QVERIFY(result.readable);
        // Even on error both count lines are written as 0 and no record is added.
        QCOMPARE(loaded.dumpCounts, counts(0, 0));
        QCOMPARE(loaded.sequences, QList<int> {});
        // The window is still told the load is done.
        QCOMPARE(view.calls.last(), QStringLiteral("done:satnogs"));
    }

    void dbItemsKeepTheirMilliseconds()
    {
        // What a fetch keeps: the same frame at .5 and at the whole second are two receptions, the
        // same time written two ways is one, and the array comes newest first to the millisecond.
        const auto item = [](const char *time, const char *frame) {
            return QJsonObject { { QStringLiteral("timestamp"), QLatin1StringView(time) },
                { QStringLiteral("frame"), QLatin1StringView(frame) } };
        };
        // add reports whether an element is new or repeats one already held.
        SatnogsItemSet items;
        QCOMPARE(items.add(item("2026-12-13T10:00:01Z", "aa")), SatnogsItemSet::Added::New);
        // Half a second later is another reception, even with the same frame.
        QCOMPARE(items.add(item("2026-12-13T10:00:01.5Z", "aa")), SatnogsItemSet::Added::New);
        QCOMPARE(items.add(item("2026-12-13T10:00:01.123456Z", "bb")), SatnogsItemSet::Added::New);
        // .1234 and .123456 both give 10:00:01.123, and "BB" matches "bb": time is compared to the
        // millisecond and frame text regardless of letter case, unlike the line reading's row
        // "frame text case matters".
        QCOMPARE(items.add(item("2026-12-13T10:00:01.1234+00:00", "BB")), SatnogsItemSet::Added::Repeated);
        // .000Z equals the whole second, and "AA" equals "aa".
        QCOMPARE(items.add(item("2026-12-13T10:00:01.000Z", "AA")), SatnogsItemSet::Added::Repeated);
        QCOMPARE(items.size(), 3);
        // newestTime is expected as the whole second even though the newest element lies at .5.
        QCOMPARE(items.newestTime(), QStringLiteral("2026-12-13 10:00:01"));

        QStringList order;
        // toJsonArray gives JSON text; parsing it back shows the order, newest first, and each
        // element keeps the timestamp text it was first added with.
        const QJsonArray array = QJsonDocument::fromJson(items.toJsonArray()).array();
        for (const QJsonValue &value : array)
            order << value[QStringLiteral("timestamp")].toString();
        QCOMPARE(
            order, (QStringList { "2026-12-13T10:00:01.5Z", "2026-12-13T10:00:01.123456Z", "2026-12-13T10:00:01Z" }));
    }

    void jsonFileByName()
    {
        // By its name a .json file is the API's answer, even when it does not start with "[".
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // The upper-case extension still counts as .json.
        const QString path = dir.filePath(QStringLiteral("telemetry.JSON"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The content is a CSV line, so the JSON reading fails with "not a JSON array" and adds no
        // record.
        file.write(lines({ exportLine(1) }));
        file.close();
        Telemetry telemetry;
        RecordingReport view;
        // readSatnogsCsv takes a path and chooses the form from the file name.
        const ReadResult result = readSatnogsCsv(path, telemetry, view);
        QVERIFY(result.error.contains(QStringLiteral("not a JSON array")));
        QCOMPARE(telemetry.store.recordCount(), 0);
    }

    void pipeIsReadAsAStream()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QByteArray fifo = QFile::encodeName(dir.filePath(QStringLiteral("export.csv")));
        // mkfifo makes a named pipe, so the reader meets a sequential file through an ordinary
        // path.
        QVERIFY(::mkfifo(fifo.constData(), 0600) == 0);
        QByteArrayList list;
        // All 3000 lines share one time; i & 0xFF keeps seq within a byte, and neighbours always
        // differ, so no line merges.
        for (int i = 0; i < 3000; ++i)
            list << exportLine(i & 0xFF, "2021-01-01 00:00:01");
        // The last line uses the two-field form and has no LF, yet still counts as a line with a
        // frame.
        const QByteArray text = lines(list) + "2021-01-01 00:00:00|" + frameBytes(7).toHex(); // no LF at the end
        // Opening a FIFO for writing blocks until a reader opens it, so the writer runs on its own
        // thread while readSatnogsCsv opens and reads on this one.
        std::thread writer([&] {
            QFile out(QFile::decodeName(fifo));
            if (out.open(QIODevice::WriteOnly)) {
                for (qsizetype at = 0; at < text.size(); at += 1000) // in small pieces, as a pipe delivers
                    out.write(text.mid(at, 1000));
            }
        });
        Telemetry telemetry;
        RecordingReport view;
        const ReadResult result = readSatnogsCsv(QFile::decodeName(fifo), telemetry, view);
        // Joined before any check, so a failing check cannot leave the function with a joinable
        // std::thread, whose destructor would call std::terminate.
        writer.join();
        QVERIFY2(result.ok(), qPrintable(result.error));
        QCOMPARE(result.bytes, text.size());
        // 3000 lines plus the one without LF.
        QCOMPARE(result.lines, 3001);
        QCOMPARE(telemetry.store.recordCount(), 3001);
        QCOMPARE(static_cast<int>(telemetry.store.sequence(1)), 7);
        QCOMPARE(static_cast<int>(telemetry.store.sequence(2)), 2999 & 0xFF);
    }

    void deviceIsNotRead()
    {
        // /dev/zero never ends: it is refused instead of read for ever.
        if (!QFile::exists(QStringLiteral("/dev/zero")))
            QSKIP("no /dev/zero");
        Telemetry telemetry;
        RecordingReport view;
        // /dev/zero is a character device, neither a regular file nor a FIFO.
        const ReadResult result = readSatnogsCsv(QStringLiteral("/dev/zero"), telemetry, view);
        // It is refused before any read: readable is false and nothing is stored.
        QVERIFY(!result.readable);
        QCOMPARE(result.error, QStringLiteral("not a file or a pipe"));
        QCOMPARE(telemetry.store.recordCount(), 0);
    }

    void receptionTimesAsTheLinesWriteThem_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("stamp");
        // isTime says whether stamp is a real time, from which the expected milliseconds are
        // derived.
        QTest::addColumn<bool>("isTime");
        QTest::addColumn<bool>("pipe");

        const QByteArray hex = frameBytes(1).toHex();
        fileAndPipeRows("positional", exportLine(1), QStringLiteral("2021-03-04 05:06:07"), true);
        // Before 1970 the epoch milliseconds are negative and must still count as a time.
        fileAndPipeRows("positional before 1970", exportLine(1, "1969-07-20 20:17:40"),
            QStringLiteral("1969-07-20 20:17:40"), true);
        // 30 February is no date: the text is kept, but the record gets no time in milliseconds.
        fileAndPipeRows("positional, not a time", exportLine(1, "2021-02-30 05:06:07"),
            QStringLiteral("2021-02-30 05:06:07"), false);
        fileAndPipeRows(
            "ISO field", "2021-01-05T22:28:09.5Z|" + hex, QStringLiteral("2021-01-05 22:28:09.500 UTC"), true);
        fileAndPipeRows(
            "ISO field before 1970", "1969-07-20T20:17:40Z|" + hex, QStringLiteral("1969-07-20 20:17:40"), true);
        fileAndPipeRows(
            "basic date field", "20170401T04:17:58Z,obs," + hex, QStringLiteral("2017-04-01 04:17:58"), true);
        // No time field: the first 19 characters, "station|" and 11 hex digits.
        fileAndPipeRows("no time field", "station|" + hex, QString::fromLatin1("station|" + hex.left(11)), false);
    }

    // The time a record gets, read once from its line, from a file (read again from its end) and a
    // pipe (held) alike; the first kept line's time is the current one when the load is done.
    void receptionTimesAsTheLinesWriteThem()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, stamp);
        QFETCH(bool, isTime);
        // Rebuilds the milliseconds from the stamp in UTC: the date from its first 10 characters,
        // the time from the 12 after the space, trimmed, e.g. "22:28:09.500" from "2021-01-05
        // 22:28:09.500 UTC", or "05:06:07" from a whole-second stamp.
        const qint64 ms = isTime ? QDateTime(QDate::fromString(stamp.left(10), Qt::ISODate),
                              QTime::fromString(stamp.mid(11, 12).trimmed(), Qt::ISODateWithMs), QTimeZone::utc())
                                       .toMSecsSinceEpoch()
                                 : NoReceptionTime;
        QFETCH(bool, pipe);
        // The tested line comes first and a known line follows, so read last first the known line
        // is record 1, the tested one record 2, and the tested line, the text's first, sets the
        // current time.
        const QByteArray text = lines({ line, exportLine(2, "2022-02-02 02:02:02") });
        Telemetry telemetry;
        RecordingReport view;
        const ReadResult result = readAs(pipe, text, telemetry, view);
        QVERIFY(result.ok());
        QCOMPARE(telemetry.store.recordCount(), 2);
        QCOMPARE(telemetry.store.receivedAt(2), stamp);
        QCOMPARE(telemetry.store.receivedAt(1), QStringLiteral("2022-02-02 02:02:02"));
        // receivedMs is NoReceptionTime when the text is no time.
        QCOMPARE(telemetry.store.receivedMs(2), ms);
        QCOMPARE(telemetry.timeLeft.toString(), stamp);
    }

    void eachRecordCarriesItsLineTime()
    {
        Telemetry telemetry;
        RecordingReport view;
        // The middle line's frame field is "short", so it gives no record, and the other two keep
        // their own times rather than a neighbour's.
        const Loaded loaded = load(lines({ exportLine(1, "2021-01-01 00:00:01"), "2021-01-01 00:00:02,short",
                                       exportLine(3, "2021-01-01 00:00:03") }),
            view, telemetry);
        QCOMPARE(loaded.stamps, (QStringList { "2021-01-01 00:00:03", "2021-01-01 00:00:01" }));
        QCOMPARE(loaded.sequences, (QList<int> { 3, 1 }));
    }

    void nonHexPairAddsNoByte()
    {
        QByteArray line = exportLine(9);
        // "zz" and "0g" are not hex pairs.
        line.replace(20 + 2 * 60, 2, "zz"); // byte 60
        line.replace(20 + 2 * 61, 2, "0g"); // byte 61
        Telemetry telemetry;
        RecordingReport view;
        const Loaded loaded = load(lines({ line }), view, telemetry);
        // Both pairs are dropped rather than read as zero, so the frame has 123 bytes; byte 24
        // lies before them, so the sequence is still 9.
        QCOMPARE(loaded.frameLengths, QList<qsizetype> { 123 });
        QCOMPARE(loaded.sequences, QList<int> { 9 });
        QByteArray expected = frameBytes(9);
        // The original frame without bytes 60 and 61 is the dump line expected.
        expected.remove(60, 2);
        QCOMPARE(telemetry.dump.line(2), QString::fromLatin1(expected.toHex(' ').toUpper() + ' '));
    }

    void windowCalls()
    {
        QByteArrayList list;
        for (int i = 0; i < 250; ++i)
            list << exportLine(i);
        Telemetry telemetry;
        RecordingReport view;
        load(lines(list), view, telemetry);
        // busy:1 at the start, then lines left reported at 200, 100 and 0 of 250, then busy:0 and
        // done:satnogs.
        QCOMPARE(view.calls, (QStringList { "busy:1", "left:200", "left:100", "left:0", "busy:0", "done:satnogs" }));
        // The last progress report gives 250 of 250.
        QCOMPARE(view.progressCalls.last(), (QPair<qint64, qint64>(250, 250)));
    }

    void stoppedLoadKeepsWhatItRead()
    {
        // The program ends while the file loads: the reader stops at the next events, keeps the records
        // decoded so far and does not report the file as done.
        QByteArrayList list;
        for (int i = 0; i < 250; ++i)
            list << exportLine(i);
        Telemetry telemetry;
        RecordingReport view;
        // With loadsToContinue at 1, the expected calls end after the second lines-left report.
        view.loadsToContinue = 1;
        load(lines(list), view, telemetry);
        // No left:0 and no done:satnogs, yet busy:0 is still reported.
        QCOMPARE(view.calls, (QStringList { "busy:1", "left:200", "left:100", "busy:0" }));
        QCOMPARE(telemetry.store.recordCount(), 149); // lines 250 down to 102; line 101 not reached
    }

    void liveFrameDuringTheLoadLandsAmongTheRecords()
    {
        QByteArrayList list;
        for (int i = 0; i < 250; ++i)
            list << exportLine(i);
        Telemetry telemetry;
        RecordingReport view;
        bool arrived = false;
        // Only the first events call decodes the live frame; arrived stays true from then on.
        view.onEvents = [&] {
            if (!arrived)
                decodeFrame(telemetry, frameBytes(0xEE), QStringLiteral("live"));
            arrived = true;
        };
        const Loaded loaded = load(lines(list), view, telemetry);
        // Lines 249..201 come first, then the events at line 200 bring the live frame.
        QCOMPARE(loaded.sequences.size(), 251);
        QCOMPARE(loaded.sequences[48], 201);
        QCOMPARE(loaded.sequences[49], 0xEE);
        QCOMPARE(loaded.stamps[49], QStringLiteral("live"));
        QCOMPARE(loaded.sequences[50], 200);
        QCOMPARE(loaded.sequences.last(), 0);
    }

    void fileAndPipeLoadAlike_data()
    {
        QTest::addColumn<QByteArray>("text");

        // Every form of line, repeats of each kind, lines without a frame, over 300 lines so that
        // lines left are reported (and a live frame arrives) several times.
        const QByteArray hex = frameBytes(1).toHex();
        // The header ends in CR; in the CR LF pass this gives CR CR LF, so an empty line follows
        // it there.
        QByteArrayList varied { "timestamp|frame\r", "" };
        for (int i = 0; i < 60; ++i) {
            // Minutes 10 to 59 keep the time at two digits.
            const QByteArray time = "2024-03-10 09:" + QByteArray::number(10 + i % 50) + ":03";
            const QByteArray keyed = time + '|' + frameBytes(i).toHex() + "||Station_";
            // For each i: a positional line twice, which merge, three keyed lines of one
            // reception, which merge, and a quoted line with the next frame.
            varied << exportLine(i, time) << exportLine(i, time) << keyed + '1' << keyed + '2' << keyed + '1';
            varied << '"' + time + "\",\"" + frameBytes(i + 1).toHex() + '"';
            // Every seventh i adds a line with a non-hex pair at byte 10, one of 248 digits, an
            // empty line and an old-form line.
            if (i % 7 == 0)
                varied << exportLine(i).replace(40, 2, "zz") << exportLine(i).chopped(2) << ""
                       << "20170401T04:17:58Z,obs," + hex;
        }
        // The list appears twice, with CR LF and then LF, after a BOM; the tail line has no frame
        // and no line end.
        QTest::newRow("varied export") << "\xEF\xBB\xBF" + lines(varied, "\r\n") + lines(varied)
                + "2021-01-01 00:00:00,tail";
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("LF only") << QByteArray("\n");
        QTest::newRow("one line, no LF") << exportLine(3);

        // Lines over the length limit pass by without being held, in both readings; two equal ones
        // are one line kept.
        const QByteArray tooLong = "2021-01-01 00:00:09," + QByteArray(SatnogsMaxLineLength, 'A');
        // With its CR, longest is exactly SatnogsMaxLineLength bytes, while tooLong's text alone
        // is 20 bytes beyond it.
        const QByteArray longest = "2021-01-01 00:00:09," + QByteArray(SatnogsMaxLineLength - 21, 'B'); // with its CR
        // The text ends in tooLong with no line end.
        QTest::newRow("long lines") << lines({ exportLine(1), tooLong, tooLong, exportLine(2), longest, exportLine(3) },
                                           "\r\n")
                + tooLong;

        // The second reading goes back from the end in blocks: let a block begin at the start of a
        // line, at its LF, at its CR, in its middle and at its last character.
        QByteArrayList many;
        // SatnogsReadBlock / 200 lines of 272 bytes each make the body larger than one block.
        for (int i = 0; i < int(SatnogsReadBlock / 200); ++i)
            many << exportLine(i & 0xFF, "2022-02-02 02:" + QByteArray::number(10 + i % 50) + ":02");
        const QByteArray body = lines(many, "\r\n");
        // 270 bytes of text plus CR LF.
        const qsizetype lineLength = exportLine(0).size() + 2;
        for (const qsizetype into : { qsizetype(0), qsizetype(1), qsizetype(2), lineLength / 2, lineLength - 1 }) {
            // The block holds the suffix and the last `into` bytes of some line of the body, and whole lines after it.
            const qsizetype suffix = (SatnogsReadBlock - into) % lineLength + lineLength;
            // The last line is suffix bytes of 'x' and LF. The last block, SatnogsReadBlock bytes
            // from the end, then holds it and Block - suffix body bytes; Block - into less (Block
            // - into) % lineLength is a multiple k of lineLength, so that is k - 1 whole lines and
            // the last into bytes of the line before them. Adding lineLength keeps suffix at least
            // one line long.
            QTest::addRow("block begins %lld bytes before a line end", qlonglong(into))
                << body + QByteArray(suffix - 1, 'x') + '\n';
        }
    }

    void lineEndsInAnyMix_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QList<int>>("sequences");
        QTest::addColumn<QStringList>("stamps");
        QTest::addColumn<int>("withoutFrame");

        const QByteArray a = "2021-01-01 00:00:01|" + frameBytes(1).toHex();
        const QByteArray b = "2021-01-01 00:00:02|" + frameBytes(2).toHex();
        const QByteArray c = "2021-01-01 00:00:03|" + frameBytes(3).toHex();
        const QList<int> last3 { 3, 2, 1 };
        const QStringList stamps3 { "2021-01-01 00:00:03", "2021-01-01 00:00:02", "2021-01-01 00:00:01" };
        // A lone CR ends a line the way LF does.
        QTest::newRow("CR only") << a + '\r' + b + '\r' << QList<int> { 2, 1 }
                                 << QStringList { "2021-01-01 00:00:02", "2021-01-01 00:00:01" } << 0;
        // The two final c lines merge; the header is the one line without a frame.
        QTest::newRow("CR only with a header")
            << "timestamp|frame\r" + a + '\r' + b + '\r' + c + '\r' + c << last3 << stamps3 << 1;
        QTest::newRow("LF, CR LF and CR mixed") << a + "\r\n" + b + '\r' + c + '\n' << last3 << stamps3 << 0;
        // Between the frames lie three empty lines, all counted without a frame.
        QTest::newRow("empty lines between") << a + "\r\r\n\n" + b + "\n\r" + c << last3 << stamps3 << 3;
        // A pipe hands the text over in pieces of 4093 bytes: let one end between the CR and the LF.
        const QByteArray pad = "x" + QByteArray(4093 - 3 - a.size() - 1, 'y');
        QTest::newRow("CR LF across two pieces") << pad + "\r\n" + a + "\r\n" + b << QList<int> { 2, 1 }
                                                 << QStringList { "2021-01-01 00:00:02", "2021-01-01 00:00:01" } << 1;
    }

    void lineEndsInAnyMix()
    {
        // Each frame keeps its own line's time, from a file and from a pipe alike.
        QFETCH(QByteArray, text);
        // Both readings get the live frame at their first events call.
        const Outcome file = loadFrom(text, false);
        const Outcome pipe = loadFrom(text, true);
        compareOutcomes(file, pipe);
        QFETCH(QList<int>, sequences);
        QFETCH(QStringList, stamps);
        QList<int> got;
        QStringList gotStamps;
        for (qsizetype i = 0; i < file.frames.size(); ++i) {
            // Every frame of these texts has sequence 1 to 3, so 0xEE can only be the live frame;
            // where it lands is already checked by compareOutcomes.
            if (static_cast<quint8>(file.frames[i][24]) == 0xEE) // the live frame that arrives during the load
                continue;
            got << static_cast<quint8>(file.frames[i][24]);
            gotStamps << file.stamps[i];
        }
        QCOMPARE(got, sequences);
        QCOMPARE(gotStamps, stamps);
        // counts[3] is withoutFrame in the order loadFrom sets.
        QTEST(int(file.counts[3]), "withoutFrame");
    }

    void fileAndPipeLoadAlike()
    {
        QFETCH(QByteArray, text);
        const Outcome file = loadFrom(text, false);
        // A pipe in 4093-byte pieces, then the same in 64 KiB pieces; all three readings must
        // agree.
        compareOutcomes(file, loadFrom(text, true));
        // A pipe whose reads fill the blocks as they grow to what a pipe holds.
        compareOutcomes(file, loadFrom(text, true, 64 << 10));
    }

    void fileThatShrinksWhileReadKeepsWhatItDecoded()
    {
        // The file is cut short after the first reading: the second notices, keeps what it has decoded
        // and says why it stopped; nothing reads beyond the data.
        QByteArrayList list;
        for (int i = 0; i < int(SatnogsReadBlock / 200); ++i)
            list << exportLine(i & 0xFF);
        QByteArray text = lines(list);
        // Lines of 271 bytes with LF, SatnogsReadBlock / 200 of them, give more than one block.
        QVERIFY(text.size() > SatnogsReadBlock); // the second reading needs a second block
        // The buffer reads text in place, so truncating text in the events callback shrinks the
        // data under the reader.
        QBuffer buffer(&text);
        buffer.open(QIODevice::ReadOnly);
        Telemetry telemetry;
        RecordingReport view;
        // Cut to 100 bytes at each events call, the first of which comes after the first reading
        // has counted every line.
        view.onEvents = [&text] { text.truncate(100); };
        const ReadResult result = readSatnogsDevice(buffer, telemetry, view);
        QVERIFY(!result.ok());
        QVERIFY(!result.readable);
        // Every line was counted before the cut.
        QCOMPARE(result.lines, list.size());
        // The lines of the first block from the end are decoded, those before it cannot be read.
        QVERIFY(result.records > 100);
        QVERIFY(result.records < list.size());
        QCOMPARE(telemetry.store.recordCount(), result.records);
        // Record 1 is the text's last line, so its sequence is the last index masked to a byte.
        QCOMPARE(static_cast<int>(telemetry.store.sequence(1)), (list.size() - 1) & 0xFF);
        QCOMPARE(view.calls.last(), QStringLiteral("done:satnogs"));
    }

    void fixtureFileWithCrLf()
    {
        Telemetry telemetry;
        RecordingReport view;
        // KORVEX7_TEST_DATA is a string literal joined with the fixture's file name.
        const ReadResult result
            = readSatnogsCsv(QStringLiteral(KORVEX7_TEST_DATA "/satnogs_crlf.csv"), telemetry, view);
        QVERIFY(result.ok());
        // Four lines read and kept, the header the one without a frame, so three records.
        QCOMPARE(result.withoutFrame, 1); // the header
        QCOMPARE(telemetry.dump.line(0), QStringLiteral("records from SatNOGS: 4"));
        QCOMPARE(telemetry.dump.line(1), QStringLiteral("after removing duplicates: 4"));
        QCOMPARE(telemetry.store.recordCount(), 3);
        QCOMPARE(telemetry.store.receivedAt(1), QStringLiteral("2022-07-14 09:31:05"));
        QCOMPARE(telemetry.store.pathText(1), QStringLiteral("KX7SAT -> CQ    "));
        QCOMPARE(telemetry.store.receivedAt(3), QStringLiteral("2022-07-14 09:29:45"));
        // The header, as the first line, sets the current time.
        QCOMPARE(telemetry.timeLeft.toString(), QStringLiteral("timestamp,frame"));
    }

    void fileThatCannotBeReadCountsAsEmpty()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // A missing file and a directory are both unreadable.
        for (const QString &path : { dir.filePath(QStringLiteral("missing.csv")), dir.path() }) {
            Telemetry telemetry;
            // A record already in the store must survive a load that fails.
            telemetry.store.append({}, {});
            // The current time must survive it as well.
            telemetry.timeLeft = FrameTime(QStringLiteral("kept"));
            RecordingReport view;
            const ReadResult result = readSatnogsCsv(path, telemetry, view);
            QVERIFY(!result.readable);
            QVERIFY(!result.error.isEmpty());
            // The dump holds only the two zero count lines.
            QCOMPARE(telemetry.dump.lineCount(), 2);
            QCOMPARE(telemetry.dump.line(0), QStringLiteral("records from SatNOGS: 0"));
            QCOMPARE(telemetry.dump.line(1), QStringLiteral("after removing duplicates: 0"));
            QCOMPARE(telemetry.store.recordCount(), 1);
            QCOMPARE(telemetry.timeLeft.toString(), QStringLiteral("kept"));
            // No lines-left reports, yet done:satnogs is still sent.
            QCOMPARE(view.calls, (QStringList { "busy:1", "busy:0", "done:satnogs" }));
        }
    }
};

// QTEST_APPLESS_MAIN runs the slots without creating a QApplication; the moc include is needed
// because the Q_OBJECT class is declared in this .cpp.
QTEST_APPLESS_MAIN(TestSatnogsReader)
#include "tst_satnogsreader.moc"
