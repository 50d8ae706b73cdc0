// korvex7-decode --merge-stations, --clock and --stations as a process, on SatNOGS DB exports of three
// stations (the four-field lines and the API's JSON) generated from a known clock and known station clocks.

#include "tests/support/clocktruth.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <set>

using namespace ClockTruth;

namespace {

// Reference epoch shared by both tests: the first clock segment starts here, and the KISS
// recording's timestamps count from it in steps of 10 000 ms.
const qint64 T0 = parseReceptionTime(u"2026-11-02 06:00:00.000");

Scenario threeStations()
{
    Scenario s;
    // Two segments, the second three days later with a new rate, 400 transmissions each. The table
    // must report the rate in ppm: 1.00002 gives (1.00002 − 1) × 1e6 = 20 ppm, and 0.99999 gives
    // −10 ppm.
    s.segments = { { T0, 1.00002, 0, 400 }, { T0 + 3 * Day, 0.99999, 0, 400 } };
    // The names are already in name order, so a station's index here is also its row index in the
    // sorted stations table. N0LATE's 30 000 is the offset that row must show (within 150 ms), and
    // it is the only station expected with flag 1.
    s.stations = { { "DL0RIGHT", 0, 0 }, { "N0LATE", 30'000, 0 }, { "VK2DAY", 0, 0.02 } };
    s.jitterMs = 300; // a station's time of a frame is good to a few tenths of a second at best
    return s;
}

/** The copies in the order the DB exports them: newest first. */
std::vector<Copy> exported(const Generated &g)
{
    std::vector<Copy> copies = g.copies;
    // Newest first. Being stable, the sort keeps copies with equal ms in generation order, so
    // kept() sees the same neighbours on every run.
    std::stable_sort(copies.begin(), copies.end(), [](const Copy &a, const Copy &b) { return a.ms > b.ms; });
    return copies;
}

/**
 * The copies a reader keeps: where two stations' lines stand one after the other with the same time (to the
 * second) and frame, the export holds one reception, and so does the store.
 */
std::vector<Copy> kept(const Generated &g)
{
    std::vector<Copy> copies;
    for (const Copy &c : exported(g)) {
        // Only adjacent copies of one transmission in the same whole second fold together. For
        // example, 12 345 ms and 12 900 ms both give second 12 and count once, while 12 900 and 13
        // 100 stay two copies.
        if (!copies.empty() && copies.back().transmission == c.transmission && copies.back().ms / 1000 == c.ms / 1000)
            continue;
        copies.push_back(c);
    }
    return copies;
}

/** The DB's export of the copies, times to the second. */
QByteArray exportOf(const Scenario &s, const Generated &g, bool json)
{
    QByteArray out;
    QJsonArray items;
    for (const Copy &c : exported(g)) {
        const QString time = receptionTimeSecondsText(c.ms);
        // Frames are indexed by transmission, and the hex is upper case to match what the export
        // holds.
        const QByteArray hex = g.frames[static_cast<std::size_t>(c.transmission)].toHex().toUpper();
        const QString station = s.stations[static_cast<std::size_t>(c.station)].name;
        if (json) {
            QString iso = time;
            // Index 10 is the space between date and time. Replacing it with 'T' and adding 'Z'
            // below gives the ISO form of the API's JSON.
            iso.replace(10, 1, u'T');
            items.append(QJsonObject { { "norad_cat_id", 99999 }, { "transmitter", "" }, { "app_source", "network" },
                { "decoded", "" }, { "frame", QString::fromLatin1(hex) }, { "observer", station },
                { "timestamp", iso + u'Z' }, { "version", "1.2" } });
        } else {
            // The four-field line is time, hex, an empty field, then station.
            out += time.toLatin1() + '|' + hex + "||" + station.toLatin1() + '\n';
        }
    }
    return json ? QJsonDocument(items).toJson() : out;
}

struct Run {
    // Stays −1 when the process does not finish within 60 s, so QCOMPARE(run.exitCode, 0) fails
    // instead of hanging the test.
    int exitCode = -1;
    QString err;
};

Run decode(const QStringList &arguments)
{
    QProcess p;
    p.start(QStringLiteral(KORVEX7_DECODE), arguments);
    Run run;
    if (!p.waitForFinished(60'000))
        return run;
    run.exitCode = p.exitCode();
    // Standard error is read only after exit; QProcess holds the output until then.
    run.err = QString::fromLocal8Bit(p.readAllStandardError());
    return run;
}

/** The fields of each line after the header. */
QList<QStringList> rows(const QString &path, const QString &header)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Split on CRLF with empty parts skipped, so a trailing line end adds no empty row.
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    // A missing file or a different header yields no rows, which the callers' row-count checks
    // then catch.
    if (lines.isEmpty() || lines.first() != header)
        return {};
    QList<QStringList> result;
    for (qsizetype i = 1; i < lines.size(); ++i)
        result << lines[i].split(u';');
    return result;
}

qint64 msOf(const QString &text)
{
    return parseReceptionTime(text);
}

} // namespace

class TestStationsTool : public QObject
{
    Q_OBJECT

private slots:
    void segmentsAndOffsets_data();
    void segmentsAndOffsets();
    void estimatedTimesOfAKissRecording();
};

void TestStationsTool::segmentsAndOffsets_data()
{
    QTest::addColumn<bool>("json");
    QTest::addColumn<bool>("merge");
    QTest::newRow("four fields, merged") << false << true;
    QTest::newRow("four fields, not merged") << false << false;
    QTest::newRow("API JSON, merged") << true << true;
}

void TestStationsTool::segmentsAndOffsets()
{
    QFETCH(bool, json);
    QFETCH(bool, merge);
    const Scenario s = threeStations();
    const Generated g = generate(s);
    QTemporaryDir dir;
    const QString input = dir.filePath(json ? "db.json" : "export.csv");
    {
        QFile file(input);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write(exportOf(s, g, json)) > 0);
    }
    QStringList arguments { "--clock", dir.filePath("c.csv"), "--stations", dir.filePath("s.csv"), "--jsonl",
        dir.filePath("r.jsonl"), input };
    if (merge)
        arguments.prepend("--merge-stations");
    const Run run = decode(arguments);
    QCOMPARE(run.exitCode, 0);
    const std::vector<Copy> copies = kept(g);
    // Merging folds every kept copy, not every exported line, into one record per transmitted
    // frame.
    if (merge)
        QVERIFY2(
            run.err.contains(
                QStringLiteral("copies merged: %1 copies into %2 records").arg(copies.size()).arg(g.frames.size())),
            qPrintable(run.err));
    else
        QVERIFY2(!run.err.contains("merged"), qPrintable(run.err));

    const QList<QStringList> segments
        = rows(dir.filePath("c.csv"), "segment;first;last;epoch;ticks_per_second;ppm;residual_ms;records;stations");
    QCOMPARE(segments.size(), qsizetype(2));
    for (qsizetype i = 0; i < segments.size(); ++i) {
        const QStringList &f = segments[i];
        const Segment &truth = s.segments[static_cast<std::size_t>(i)];
        QCOMPARE(f.size(), qsizetype(9));
        QCOMPARE(f[0], QString::number(i + 1));
        // Times to the second tell the moment of a reception to a second at best.
        QVERIFY2(std::abs(msOf(f[3]) - truth.epochMs) < 150, qPrintable(f.join(u';')));
        QVERIFY2(std::abs(f[5].toDouble() - (truth.ticksPerSecond - 1) * 1e6) < 10, qPrintable(f.join(u';')));
        QCOMPARE(f[7], QString::number(truth.transmissions));
        // The generated copies give every segment receptions from all three stations.
        QCOMPARE(f[8], QStringLiteral("3"));
        QVERIFY(msOf(f[1]) <= msOf(f[2]));
    }

    const QList<QStringList> stations
        = rows(dir.filePath("s.csv"), "station;frames;only;passes;first;last;offset_ms;spread_ms;flag");
    QCOMPARE(stations.size(), qsizetype(3));
    // Sorted by name: DL0RIGHT, N0LATE, VK2DAY.
    std::vector<std::set<int>> heard(3);
    // Counts use kept copies, since same-second duplicates reach the store only once.
    for (const Copy &c : copies)
        heard[static_cast<std::size_t>(c.station)].insert(c.transmission);
    const QList<int> offsets { 0, 30'000, 0 };
    for (qsizetype i = 0; i < 3; ++i) {
        const QStringList &f = stations[i];
        const std::set<int> &mine = heard[static_cast<std::size_t>(i)];
        // "only" counts the transmissions this station heard that no other station heard. The
        // check compares addresses to skip the station's own set.
        const auto only = std::count_if(mine.begin(), mine.end(), [&](int k) {
            return std::none_of(heard.begin(), heard.end(),
                [&](const std::set<int> &other) { return &other != &mine && other.count(k) > 0; });
        });
        QCOMPARE(f[0], s.stations[static_cast<std::size_t>(i)].name);
        QCOMPARE(f[1].toInt(), static_cast<int>(mine.size()));
        QCOMPARE(f[2].toInt(), static_cast<int>(only));
        // 400 transmissions in passes of 60 make 7 passes (six full, one of 40) per segment, 14 in
        // all.
        QCOMPARE(f[3].toInt(), 2 * 7); // passes of 60 transmissions: 7 per segment
        QVERIFY2(std::abs(f[6].toDouble() - offsets[i]) < 150, qPrintable(f.join(u';')));
        QCOMPARE(f[8], i == 1 ? QStringLiteral("1") : QStringLiteral("0"));
    }

    QFile jsonl(dir.filePath("r.jsonl"));
    QVERIFY(jsonl.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = jsonl.readAll().split('\n');
    // A final newline leaves an empty last element, hence the −1. Merged output has a line per
    // frame; unmerged output has a line per kept copy.
    QCOMPARE(lines.size() - 1, static_cast<qsizetype>(merge ? g.frames.size() : copies.size()));
    // Every exported copy carries its own time, so nothing is estimated here.
    QVERIFY(!lines.first().contains("received_estimated"));
}

void TestStationsTool::estimatedTimesOfAKissRecording()
{
    // A KISS recording whose first five frames come before its first timestamp frame: merged, they get
    // times estimated from the clock, and JSON Lines says so.
    QTemporaryDir dir;
    QByteArray kiss;
    // KISS framing: 0xC0 delimits a frame, and inside it 0xC0 becomes DB DC and 0xDB becomes DB
    // DD.
    const auto kissFrame = [](char command, const QByteArray &bytes) {
        QByteArray out(1, '\xC0');
        out += command;
        for (const char b : bytes) {
            if (b == '\xC0')
                out += "\xDB\xDC";
            else if (b == '\xDB')
                out += "\xDB\xDD";
            else
                out += b;
        }
        return out + '\xC0';
    };
    for (std::uint32_t i = 0; i < 20; ++i) {
        // Command 0x09 timestamp frames come before frames 5 to 19 only, at T0 + i × 10 s. Frames
        // 0 to 4 have no time of their own.
        if (i >= 5)
            kiss += kissFrame('\x09', receptionTimeText(T0 + i * 10'000).toLatin1());
        kiss += kissFrame('\x00', ChannelFrames::frame(1000 + i * 10, { { 0, i } }));
    }
    const QString input = dir.filePath("pass.kss");
    {
        QFile file(input);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write(kiss) == kiss.size());
    }
    for (const bool merge : { false, true }) {
        QStringList arguments { "--jsonl", dir.filePath("r.jsonl"), "--stations", dir.filePath("s.csv"), input };
        if (merge)
            arguments.prepend("--merge-stations");
        const Run run = decode(arguments);
        QCOMPARE(run.exitCode, 0);
        QFile jsonl(dir.filePath("r.jsonl"));
        QVERIFY(jsonl.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = jsonl.readAll().split('\n');
        // 20 records plus the empty element after the final newline.
        QCOMPARE(lines.size(), qsizetype(21));
        for (int i = 0; i < 20; ++i) {
            const QJsonObject record = QJsonDocument::fromJson(lines[i]).object();
            const bool estimated = merge && i < 5;
            QCOMPARE(record.value("received_estimated").toBool(), estimated);
            // Without merging, the first five frames have no timestamp to inherit, so "received"
            // is null.
            if (!merge && i < 5) {
                QVERIFY(record.value("received").isNull());
                continue;
            }
            QString received = record.value("received").toString();
            // Undoes the ISO form ('T' back to a space, 'Z' dropped) so parseReceptionTime reads
            // it.
            received.replace(u'T', u' ').chop(1);
            // For i < 5 when merged, the time comes from the clock fitted to the later frames and
            // must still land within 100 ms of T0 + i × 10 000.
            QVERIFY2(std::abs(parseReceptionTime(received) - (T0 + i * 10'000)) < 100, qPrintable(received));
        }
        const QList<QStringList> stations
            = rows(dir.filePath("s.csv"), "station;frames;only;passes;first;last;offset_ms;spread_ms;flag");
        QCOMPARE(stations.size(), qsizetype(1));
        QCOMPARE(stations[0][0], QStringLiteral("this station"));
        QCOMPARE(stations[0][1], QStringLiteral("20"));
        QCOMPARE(stations[0][2], QStringLiteral("20"));
        // 06:00:50 is T0 + 5 × 10 s, the first logged timestamp. In the merged run too, the
        // estimated times of frames 0 to 4 do not move the station's first time earlier.
        QCOMPARE(stations[0][4], QStringLiteral("2026-11-02 06:00:50.000"));
    }
}

QTEST_GUILESS_MAIN(TestStationsTool)
#include "tst_stationstool.moc"
