// The limits file (good and bad lines, the file checks), the level of a value at and beside its
// bounds, persistence, the order and values of alarm events, and evaluating piece by piece against
// evaluating the whole store at once.

#include "core/frameencoder.h"
#include "core/framelayout.h"
#include "core/limits.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include <cmath>
#include <limits>

namespace {

// Channel numbers that the section captions map to, as the parse rows show: "[Battery Voltage]"
// becomes 4, "[Battery #1 Temp]" becomes 0, "[Battery_Warning]" becomes 60 and "[das_P3V]" becomes
// 61.
constexpr int BatteryVoltage = 4;
constexpr int BatteryTemp1 = 0;
constexpr int Warning = 60;
constexpr int FirstFlag = 61;

/** The limits in a short text: "4: RL=20.5 YH=28 P=3; 60: Y=1 R=2,3". */
QString summary(const Limits &limits)
{
    // Each channel is written as "channel: parts", and channels are joined by "; " in the order of
    // limits.channels. A bound appears only when it is set, and P appears only when persistence is
    // not 1. For example, RED_LOW 20.5 with the default persistence gives "4: RL=20.5".
    QStringList channels;
    for (const ChannelLimits &c : limits.channels) {
        QStringList parts;
        const auto bound = [&parts](const char *name, const std::optional<double> &value) {
            if (value)
                parts << QStringLiteral("%1=%2").arg(QLatin1StringView(name)).arg(*value);
        };
        // Bounds are printed in a fixed order from low to high, whatever order the file gave them
        // in. A bound such as 1e2 prints as 100, as the parse rows expect.
        bound("RL", c.redLow);
        bound("YL", c.yellowLow);
        bound("YH", c.yellowHigh);
        bound("RH", c.redHigh);
        // List values keep their stored order and are joined by commas, so RED_WHEN = 2, 3 gives
        // "R=2,3". An empty list adds no part.
        const auto list = [&parts](const char *name, const std::vector<double> &values) {
            QStringList texts;
            for (const double v : values)
                texts << QString::number(v);
            if (!texts.isEmpty())
                parts << QStringLiteral("%1=%2").arg(QLatin1StringView(name), texts.join(u','));
        };
        list("Y", c.yellowWhen);
        list("R", c.redWhen);
        if (c.persistence != 1)
            parts << QStringLiteral("P=%1").arg(c.persistence);
        channels << QStringLiteral("%1: %2").arg(c.channel).arg(parts.join(u' '));
    }
    return channels.join(QStringLiteral("; "));
}

/** Checks messages against "line:fragment" entries, in order. */
void verifyMessages(const std::vector<LimitsMessage> &messages, const QStringList &expected)
{
    // Each message is rendered as "line:text", so a failure prints every message that actually
    // came.
    QStringList got;
    for (const LimitsMessage &m : messages)
        got << QStringLiteral("%1:%2").arg(m.line).arg(m.text);
    // The count is checked first. A failing QVERIFY2 returns from this helper, so the loop below
    // never indexes past the end of messages.
    QVERIFY2(messages.size() == static_cast<std::size_t>(expected.size()), qPrintable(got.join(u'\n')));
    for (qsizetype i = 0; i < expected.size(); ++i) {
        // An expected entry is split at its first colon. The rest only has to occur somewhere in
        // the message text, so a fragment may be a short part of it.
        const qsizetype colon = expected[i].indexOf(u':');
        QCOMPARE(messages[static_cast<std::size_t>(i)].line, expected[i].left(colon).toInt());
        QVERIFY2(messages[static_cast<std::size_t>(i)].text.contains(expected[i].mid(colon + 1)),
            qPrintable(got[i] + QStringLiteral(" lacks ") + expected[i]));
    }
}

/** A frame with the channels' raw values; every other bit 0. */
QByteArray frameWith(std::initializer_list<std::pair<int, std::uint32_t>> raws)
{
    // The frame starts from an encoding with no channel values, so any channel not named keeps raw
    // 0.
    QByteArray frame = FrameLayout::encodeFrame({});
    for (const auto &[channel, raw] : raws)
        FrameLayout::setChannelRaw(frame, channel, raw);
    return frame;
}

// Events are written as "record/channel:level", for example "5001/4:red", so a whole sequence is
// compared in one QCOMPARE and prints readably when it differs.
QString eventsText(std::span<const AlarmEvent> events)
{
    QStringList texts;
    for (const AlarmEvent &e : events)
        texts << QStringLiteral("%1/%2:%3").arg(e.record).arg(e.channel).arg(QLatin1StringView(levelName(e.level)));
    return texts.join(u' ');
}

} // namespace

// Each slot ending in _data fills the table that the slot of the same name without it runs once
// per row.
class TestLimits : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void readFile();
    void exampleFileIsClean();
    void noiseGivesFewMessages();
    void levelAtBounds_data();
    void levelAtBounds();
    void persistence_data();
    void persistence();
    void eventsInRecordOrderWithTheirValues();
    void piecesGiveTheSameAsTheWhole();
    void refilledStoreStartsAgain();
};

// Each row holds the raw file bytes, the expected summary and the expected "line:fragment"
// messages, with lines counted from 1.
void TestLimits::parse_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("limits");
    QTest::addColumn<QStringList>("messages");

    // Sections come out by channel number (4 before 60), and PERSISTENCE = 3 shows as P=3.
    QTest::newRow("the example") << QByteArray("# A comment\n[Battery Voltage]\nRED_LOW = 20.5\nYELLOW_LOW = 22\n"
                                               "YELLOW_HIGH = 28\nRED_HIGH = 29.5\nPERSISTENCE = 3\n\n"
                                               "[Battery_Warning]\nYELLOW_WHEN = 1\nRED_WHEN = 2, 3\n")
                                 << "4: RL=20.5 YL=22 YH=28 RH=29.5 P=3; 60: Y=1 R=2,3" << QStringList();
    // Captions are matched without regard to case or surrounding blanks, and keys ignore case. The
    // value "+28" is accepted, and the last line counts even without a newline.
    QTest::newRow("any case, blanks, CR LF, BOM, no last newline") << QByteArray(
        "\xEF\xBB\xBF[  bAttery voltage ]\r\n\t red_low=20.5 \r\nYellow_High   =\t+28\r\n"
        "[das_P3V]\r\nred_when = 0") << "4: RL=20.5 YH=28; 61: R=0" << QStringList();
    // Only lines whose first non-blank character is # or ; are comments. Inside a caption, both
    // characters are part of the name.
    QTest::newRow("captions with # and ; are sections, comments only at line start") << QByteArray(
        "; comment\n  # indented comment\n[Battery #1 Temp]\nRED_HIGH = 1e2\n[PV Temp SP X+]\n"
        "YELLOW_LOW = -40\n") << "0: RH=100; 15: YL=-40" << QStringList();
    // The two Battery_Warning sections, in different case, merge into channel 60. The output
    // follows channel number, not file order.
    QTest::newRow("sections and keys in any order, sections in catalogue order") << QByteArray(
        "[Battery_Warning]\nRED_WHEN = 3\n[Battery Voltage]\nRED_HIGH = 30\n[battery_warning]\n"
        "YELLOW_WHEN = 1,2\n") << "4: RH=30; 60: Y=1,2 R=3" << QStringList();
    // FOO inside the ignored section draws no message of its own; only the caption line is
    // reported.
    QTest::newRow("unknown caption: its section ignored, the rest used")
        << QByteArray("[Battery Volts]\nRED_LOW = 1\nFOO = 2\n[Battery Voltage]\nRED_LOW = 2\n") << "4: RL=2"
        << QStringList { "1:\"Battery Volts\"" };
    QTest::newRow("unknown key, no value, line without =")
        << QByteArray("[Battery Voltage]\nRED_LOWER = 1\nRED_LOW =\nRED_HIGH 30\nRED_HIGH = 30\n") << "4: RH=30"
        << QStringList { "2:unknown key RED_LOWER", "3:RED_LOW has no value", "4:\"RED_HIGH 30\"" };
    // A decimal comma, a trailing comment, nan, inf and hex are all refused. With every line
    // refused, the channel has no limits and the summary is empty.
    QTest::newRow("not numbers") << QByteArray("[Battery Voltage]\nRED_LOW = 20,5\nYELLOW_LOW = 22 # low\n"
                                               "YELLOW_HIGH = nan\nRED_HIGH = inf\nRED_HIGH = 0x1E\n")
                                 << ""
                                 << QStringList { "2:not a number", "3:not a number", "4:not a number",
                                        "5:not a number", "6:not a number" };
    QTest::newRow("yellow outside red on its side: the yellow ignored")
        << QByteArray("[Battery Voltage]\nYELLOW_LOW = 19\nRED_LOW = 20\nRED_HIGH = 30\nYELLOW_HIGH = 31\n")
        << "4: RL=20 RH=30" << QStringList { "2:YELLOW_LOW = 19 is below RED_LOW = 20", "5:YELLOW_HIGH = 31" };
    // Equal bounds count as ordered, so all four may share the value 20.
    QTest::newRow("yellow on red and equal lows and highs are fine")
        << QByteArray("[Battery Voltage]\nRED_LOW = 20\nYELLOW_LOW = 20\nYELLOW_HIGH = 20\nRED_HIGH = 20\n")
        << "4: RL=20 YL=20 YH=20 RH=20" << QStringList();
    QTest::newRow("low above high: the later line ignored")
        << QByteArray("[Battery Voltage]\nYELLOW_HIGH = 25\nYELLOW_LOW = 26\n[PSU Temp]\nRED_LOW = 40\n"
                      "RED_HIGH = 30\n")
        << "4: YH=25; 5: RL=40"
        << QStringList { "3:YELLOW_LOW = 26 is above YELLOW_HIGH = 25", "6:RED_HIGH = 30 is below RED_LOW = 40" };
    // Bounds are only for analog channels, and the _WHEN lists are only for the warning level and
    // flags. A key of the wrong kind is reported on its own line.
    QTest::newRow("keys that do not fit the channel's kind")
        << QByteArray("[Battery Voltage]\nRED_WHEN = 1\n[Battery_Warning]\nRED_HIGH = 2\nRED_WHEN = 2\n") << "60: R=2"
        << QStringList { "2:RED_WHEN is for the warning level", "4:RED_HIGH is for analog channels" };
    // An empty item in "2,,3" refuses the whole line. A name such as CRIT is refused, and the
    // message lists the values the channel holds. The values 4 and 1.5 never occur on channel 60,
    // and flags hold only 0 and 1. "1 , 0" is accepted with blanks around the comma and keeps its
    // order.
    QTest::newRow("bad lists") << QByteArray("[Battery_Warning]\nRED_WHEN = 2,,3\nRED_WHEN = CRIT\nRED_WHEN = 4\n"
                                             "YELLOW_WHEN = 1.5\n[DAS_p5V]\nYELLOW_WHEN = 2\n[DAS_p15V]\n"
                                             "RED_WHEN = 1 , 0\n")
                               << "63: R=1,0"
                               << QStringList { "2:\"\" is not a number",
                                      "3:\"CRIT\" is not a number (Battery_Warning "
                                      "holds 0 NONE, 1 LOW, 2 CRIT, 3 HIGH)",
                                      "4:4 never occurs", "5:1.5 never occurs",
                                      "7:2 never occurs (DAS_p5V holds "
                                      "0 False, 1 True)" };
    QTest::newRow("persistence") << QByteArray("[Battery Voltage]\nRED_LOW = 1\nPERSISTENCE = 0\nPERSISTENCE = 2.5\n"
                                               "PERSISTENCE = -1\nPERSISTENCE = 99999999999\nPERSISTENCE = 4\n")
                                 << "4: RL=1 P=4"
                                 << QStringList { "3:not a whole number from 1", "4:not a whole number from 1",
                                        "5:not a whole number from 1", "6:not a whole number from 1" };
    // The check for a key given twice spans sections of the same channel and ignores case.
    QTest::newRow("a key given twice: the first kept")
        << QByteArray("[Battery Voltage]\nRED_LOW = 1\n[battery voltage]\nred_low = 2\n") << "4: RL=1"
        << QStringList { "4:RED_LOW is given already on line 2" };
    QTest::newRow("before any section, bad section line")
        << QByteArray("RED_LOW = 1\n[Battery Voltage] x\nRED_LOW = 2\n[Battery Voltage\nRED_LOW = 3\n") << ""
        << QStringList { "1:RED_LOW comes before any [section]", "2:without anything after", "4:without anything" };
    // The escape byte is shown as "?", and the 201-character value is quoted as 60 nines followed
    // by an ellipsis.
    QTest::newRow("control characters and long lines are not repeated as they are")
        << QByteArray("[Battery Voltage]\nRED_LOW = \x1b[2J\nRED_HIGH = ") + QByteArray(200, '9') + "x\n"
        << "" << QStringList { "2:RED_LOW = ?[2J is not a number", "3:RED_HIGH = " + QString(60, u'9') + u'…' };
    // PERSISTENCE alone does not create an entry for the channel.
    QTest::newRow("a section without limits gives none")
        << QByteArray("[Battery Voltage]\nPERSISTENCE = 2\n") << "" << QStringList();
    QTest::newRow("empty") << QByteArray() << "" << QStringList();
}

void TestLimits::parse()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, limits);
    QFETCH(QStringList, messages);
    const LimitsFile file = parseLimits(text);
    QCOMPARE(summary(file.limits), limits);
    verifyMessages(file.messages, messages);
}

void TestLimits::readFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A failed check inside the lambda returns only from the lambda, but it still marks the test
    // as failed.
    const auto write = [&dir](const char *name, const QByteArray &bytes) {
        QFile file(dir.filePath(QLatin1StringView(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(bytes), bytes.size());
    };

    write("good.ini", "[Battery Voltage]\nRED_LOW = nope\nRED_HIGH = 30\n");
    const LimitsFile good = readLimitsFile(dir.filePath(QStringLiteral("good.ini")));
    QCOMPARE(summary(good.limits), QStringLiteral("4: RH=30"));
    QCOMPARE(good.messages.size(), 1u);
    QCOMPARE(good.messages[0].describe(QStringLiteral("limits.ini")),
        QStringLiteral("limits.ini, line 2: RED_LOW = nope is not a number"));

    // Exactly the largest size is read; one byte more is refused whole.
    QByteArray large("[Battery Voltage]\nRED_HIGH = 30\n");
    // The file is padded with blank lines to exactly MaxLimitsFileBytes, so its content still
    // parses to the one bound.
    large += QByteArray(MaxLimitsFileBytes - large.size(), '\n');
    write("largest.ini", large);
    QCOMPARE(summary(readLimitsFile(dir.filePath(QStringLiteral("largest.ini"))).limits), QStringLiteral("4: RH=30"));
    // This file is one byte past the limit and is checked with the refused files below.
    write("over.ini", large + '\n');

    const QString fifo = dir.filePath(QStringLiteral("fifo.ini"));
    // Creates a named pipe readable and writable by the owner; mkfifo returns 0 on success.
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

    const struct {
        QString path;
        const char *message;
    } refused[] = {
        { dir.filePath(QStringLiteral("over.ini")), "larger than 1048576 bytes" },
        { dir.path(), "not a regular file" },
        { fifo, "not a regular file" }, // never opened: that would wait for a writer
        { dir.filePath(QStringLiteral("missing.ini")), "does not exist" },
    };
    for (const auto &r : refused) {
        const LimitsFile file = readLimitsFile(r.path);
        QVERIFY2(file.limits.isEmpty(), qPrintable(r.path));
        QCOMPARE(file.messages.size(), 1u);
        QCOMPARE(file.messages[0].line, 0);
        QVERIFY2(file.messages[0].text.contains(QLatin1StringView(r.message)), qPrintable(file.messages[0].text));
    }
}

void TestLimits::exampleFileIsClean()
{
    // The shipped example file must parse without any message, and the summary pins every bound it
    // sets.
    const LimitsFile file = readLimitsFile(QStringLiteral(KORVEX7_TEST_DATA "/../../data/examples/limits.ini"));
    verifyMessages(file.messages, {});
    QCOMPARE(summary(file.limits),
        QStringLiteral("0: RL=-10 YL=0 YH=40 RH=50 P=2; 1: RL=-10 YL=0 YH=40 RH=50 P=2; "
                       "2: RL=-10 YL=0 YH=40 RH=50 P=2; 4: RL=20.5 YL=22 YH=28 RH=29.5 P=3; 41: YH=45 RH=60; "
                       "60: Y=1 R=2,3; 74: R=0 P=2"));
}

void TestLimits::noiseGivesFewMessages()
{
    // Random bytes (NULs, invalid UTF-8, stray brackets) after a good section: the good lines are used,
    // and the messages stop at 100 plus one that counts the rest.
    QRandomGenerator rng(5);
    // A fixed seed makes the random bytes, and so the message count and the first message line,
    // repeat on every run.
    QByteArray text("[Battery Voltage]\nRED_HIGH = 30\n");
    while (text.size() < 200'000) {
        // bounded(1, 80) gives line lengths from 1 to 79.
        QByteArray line(static_cast<qsizetype>(rng.bounded(1, 80)), '\0');
        for (char &c : line)
            c = static_cast<char>(rng.bounded(256));
        // Newlines and '[' are replaced, so each random line stays a single line and never opens a
        // section. The RED_HIGH of the good section therefore survives.
        text += line.replace('\n', 'x').replace('[', 'x') + '\n';
    }
    const LimitsFile file = parseLimits(text);
    QCOMPARE(summary(file.limits), QStringLiteral("4: RH=30"));
    // The 100 reported problems plus one last line that counts the rest.
    QCOMPARE(file.messages.size(), 101u);
    QCOMPARE(file.messages[0].line, 3);
    QCOMPARE(file.messages.back().line, 0);
    QVERIFY(file.messages.back().text.startsWith(QLatin1StringView("and ")));
    QVERIFY(file.messages.back().text.endsWith(QLatin1StringView(" more problems")));
    // The flood of messages does not make ok() false.
    QVERIFY(file.ok());
}

void TestLimits::levelAtBounds_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("channel");
    QTest::addColumn<double>("value");
    QTest::addColumn<Level>("level");

    // The bounds are ordered 20.5 < 22 < 28 < 29.5, and a value on a bound counts as inside it. So
    // 20.5 is yellow, not red, and 22 is ok.
    const QByteArray all("[Battery Voltage]\nRED_LOW = 20.5\nYELLOW_LOW = 22\nYELLOW_HIGH = 28\nRED_HIGH = 29.5\n");
    const struct {
        const char *name;
        double value;
        Level level;
    } analog[] = {
        { "below red low", 20.4999, Level::Red },
        { "at red low", 20.5, Level::Yellow },
        { "below yellow low", 21.9999, Level::Yellow },
        { "at yellow low", 22, Level::Ok },
        { "at yellow high", 28, Level::Ok },
        { "above yellow high", 28.0001, Level::Yellow },
        { "at red high", 29.5, Level::Yellow },
        { "above red high", 29.5001, Level::Red },
        { "far below", -1e300, Level::Red },
        { "NaN", std::numeric_limits<double>::quiet_NaN(), Level::Ok },
    };
    for (const auto &row : analog)
        QTest::newRow(row.name) << all << BatteryVoltage << row.value << row.level;

    const QByteArray highOnly("[Battery Voltage]\nRED_HIGH = 29.5\n");
    // With no low bound set, any low value, however far below, is ok.
    QTest::newRow("red high only, far below") << highOnly << BatteryVoltage << -100.0 << Level::Ok;
    QTest::newRow("red high only, above") << highOnly << BatteryVoltage << 30.0 << Level::Red;
    // A yellow low bound on its own still marks values below it as yellow.
    QTest::newRow("yellow low without red, below")
        << QByteArray("[Battery Voltage]\nYELLOW_LOW = 22\n") << BatteryVoltage << -100.0 << Level::Yellow;

    const QByteArray warning("[Battery_Warning]\nYELLOW_WHEN = 1, 2\nRED_WHEN = 2, 3\n");
    // The value 2 is in both lists and red wins, so values 0 to 3 give ok, yellow, red and red.
    const Level warningLevels[] = { Level::Ok, Level::Yellow, Level::Red, Level::Red };
    for (int v = 0; v < 4; ++v)
        QTest::addRow("warning %d (red before yellow)", v) << warning << Warning << double(v) << warningLevels[v];
    // RED_WHEN = 0 on a flag makes false (raw 0) red and true ok.
    QTest::newRow("flag red when false, false")
        << QByteArray("[DAS_p3V]\nRED_WHEN = 0\n") << FirstFlag << 0.0 << Level::Red;
    QTest::newRow("flag red when false, true")
        << QByteArray("[DAS_p3V]\nRED_WHEN = 0\n") << FirstFlag << 1.0 << Level::Ok;
}

void TestLimits::levelAtBounds()
{
    QFETCH(QByteArray, text);
    QFETCH(int, channel);
    QFETCH(double, value);
    QFETCH(Level, level);
    // Each row must parse without messages, and its channel must have an entry before levelOf is
    // called.
    const LimitsFile file = parseLimits(text);
    QVERIFY(file.messages.empty());
    const ChannelLimits *limits = file.limits.find(channel);
    QVERIFY(limits);
    QCOMPARE(limits->levelOf(value), level);
}

void TestLimits::persistence_data()
{
    // The warning level's raw values are its values: 0 ok, 1 yellow, 2 and 3 red.
    QTest::addColumn<int>("persistence");
    // Persistence is how many records in a row must show a new level before the level changes. The
    // event is placed at the last record of that run.
    QTest::addColumn<QList<int>>("values");
    QTest::addColumn<QString>("events");

    // With persistence 1: record 2 turns red, record 3 is still red, record 4 goes back to ok and
    // record 5 is yellow. Record 6 repeats yellow and adds nothing.
    QTest::newRow("1: every change at once") << 1 << QList<int> { 0, 2, 3, 0, 1, 1 } << "2/60:red 4/60:ok 5/60:yellow";
    // Records 1 and 2 are red, but yellow at 3 breaks the run. Red then holds from 4 to 6 and
    // reaches 3 at record 6.
    QTest::newRow("3: a run of another level breaks the run") << 3 << QList<int> { 2, 2, 1, 2, 2, 2, 2 } << "6/60:red";
    // Red is reached at record 3. The ok run at 4 and 5 is broken by red at 6, so ok only returns
    // after records 7, 8 and 9.
    QTest::newRow("3: back to ok takes a run too")
        << 3 << QList<int> { 2, 2, 2, 0, 0, 2, 0, 0, 0 } << "3/60:red 9/60:ok";
    // Records 1 and 2 give yellow. The values 2 and 3 are both red, so records 3 and 4 form one
    // run that reaches 2 at record 4. The lone yellow at 5 is too short to count.
    QTest::newRow("2: yellow, then red") << 2 << QList<int> { 1, 1, 2, 3, 1 } << "2/60:yellow 4/60:red";
    // After yellow at record 3, red at 4 is broken by yellow at 5, which is the current level. The
    // runs at 6–7 (red) and 8–9 (ok) only reach 2.
    QTest::newRow("3: the current level breaks a run")
        << 3 << QList<int> { 1, 1, 1, 2, 1, 2, 2, 0, 0 } << "3/60:yellow";
    // No run of red reaches 4, and the starting level is ok, so no event occurs.
    QTest::newRow("4: never reached") << 4 << QList<int> { 2, 2, 2, 1, 2, 2, 2 } << "";
}

void TestLimits::persistence()
{
    QFETCH(int, persistence);
    QFETCH(QList<int>, values);
    QFETCH(QString, events);
    const LimitsFile file
        = parseLimits(QStringLiteral("[Battery_Warning]\nYELLOW_WHEN = 1\nRED_WHEN = 2, 3\nPERSISTENCE = %1\n")
                          .arg(persistence)
                          .toUtf8());
    QVERIFY(file.messages.empty());
    RecordStore store;
    // Each value becomes one record, and records are numbered from 1.
    for (const int v : values)
        store.append(frameWith({ { Warning, static_cast<std::uint32_t>(v) } }), QString());

    AlarmEvaluator evaluator(file.limits);
    const AlarmEvaluator::NewEvents result = evaluator.evaluateNew(store);
    QCOMPARE(eventsText(result.events), events);
    // A single evaluateNew covers every record appended so far.
    QCOMPARE(evaluator.evaluatedThrough(), values.size());

    // The level at each record is the one the last event at or before it set.
    Level expected = Level::Ok;
    // Record 0 comes before the first record and reads ok.
    QCOMPARE(evaluator.levelAt(0, Warning), Level::Ok);
    for (int record = 1; record <= values.size(); ++record) {
        for (const AlarmEvent &e : result.events) {
            if (e.record == record)
                expected = e.level;
        }
        QCOMPARE(evaluator.levelAt(record, Warning), expected);
        // Only one channel has limits, so the worst level over all channels equals its level.
        QCOMPARE(evaluator.worstAt(record), expected);
    }
    QCOMPARE(evaluator.level(Warning), expected);
    // A record past the end reports the level left by the last event.
    QCOMPARE(evaluator.levelAt(values.size() + 100, Warning), expected);
}

void TestLimits::eventsInRecordOrderWithTheirValues()
{
    // Bounds exactly on values the battery voltage can take: raw 1000 is at RED_LOW (inside), raw 999 below.
    const double atBound = FrameLayout::batteryVoltage(1000);
    // RED_LOW is written with 17 significant digits, so the text reads back as exactly atBound and
    // raw 1000 sits on the bound.
    const QByteArray text = QStringLiteral("[DAS_p3V]\nRED_WHEN = 1\n[Battery_Warning]\nRED_WHEN = 3\n"
                                           "[Battery Voltage]\nRED_LOW = %1\n[Battery #1 Temp]\nRED_HIGH = 1000\n")
                                .arg(atBound, 0, 'g', 17)
                                .toUtf8();
    const LimitsFile file = parseLimits(text);
    QVERIFY(file.messages.empty());
    RecordStore store;
    // Records 1..5000 at raw 1000 (ok); then record 5001 changes three channels at once, the flag listed
    // before the others in the file; the battery temperature (raw 0, no value) reads 0 and stays ok.
    for (int i = 0; i < 5000; ++i)
        store.append(frameWith({ { BatteryVoltage, 1000 } }), QString());
    // At record 5001, the voltage at raw 999 falls below the bound, warning 3 is red and flag
    // value 1 is red.
    store.append(frameWith({ { BatteryVoltage, 999 }, { Warning, 3 }, { FirstFlag, 1 } }), QString());
    // Record 5002 sets the voltage back to raw 1000 and leaves channels 60 and 61 at raw 0, so all
    // three channels return to ok.
    store.append(frameWith({ { BatteryVoltage, 1000 } }), QString());

    AlarmEvaluator evaluator(file.limits);
    const std::span<const AlarmEvent> events = evaluator.evaluateNew(store).events;
    // Events within one record come in channel order, not in the order of the sections in the
    // file.
    QCOMPARE(eventsText(events), QStringLiteral("5001/4:red 5001/60:red 5001/61:red 5002/4:ok 5002/60:ok 5002/61:ok"));
    for (const AlarmEvent &e : events)
        QCOMPARE(e.value, store.value(e.record, e.channel));
    QCOMPARE(evaluator.level(BatteryTemp1), Level::Ok);
    // worstAt takes the worst level over all channels: ok up to record 5000 and red at 5001.
    QCOMPARE(evaluator.worstAt(5000), Level::Ok);
    QCOMPARE(evaluator.worstAt(5001), Level::Red);
}

void TestLimits::piecesGiveTheSameAsTheWhole()
{
    const LimitsFile file = parseLimits("[Battery Voltage]\nRED_LOW = 17\nYELLOW_LOW = 19\nYELLOW_HIGH = 29\n"
                                        "RED_HIGH = 30\nPERSISTENCE = 2\n[PSU Temp]\nYELLOW_HIGH = 100\n"
                                        "[Battery_Warning]\nYELLOW_WHEN = 1\nRED_WHEN = 2,3\nPERSISTENCE = 3\n"
                                        "[MTS_VBUS]\nYELLOW_WHEN = 0\nPERSISTENCE = 4\n");
    QVERIFY(file.messages.empty());
    // The four sections each become one channel entry.
    QCOMPARE(file.limits.channels.size(), 4u);

    // Runs of similar values, so that levels hold for a while and persistence runs cross the pieces.
    QRandomGenerator rng(21);
    std::vector<QByteArray> frames;
    std::uint32_t voltage = 2000;
    std::uint32_t psu = 2000;
    for (int i = 0; i < 10'000; ++i) {
        // Each step draws 0 to 400 and subtracts 200 whenever the voltage is at least 200. The
        // walk therefore moves between -200 and +200 without wrapping below zero, and it is capped
        // at 4095. For example, 2000 with a draw of 50 gives 1850.
        voltage = std::min<std::uint32_t>(4095, voltage + rng.bounded(401u) - 200u * (voltage >= 200));
        // Channel 5 is the one the "[PSU Temp]" section maps to in the parse rows. It gets values
        // spread evenly from 0 to 4095, against its YELLOW_HIGH of 100.
        psu = rng.bounded(4096u);
        // Four frames in every seven set warning 0 and the rest draw from 0 to 3. Channel 77 is 1
        // with a chance of 7 in 10.
        frames.push_back(frameWith({ { BatteryVoltage, voltage }, { 5, psu },
            { Warning, i % 7 < 4 ? 0u : rng.bounded(4u) }, { 77, rng.bounded(10u) < 7 ? 1u : 0u } }));
    }

    RecordStore whole;
    for (const QByteArray &f : frames)
        whole.append(f, QString());
    AlarmEvaluator once(file.limits);
    // One evaluateNew over the whole store serves as the reference result.
    const std::span<const AlarmEvent> wholeEvents = once.evaluateNew(whole).events;
    const std::vector<AlarmEvent> all(wholeEvents.begin(), wholeEvents.end());
    // More than 100 events ensures the comparisons below cover many level changes.
    QVERIFY(all.size() > 100);

    // The same frames appended in pieces of 1 to 5000 records, evaluated after each.
    RecordStore live;
    AlarmEvaluator pieces(file.limits);
    std::vector<AlarmEvent> collected;
    std::size_t next = 0;
    // The sizes repeat in a cycle. Single records test the smallest steps, and 4095 and 5000 test
    // long stretches. The last piece is cut short when the frames run out.
    const int sizes[] = { 1, 1, 2, 4095, 1, 3, 5000, 7 };
    for (std::size_t p = 0; next < frames.size(); ++p) {
        const int size = sizes[p % std::size(sizes)];
        for (int i = 0; i < size && next < frames.size(); ++i)
            live.append(frames[next++], QString());
        const AlarmEvaluator::NewEvents result = pieces.evaluateNew(live);
        // Appending to the same store never counts as a restart.
        QVERIFY(!result.restarted);
        collected.insert(collected.end(), result.events.begin(), result.events.end());
    }
    QCOMPARE(eventsText(collected), eventsText(all));
    // events() keeps the whole history gathered across all calls.
    QCOMPARE(eventsText(pieces.events()), eventsText(all));
    // Levels are sampled at every 37th record from record 0 on, for each channel with limits.
    for (int record = 0; record <= whole.recordCount(); record += 37) {
        for (const ChannelLimits &c : file.limits.channels)
            QCOMPARE(pieces.levelAt(record, c.channel), once.levelAt(record, c.channel));
    }

    // A receiver that forgets the history goes on from the same levels and runs.
    AlarmEvaluator forgetting(file.limits);
    std::vector<AlarmEvent> later;
    // evaluate is given explicit ranges of 1000 records; the last range reaches past the record
    // count.
    for (int first = 1; first <= whole.recordCount(); first += 1000) {
        const std::span<const AlarmEvent> events = forgetting.evaluate(whole, first, first + 999);
        later.insert(later.end(), events.begin(), events.end());
        // forgetHistory empties the event list but keeps the current levels and runs, since the
        // events of the next range still match the reference.
        forgetting.forgetHistory();
        QVERIFY(forgetting.events().empty());
    }
    QCOMPARE(eventsText(later), eventsText(all));
    // With the history forgotten, levelAt even for record 1 reports the final level of the
    // reference.
    for (const ChannelLimits &c : file.limits.channels)
        QCOMPARE(forgetting.levelAt(1, c.channel), once.level(c.channel));
}

void TestLimits::refilledStoreStartsAgain()
{
    const LimitsFile file = parseLimits("[Battery_Warning]\nRED_WHEN = 2\nPERSISTENCE = 2\n");
    RecordStore store;
    AlarmEvaluator evaluator(file.limits);
    store.append(frameWith({ { Warning, 2 } }), QString());
    store.append(frameWith({ { Warning, 2 } }), QString());
    // With persistence 2, the second red record completes the run.
    QCOMPARE(eventsText(evaluator.evaluateNew(store).events), QStringLiteral("2/60:red"));
    // Calling evaluateNew again with no new records gives no events.
    QVERIFY(evaluator.evaluateNew(store).events.empty());

    // A new load: the run and the level of the old one do not carry over.
    store.clear();
    store.append(frameWith({ { Warning, 2 } }), QString());
    AlarmEvaluator::NewEvents result = evaluator.evaluateNew(store);
    // Clearing and refilling the store counts as a restart. The evaluator drops its level, its run
    // and its history.
    QVERIFY(result.restarted);
    // One red record is a run of 1, below persistence 2.
    QVERIFY(result.events.empty());
    QCOMPARE(evaluator.level(Warning), Level::Ok);
    QVERIFY(evaluator.events().empty());
    store.append(frameWith({ { Warning, 2 } }), QString());
    result = evaluator.evaluateNew(store);
    QVERIFY(!result.restarted);
    // The event lands on record 2 again, because record numbers start over with the refilled
    // store.
    QCOMPARE(eventsText(result.events), QStringLiteral("2/60:red"));
}

QTEST_APPLESS_MAIN(TestLimits)
#include "tst_limits.moc"
