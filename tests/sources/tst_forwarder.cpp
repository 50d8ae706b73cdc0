// The forwarder against its peers on 127.0.0.1: a SIDS stand-in (a small HTTP/1.1 server) that refuses
// the first posts and checks every field, and a real InfluxDB started by the test, stopped and started
// again in the middle. Frames are written to the capture log first, as the live client does, and read
// back from there. A helper process forwarding frames is killed with SIGKILL and started again.

#include "sources/capturelog.h"
#include "sources/forwarder.h"
#include "sources/kissframing.h"
#include "sources/logcursor.h"
#include "tests/support/forwardframes.h"
#include "tests/support/httppoststandin.h"
#include "tests/support/influxserver.h"
#include "tests/support/smallfilesystem.h"

#include "core/receptiontime.h"
#include "core/version.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>

namespace {

constexpr int Patience = 60'000;

SidsSettings station(quint16 port, int rate = 1000)
{
    return SidsSettings { QUrl(QStringLiteral("http://127.0.0.1:%1/api/telemetry/").arg(port)), 99999,
        QStringLiteral("DL0TST"), 49.73145, 8.95564, rate };
}

/** Logs frames first..last-1 (received at msOf(i)) in folder and hands them to the forwarder. */
template <typename MsOf = qint64 (*)(qint64)>
bool logFrames(
    Forwarder &forwarder, const QString &folder, qint64 first, qint64 last, MsOf msOf = ForwardFrames::receivedMs)
{
    for (qint64 i = first; i < last; ++i) {
        if (!ForwardFrames::logAndForward(forwarder, folder, i, msOf(i)))
            return false;
    }
    return true;
}

/**
 * The SatNOGS DB's side: refuses the first `refusals` posts with 503, answers 400 to frames in
 * `unacceptable`, `accepting` (201) to the rest; checks every field of every post and counts each frame
 * it accepted.
 */
struct SidsPeer {
    int refusals = 0;
    int accepting = 201;
    QSet<qint64> unacceptable;
    QHash<qint64, int> seen; ///< frame number -> posts accepted
    QHash<qint64, int> rejectedPosts;
    QStringList faults;
    int posts = 0;

    PostAnswer answer(const PostRequest &request)
    {
        ++posts;
        const QHash<QString, QString> form = request.form();
        const qint64 ms
            = parseReceptionTime(QString(form.value(QStringLiteral("timestamp"))).replace(u'T', u' ').chopped(1));
        const qint64 number = ForwardFrames::numberAt(ms);
        auto check = [&](bool ok, const QString &what) {
            if (!ok && faults.size() < 20)
                faults.append(what + QStringLiteral(" in ") + QString::fromUtf8(request.body.left(300)));
        };
        check(request.method == "POST" && request.target == "/api/telemetry/", QStringLiteral("method or path"));
        check(request.headers.value("content-type") == "application/x-www-form-urlencoded", QStringLiteral("type"));
        check(form.size() == 8, QStringLiteral("number of fields"));
        check(form.value(QStringLiteral("noradID")) == QLatin1String("99999"), QStringLiteral("noradID"));
        check(form.value(QStringLiteral("source")) == QLatin1String("DL0TST"), QStringLiteral("source"));
        check(number >= 0
                && QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z$"))
                       .match(form.value(QStringLiteral("timestamp")))
                       .hasMatch(),
            QStringLiteral("timestamp"));
        check(number >= 0
                && form.value(QStringLiteral("frame"))
                    == QString::fromLatin1(ForwardFrames::frame(number).toHex().toUpper()),
            QStringLiteral("frame"));
        check(form.value(QStringLiteral("locator")) == QLatin1String("longLat"), QStringLiteral("locator"));
        check(form.value(QStringLiteral("longitude")) == QLatin1String("8.95564E"), QStringLiteral("longitude"));
        check(form.value(QStringLiteral("latitude")) == QLatin1String("49.73145N"), QStringLiteral("latitude"));
        check(form.value(QStringLiteral("version")) == QLatin1String(Version::Number), QStringLiteral("version"));
        check(request.headers.value("user-agent") == "korvex7/" + QByteArray(Version::Number),
            QStringLiteral("User-Agent"));
        if (posts <= refusals)
            return { 503, "busy" };
        if (unacceptable.contains(number)) {
            ++rejectedPosts[number];
            return { 400, "{\"frame\":[\"not a known satellite\"]}" };
        }
        ++seen[number];
        return { accepting, "{}" };
    }
};

QSet<qint64> numbers(qint64 first, qint64 last)
{
    QSet<qint64> set;
    for (qint64 i = first; i < last; ++i)
        set.insert(i);
    return set;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestForwarder : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<InfluxServer> m_influx;

    void needInflux()
    {
        if (InfluxServer::program().isEmpty())
            QSKIP("influxd is not installed (Debian package influxdb)");
        if (!m_influx) {
            m_influx = std::make_unique<InfluxServer>();
            QVERIFY2(m_influx->start(), "influxd did not start");
        }
    }

private slots:
    void coordinates_data()
    {
        QTest::addColumn<double>("degrees");
        QTest::addColumn<QString>("latitude");
        QTest::addColumn<QString>("longitude");
        QTest::newRow("north east") << 49.73145 << "49.73145N"
                                    << "49.73145E";
        QTest::newRow("south west, rounded") << -33.868826 << "33.86883S"
                                             << "33.86883W";
        QTest::newRow("tiny negative is zero") << -0.000004 << "0.00000N"
                                               << "0.00000E";
        QTest::newRow("smallest negative") << -0.000006 << "0.00001S"
                                           << "0.00001W";
        QTest::newRow("pole and date line") << -90.0 << "90.00000S"
                                            << "90.00000W";
    }
    void coordinates()
    {
        QFETCH(double, degrees);
        QTEST(sidsCoordinate(degrees, u'N', u'S'), "latitude");
        QTEST(sidsCoordinate(degrees, u'E', u'W'), "longitude");
    }

    void settingsProblems_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<int>("norad");
        QTest::addColumn<QString>("callsign");
        QTest::addColumn<double>("latitude");
        QTest::addColumn<double>("longitude");
        QTest::addColumn<QString>("problem"); // empty: usable
        QTest::newRow("fine") << "https://db.example/api/telemetry/" << 1 << "X" << -90.0 << 180.0 << "";
        QTest::newRow("no scheme") << "db.example/api" << 1 << "X" << 0.0 << 0.0 << "URL";
        QTest::newRow("ftp") << "ftp://db.example/" << 1 << "X" << 0.0 << 0.0 << "URL";
        QTest::newRow("norad 0") << "http://h/" << 0 << "X" << 0.0 << 0.0 << "NORAD";
        QTest::newRow("blank callsign") << "http://h/" << 1 << "  " << 0.0 << 0.0 << "callsign";
        QTest::newRow("latitude 90.1") << "http://h/" << 1 << "X" << 90.1 << 0.0 << "latitude";
        QTest::newRow("latitude NaN") << "http://h/" << 1 << "X" << qQNaN() << 0.0 << "latitude";
        QTest::newRow("longitude -181") << "http://h/" << 1 << "X" << 0.0 << -181.0 << "longitude";
    }
    void settingsProblems()
    {
        QFETCH(QString, url);
        QFETCH(int, norad);
        QFETCH(QString, callsign);
        QFETCH(double, latitude);
        QFETCH(double, longitude);
        QFETCH(QString, problem);
        ForwarderSettings settings;
        settings.folder = QTemporaryDir().path();
        settings.sids = SidsSettings { QUrl(url), norad, callsign, latitude, longitude };
        Forwarder forwarder;
        const Outcome started = forwarder.start(settings);
        QCOMPARE(started.ok(), problem.isEmpty());
        QVERIFY2(started.error.contains(problem), qPrintable(started.error));
    }

    // Twelve 503s, then any 2xx: every frame arrives exactly once with every field right, after pauses.
    void sidsRetriesUntilAccepted_data()
    {
        QTest::addColumn<int>("accepting");
        QTest::newRow("201") << 201;
        QTest::newRow("200") << 200;
        QTest::newRow("202") << 202;
    }
    void sidsRetriesUntilAccepted()
    {
        QFETCH(int, accepting);
        SidsPeer peer;
        peer.refusals = 12;
        peer.accepting = accepting;
        HttpPostStandIn standIn([&peer](const PostRequest &request) { return peer.answer(request); });
        const quint16 port = standIn.listen();
        QVERIFY(port);
        QTemporaryDir dir;
        ForwarderSettings settings;
        settings.folder = dir.path();
        settings.sids = station(port);
        Forwarder forwarder;
        QSignalSpy messages(&forwarder, &Forwarder::message);
        {
            const Outcome started = forwarder.start(settings);
            QVERIFY2(started.ok(), qPrintable(started.error));
        }
        forwarder.setRetryDelays(20, 80);
        QVERIFY(logFrames(forwarder, dir.path(), 0, 40));
        QCOMPARE(forwarder.counts().received, 40);
        QTRY_COMPARE_WITH_TIMEOUT(forwarder.counts().shared, 40, Patience);
        QCOMPARE(forwarder.counts().waiting, 0);
        QTest::qWait(100);
        QCOMPARE(QSet<qint64>(peer.seen.keyBegin(), peer.seen.keyEnd()), numbers(0, 40));
        for (int times : std::as_const(peer.seen))
            QCOMPARE(times, 1);
        QVERIFY2(peer.faults.isEmpty(), qPrintable(peer.faults.join(QLatin1Char('\n'))));
        // A message when the failures start and one when sending works again, not one per 503 (posts on
        // their way at once may interleave a 2xx with the 503s, so an episode can be told twice).
        QVERIFY2(messages.size() >= 2 && messages.size() <= 4, qPrintable(QString::number(messages.size())));
        QVERIFY(messages.at(0).at(0).toString().contains(QLatin1String("HTTP 503")));
        QVERIFY(messages.constLast().at(0).toString().contains(QLatin1String("sending again")));
        const DestinationHealth health = *forwarder.health().sids;
        QCOMPARE(health.shared, 40);
        QCOMPARE(health.waiting, 0);
        QVERIFY(health.lastFailure.isEmpty() && health.silentSinceMs == 0 && health.nextTryMs == 0);
    }

    // At most 4 posts on their way and at most the rate started in a second, while a backlog drains.
    void sidsIsPolite()
    {
        QList<qint64> starts;
        QElapsedTimer clock;
        clock.start();
        SidsPeer peer;
        HttpPostStandIn standIn([&](const PostRequest &request) {
            starts << clock.elapsed();
            PostAnswer answer = peer.answer(request);
            return answer;
        });
        QTemporaryDir dir;
        ForwarderSettings settings;
        settings.folder = dir.path();
        settings.sids = station(standIn.listen(), 20);
        Forwarder forwarder;
        QVERIFY(forwarder.start(settings).ok());
        QVERIFY(logFrames(forwarder, dir.path(), 0, 50));
        QTRY_COMPARE_WITH_TIMEOUT(forwarder.counts().shared, 50, Patience);
        QCOMPARE(starts.size(), 50);
        // 20 a second: any 21 posts in a row span a second at least (a little less for the timers).
        for (qsizetype i = 20; i < starts.size(); ++i)
            QVERIFY2(starts[i] - starts[i - 20] >= 950, qPrintable(QString::number(starts[i] - starts[i - 20])));
    }

    // A peer that drips one answer a byte at a time: that post costs its deadline, every other frame
    // goes on meanwhile; then the dripped frame is sent again and taken, and the expiry is counted.
    void drippingAnswerCostsOnePostItsDeadline()
    {
        SidsPeer peer;
        bool dripped = false;
        HttpPostStandIn standIn([&](const PostRequest &request) {
            PostAnswer answer = peer.answer(request);
            if (!dripped) {
                dripped = true;
                --peer.seen[0];
                answer.dripMs = 100;
                answer.body = QByteArray(200, 'x');
            }
            return answer;
        });
        QTemporaryDir dir;
        ForwarderSettings settings;
        settings.folder = dir.path();
        settings.sids = station(standIn.listen());
        Forwarder forwarder;
        QVERIFY(forwarder.start(settings).ok());
        forwarder.setDeadline(2000);
        forwarder.setRetryDelays(20, 40);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(logFrames(forwarder, dir.path(), 0, 30));
        QTRY_COMPARE_WITH_TIMEOUT(forwarder.counts().shared, 29, Patience);
        QVERIFY2(clock.elapsed() < 1900, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(forwarder.health().sids->expired, 0);
        QTRY_COMPARE_WITH_TIMEOUT(forwarder.counts().shared, 30, Patience);
        QCOMPARE(forwarder.health().sids->expired, 1);
        QCOMPARE(forwarder.counts().waiting, 0);
        QCOMPARE(peer.seen.value(0), 1);
    }

    // 429: the pause is what Retry-After says, not the short back-off; then every frame goes once.
    void tooManyRequestsWaitsForRetryAfter()
    {
        SidsPeer peer;
        int refused = 0;
        QList<qint64> starts;
        QElapsedTimer clock;
        clock.start();
        HttpPostStandIn standIn([&](const PostRequest &request) {
            starts << clock.elapsed();
            if (refused < 1) {
                ++refused;
                return PostAnswer { 429, "slow down", "Retry-After: 1\r\n" };
            }
            return peer.answer(request);
        });
        QTemporaryDir dir;
        ForwarderSettings settings;
        settings.folder = dir.path();
        settings.sids = station(standIn.listen(), 1);
        Forwarder forwarder;
        QVERIFY(forwarder.start(settings).ok());
        forwarder.setRetryDelays(10, 20);
        QVERIFY(logFrames(forwarder, dir.path(), 0, 1));
        QTRY_VERIFY_WITH_TIMEOUT(forwarder.health().sids->nextTryMs != 0, Patience);
        QVERIFY(forwarder.health().sids->lastFailure.contains(QLatin1String("HTTP 429")));
        QTRY_COMPARE_WITH_TIMEOUT(forwarder.counts().shared, 1, Patience);
        QCOMPARE(starts.size(), 2);
        QVERIFY2(starts[1] - starts[0] >= 950, qPrintable(QString::number(starts[1] - starts[0])));
    }

    void retryAfter_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<int>("ms"); // -1: none
        QTest::newRow("seconds") << QByteArray("120") << 120'000;
        QTest::newRow("zero is a second") << QByteArray("0") << 1000;
        QTest::newRow("bounded") << QByteArray("86400") << SidsDestination::LongestRetryAfterMs;
        QTest::newRow("huge") << QByteArray("99999999999999999999") << SidsDestination::LongestRetryAfterMs;
        QTest::newRow("HTTP date") << QByteArray("Sun, 13 Dec 2026 18:03:15 GMT") << 65'000;
        QTest::newRow("date passed") << QByteArray("Sun, 13 Dec 2026 18:00:00 GMT") << 1000;
        QTest::newRow("negative") << QByteArray("-5") << -1;
        QTest::newRow("garbage") << QByteArray("soon") << -1;
        QTest::newRow("empty") << QByteArray() << -1;
    }
    void retryAfter()
    {
        QFETCH(QByteArray, value);
        QFETCH(int, ms);
        const qint64 now = QDateTime(QDate(2026, 12, 13), QTime(18, 2, 10), Qt::UTC).toMSecsSinceEpoch();
        QCOMPARE(retryAfterMs(value, now).value_or(-1), ms);
    }

    // 400: into the rejects file, one line a frame with the answer made safe, never posted again; the
    // frames after it go on. A full rejects file is rotated, keeping the two before it.
    void sidsRefusalGoesToRejects()
    {
        QTemporaryDir dir;
        const QString rejects = dir.filePath(QStringLiteral("rejects-sids.txt"));
        {
            QFile full(rejects);
            QVERIFY(full.open(QIODevice::WriteOnly));
            QVERIFY(full.resize(Destination::RejectsFileBytes - 10));
            QFile older(rejects + QStringLiteral(".1"));
            QVERIFY(older.open(QIODevice::WriteOnly));
            older.write("older\n");
        }
        QSet<qint64> unacceptable { 3, 7 };
        QHash<qint64, int> refusedPosts;
        SidsPeer peer;
        HttpPostStandIn standIn([&](const PostRequest &request) {
            const qint64 number = ForwardFrames::numberAt(
                parseReceptionTime(request.form().value(QStringLiteral("timestamp")).replace(u'T', u' ').chopped(1)));
            if (unacceptable.contains(number)) {
                ++refusedPosts[number];
                return PostAnswer { 400, "{\"frame\":[\"not a known\x1b[31m satellite\"]}\n" + QByteArray(3000, 'y') };
            }
            return peer.answer(request);
        });
        ForwarderSettings settings;
        settings.folder = dir.path();
        settings.sids = station(standIn.listen());
        Forwarder forwarder;
        QVERIFY(forwarder.start(settings).ok());
        QVERIFY(logFrames(forwarder, dir.path(), 0, 10));
        QTRY_COMPARE_WITH_TIMEOUT(forwarder.counts().waiting, 0, Patience);
        QCOMPARE(forwarder.counts().shared, 8);
        QCOMPARE(forwarder.counts().rejected, 2);
        QTest::qWait(200);
        QCOMPARE(refusedPosts.value(3), 1);
        QCOMPARE(refusedPosts.value(7), 1);
        const QByteArray lines = readAll(rejects);
        QCOMPARE(lines.count('\n'), 2);
        QCOMPARE(lines.count("HTTP 400"), 2);
        QVERIFY2(lines.contains("not a known\\x1b[31m satellite"), lines.constData());
        QVERIFY(!lines.contains('\x1b'));
        QVERIFY2(lines.size() < 2 * 1000, qPrintable(QString::number(lines.size())));
        QVERIFY(lines.contains(ForwardFrames::frame(7).toHex().toUpper()));
        QCOMPARE(QFileInfo(rejects + QStringLiteral(".1")).size(), Destination::RejectsFileBytes - 10);
        QCOMPARE(readAll(rejects + QStringLiteral(".2")), QByteArray("older\n"));
        const DestinationHealth health = *forwarder.health().sids;
        QCOMPARE(health.refused, 2);
        QVERIFY(health.lastRefusal.startsWith(QLatin1String("HTTP 400")));
        QVERIFY(health.lastRefusal.size() <= 260);
    }

    // Nothing listens: the frames wait in the capture log; a new forwarder on the same folder sends them,
    // also those logged while no forwarder ran.
    void framesWaitAcrossARestart()
    {
        QTemporaryDir dir;
        SidsPeer peer;
        HttpPostStandIn standIn([&peer](const PostRequest &request) { return peer.answer(request); });
        const quint16 port = standIn.listen();
        standIn.close();
        ForwarderSettings settings;
        settings.folder = dir.path();
        settings.sids = station(port);
        {
            Forwarder forwarder;
            QSignalSpy messages(&forwarder, &Forwarder::message);
            QVERIFY(forwarder.start(settings).ok());
            forwarder.setRetryDelays(20, 40);
            QVERIFY(logFrames(forwarder, dir.path(), 0, 30));
            QTRY_VERIFY(!messages.isEmpty());
            QVERIFY2(messages.at(0).at(0).toString().contains(QLatin1String("connection refused")),
                qPrintable(messages.at(0).at(0).toString()));
            QCOMPARE(forwarder.counts().waiting, 30);
            const DestinationHealth health = *forwarder.health().sids;
            QCOMPARE(health.lastFailure, QStringLiteral("connection refused"));
            QVERIFY(health.silentSinceMs > 0);
        }
        for (qint64 i = 30; i < 35; ++i)
            QVERIFY(ForwardFrames::log(dir.path(), i, ForwardFrames::receivedMs(i)));
        QCOMPARE(standIn.listen(port), port);
        Forwarder forwarder;
        QVERIFY(forwarder.start(settings).ok());
        QCOMPARE(forwarder.counts().waiting, 35);
        QTRY_COMPARE_WITH_TIMEOUT(forwarder.counts().shared, 35, Patience);
        QCOMPARE(QSet<qint64>(peer.seen.keyBegin(), peer.seen.keyEnd()), numbers(0, 35));
    }

    // A first start goes on from the frames logged from then on; FORWARD_SINCE sends older ones, once
    // for each new value; OUTBOX_LIMIT skips what lies further back, with a count.
    void whereForwardingStarts_data()
    {
        QTest::addColumn<qint64>("since"); // frame number, -1: none
        QTest::addColumn<qint64>("limitFrames"); // -1: none
        QTest::addColumn<QList<qint64>>("expected"); // the frames logged before the start that are shared
        QTest::newRow("first start") << qint64(-1) << qint64(-1) << QList<qint64> {};
        QTest::newRow("since frame 12") << qint64(12) << qint64(-1) << QList<qint64> { 12, 13, 14, 15, 16, 17, 18, 19 };
        QTest::newRow("since, within the limit") << qint64(0) << qint64(5) << QList<qint64> { 15, 16, 17, 18, 19 };
    }
    void whereForwardingStarts()
    {
        QFETCH(qint64, since);
        QFETCH(qint64, limitFrames);
        QFETCH(QList<qint64>, expected);
        QTemporaryDir dir;
        for (qint64 i = 0; i < 20; ++i)
            QVERIFY(ForwardFrames::log(dir.path(), i, ForwardFrames::receivedMs(i)));
        const qint64 entryBytes
            = QFileInfo(dir.filePath(CaptureLogFrames::fileFor(ForwardFrames::FirstMs))).size() / 20;
        SidsPeer peer;
        HttpPostStandIn standIn([&peer](const PostRequest &request) { return peer.answer(request); });
        ForwarderSettings settings;
        settings.folder = dir.path();
        settings.sids = station(standIn.listen());
        if (since >= 0)
            settings.forwardSince = ForwardFrames::receivedMs(since);
        if (limitFrames >= 0)
            settings.behindLimit = limitFrames * entryBytes + entryBytes / 2;
        for (int run = 0; run < 2; ++run) {
            Forwarder forwarder;
            QVERIFY(forwarder.start(settings).ok());
            QVERIFY(logFrames(forwarder, dir.path(), 20 + run, 21 + run));
            QTRY_VERIFY_WITH_TIMEOUT(forwarder.idle(), Patience);
            if (run == 0) {
                QCOMPARE(forwarder.health().sids->skipped, limitFrames >= 0 ? 20 - limitFrames - since : 0);
            }
        }
        // The second start, with the same FORWARD_SINCE, goes on from the cursor.
        QTest::qWait(50);
        QList<qint64> shared(peer.seen.keyBegin(), peer.seen.keyEnd());
        std::sort(shared.begin(), shared.end());
        QCOMPARE(shared, expected + QList<qint64>({ 20, 21 }));
        for (int times : std::as_const(peer.seen))
            QCOMPARE(times, 1);
    }

    // The capture log cannot take frames (a full disk): they are shared from memory and counted as not
    // logged, nothing else counts them as shared before the peer took them.
    void framesNotLoggedAreSharedFromMemory()
    {
        SidsPeer peer;
        HttpPostStandIn standIn([&peer](const PostRequest &request) { return peer.answer(request); });
        const quint16 port = standIn.listen();
        standIn.close();
        QTemporaryDir dir;
        ForwarderSettings settings;
        settings.folder = dir.path();
        settings.sids = station(port);
        Forwarder forwarder;
        QVERIFY(forwarder.start(settings).ok());
        forwarder.setRetryDelays(20, 40);
        QVERIFY(logFrames(forwarder, dir.path(), 0, 3));
        for (qint64 i = 3; i < 8; ++i)
            forwarder.forwardUnloggedFrame(ForwardFrames::frame(i), ForwardFrames::receivedMs(i));
        QVERIFY(logFrames(forwarder, dir.path(), 8, 10));
        QCOMPARE(forwarder.counts().notLogged, 5);
        QTest::qWait(200);
        QCOMPARE(forwarder.counts().shared, 0);
        QCOMPARE(forwarder.counts().waiting, 10);
        QCOMPARE(standIn.listen(port), port);
        QTRY_COMPARE_WITH_TIMEOUT(forwarder.counts().shared, 10, Patience);
        QCOMPARE(QSet<qint64>(peer.seen.keyBegin(), peer.seen.keyEnd()), numbers(0, 10));
        QCOMPARE(forwarder.health().sids->notLogged, 5);
    }

    // The disk of the capture logs fills up while the peer is away: the frames it could not take are
    // counted as not logged; after a restart with the peer back, every frame it did take is shared.
    void fullDiskLosesNoLoggedFrame()
    {
        SmallFilesystem disk(96);
        if (!disk.skipReason().isEmpty())
            QSKIP(qPrintable(disk.skipReason()));
        SidsPeer peer;
        HttpPostStandIn standIn([&peer](const PostRequest &request) { return peer.answer(request); });
        const quint16 port = standIn.listen();
        standIn.close();
        ForwarderSettings settings;
        settings.folder = disk.path();
        settings.sids = station(port);
        QSet<qint64> logged;
        {
            Forwarder forwarder;
            QVERIFY(forwarder.start(settings).ok());
            for (qint64 i = 0; i < 1000; ++i) {
                if (ForwardFrames::logAndForward(forwarder, disk.path(), i))
                    logged.insert(i);
                else
                    forwarder.forwardUnloggedFrame(ForwardFrames::frame(i), ForwardFrames::receivedMs(i));
            }
            QVERIFY2(logged.size() > 100 && logged.size() < 1000, qPrintable(QString::number(logged.size())));
            QCOMPARE(forwarder.counts().notLogged, 1000 - logged.size());
            QCOMPARE(forwarder.counts().waiting, 1000);
            QCOMPARE(forwarder.counts().shared, 0);
        }
        QCOMPARE(standIn.listen(port), port);
        Forwarder forwarder;
        QVERIFY(forwarder.start(settings).ok());
        QTRY_COMPARE_WITH_TIMEOUT(forwarder.counts().shared, logged.size(), Patience);
        QCOMPARE(QSet<qint64>(peer.seen.keyBegin(), peer.seen.keyEnd()), logged);
    }

    // A damaged newest cursor copy: the other one is one save behind, so at most one frame goes twice.
    // Both unreadable: sharing goes on from now and says how many frames of today may be missing.
    void damagedCursor()
    {
        QTemporaryDir dir;
        SidsPeer peer;
        HttpPostStandIn standIn([&peer](const PostRequest &request) { return peer.answer(request); });
        ForwarderSettings settings;
        settings.folder = dir.path();
        settings.sids = station(standIn.listen());
        const QString copies[]
            = { dir.filePath(QStringLiteral("forwarding/sids.1")), dir.filePath(QStringLiteral("forwarding/sids.2")) };
        const auto flipInNewest = [&copies] {
            const QString newest
                = QFileInfo(copies[0]).lastModified() > QFileInfo(copies[1]).lastModified() ? copies[0] : copies[1];
            QByteArray text = readAll(newest);
            text[text.indexOf("offset ") + 8] ^= 0x01;
            QFile file(newest);
            return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
        };
        const auto run = [&](qint64 first, qint64 last) {
            Forwarder forwarder;
            QSignalSpy messages(&forwarder, &Forwarder::message);
            if (!forwarder.start(settings).ok() || !logFrames(forwarder, dir.path(), first, last))
                return QStringList { QStringLiteral("could not start or log") };
            QTest::qWaitFor([&] { return forwarder.idle(); }, Patience);
            QStringList texts;
            for (const QList<QVariant> &message : std::as_const(messages))
                texts << message.at(0).toString();
            return texts;
        };
        QCOMPARE(run(0, 10), QStringList());
        QTest::qWait(20); // the copies' times apart
        QVERIFY(flipInNewest());
        QCOMPARE(run(10, 20), QStringList());
        QCOMPARE(QSet<qint64>(peer.seen.keyBegin(), peer.seen.keyEnd()), numbers(0, 20));
        int repeats = 0;
        for (int times : std::as_const(peer.seen))
            repeats += times - 1;
        QCOMPARE(repeats, 1);

        for (const QString &copy : copies) {
            QFile file(copy);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("not a cursor");
        }
        for (qint64 i = 20; i < 25; ++i) // logged while the station was down
            QVERIFY(ForwardFrames::log(dir.path(), i, ForwardFrames::receivedMs(i)));
        const QStringList said = run(25, 30);
        QCOMPARE(said.size(), 1);
        QVERIFY2(said[0].contains(QLatin1String("neither copy"))
                && said[0].contains(QLatin1String("may not have been shared")),
            qPrintable(said[0]));
        QCOMPARE(QSet<qint64>(peer.seen.keyBegin(), peer.seen.keyEnd()), numbers(0, 20) + numbers(25, 30));
    }

    // A real InfluxDB stopped and started again while frames keep coming: every point is written.
    void influxOutageLosesNothing()
    {
        needInflux();
        QVERIFY(m_influx->createDatabase(QStringLiteral("outage")));
        QTemporaryDir dir;
        ForwarderSettings settings;
        settings.folder = dir.path();
        settings.influx
            = InfluxSettings { m_influx->writeUrl(QStringLiteral("outage")), {}, ForwardFrames::formatter() };
        Forwarder forwarder;
        QSignalSpy messages(&forwarder, &Forwarder::message);
        QVERIFY(forwarder.start(settings).ok());
        forwarder.setRetryDelays(100, 400);
        QVERIFY(logFrames(forwarder, dir.path(), 0, 6000)); // past one batch of 5,000
        QTRY_COMPARE_WITH_TIMEOUT(forwarder.counts().written, 6000, Patience);
        m_influx->stop();
        QVERIFY(logFrames(forwarder, dir.path(), 6000, 7000));
        QTRY_VERIFY_WITH_TIMEOUT(!messages.isEmpty(), Patience);
        QCOMPARE(forwarder.counts().waiting, 1000);
        QVERIFY(m_influx->start());
        QTRY_COMPARE_WITH_TIMEOUT(forwarder.counts().waiting, 0, Patience);
        QCOMPARE(forwarder.counts().written, 7000);
        QCOMPARE(forwarder.counts().rejected, 0);
        QCOMPARE(m_influx->countPoints(QStringLiteral("outage")), 7000);
    }

    // Lines InfluxDB cannot parse, which it names, and a point whose field changes type, for which it
    // refuses the whole batch without naming it: the good points are all written, the three bad ones
    // are in the rejects file.
    void influxPartialWrite()
    {
        needInflux();
        QVERIFY(m_influx->createDatabase(QStringLiteral("partial")));
        QTemporaryDir dir;
        ForwarderSettings settings;
        settings.folder = dir.path();
        InfluxFormatter good = ForwardFrames::formatter();
        settings.influx = InfluxSettings { m_influx->writeUrl(QStringLiteral("partial")), {},
            [good](const std::vector<QueuedFrame> &entries) {
                QByteArray lines = good(entries);
                lines += "korvex7 broken=\n";
                lines += "korvex7,path=x also broken\n";
                lines += "korvex7 Battery_Warning=1i 1781258400000000000\n";
                return lines;
            } };
        Forwarder forwarder;
        QVERIFY(forwarder.start(settings).ok());
        QVERIFY(logFrames(forwarder, dir.path(), 0, 50));
        QTRY_COMPARE_WITH_TIMEOUT(forwarder.counts().waiting, 0, Patience);
        QCOMPARE(forwarder.counts().rejected, 3);
        QCOMPARE(forwarder.counts().written, 50);
        QCOMPARE(m_influx->countPoints(QStringLiteral("partial")), 50);
        const QByteArray rejects = readAll(dir.filePath(QStringLiteral("rejects-influx.txt")));
        QVERIFY2(rejects.contains("\tkorvex7 broken=\n") && rejects.contains("\tkorvex7,path=x also broken\n"),
            rejects.constData());
        QVERIFY(rejects.contains("HTTP 400"));
        QVERIFY(rejects.contains("field type conflict"));
        QVERIFY(rejects.contains("\tkorvex7 Battery_Warning=1i 1781258400000000000\n"));
        QCOMPARE(rejects.count('\n'), 3);
    }

    // 401: told once, naming the token; the points wait and go once the peer takes them. The token
    // goes in the Authorization header and nowhere else; every request names the program.
    void influxRefusedCredentialsKeepThePoints()
    {
        int status = 401;
        QList<QByteArray> authorizations;
        QList<QByteArray> agents;
        HttpPostStandIn standIn([&](const PostRequest &request) {
            authorizations.append(request.headers.value("authorization"));
            agents.append(request.headers.value("user-agent"));
            return PostAnswer { status, status == 401 ? "{\"error\":\"authorization failed\"}" : "" };
        });
        const quint16 port = standIn.listen();
        QTemporaryDir dir;
        ForwarderSettings settings;
        settings.folder = dir.path();
        settings.influx = InfluxSettings {
            QUrl(QStringLiteral("http://127.0.0.1:%1/api/v2/write?org=o&bucket=b&precision=ns").arg(port)),
            "s3cr3t-t0ken", ForwardFrames::formatter()
        };
        Forwarder forwarder;
        QSignalSpy messages(&forwarder, &Forwarder::message);
        QVERIFY(forwarder.start(settings).ok());
        forwarder.setRetryDelays(20, 40);
        QVERIFY(logFrames(forwarder, dir.path(), 0, 10));
        QTRY_VERIFY_WITH_TIMEOUT(authorizations.size() >= 4, Patience);
        QCOMPARE(forwarder.counts().waiting, 10);
        QCOMPARE(forwarder.counts().written, 0);
        status = 204;
        QTRY_COMPARE_WITH_TIMEOUT(forwarder.counts().written, 10, Patience);
        QCOMPARE(forwarder.counts().waiting, 0);
        for (const QByteArray &authorization : std::as_const(authorizations))
            QCOMPARE(authorization, QByteArray("Token s3cr3t-t0ken"));
        for (const QByteArray &agent : std::as_const(agents))
            QCOMPARE(agent, "korvex7/" + QByteArray(Version::Number));
        int credentialMessages = 0;
        for (const QList<QVariant> &message : std::as_const(messages)) {
            const QString text = message.at(0).toString();
            QVERIFY2(!text.contains(QLatin1String("s3cr3t")), qPrintable(text));
            credentialMessages += text.contains(QLatin1String("check the token"));
        }
        QCOMPARE(credentialMessages, 1);
    }

    // Both InfluxDB cursor copies unreadable: today's log is written again from its start (InfluxDB
    // keeps one point per series and time, so nothing is counted twice there).
    void influxWithoutCursorWritesTodayAgain()
    {
        QList<QByteArray> bodies;
        HttpPostStandIn standIn([&](const PostRequest &request) {
            bodies << request.body;
            return PostAnswer { 204, {} };
        });
        QTemporaryDir dir;
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        const qint64 dayStart = now - now % (24 * 3600 * 1000);
        const auto today = [dayStart](qint64 i) { return dayStart + 10 * i; };
        for (qint64 i = 0; i < 5; ++i)
            QVERIFY(ForwardFrames::log(dir.path(), i, today(i)));
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("forwarding")));
        for (const char *copy : { "forwarding/influx.1", "forwarding/influx.2" }) {
            QFile file(dir.filePath(QLatin1String(copy)));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("korvex7 cursor 1\ndamaged");
        }
        ForwarderSettings settings;
        settings.folder = dir.path();
        settings.influx = InfluxSettings { QUrl(QStringLiteral("http://127.0.0.1:%1/write?db=x").arg(standIn.listen())),
            {}, ForwardFrames::formatter() };
        Forwarder forwarder;
        QSignalSpy messages(&forwarder, &Forwarder::message);
        QVERIFY(forwarder.start(settings).ok());
        QVERIFY(logFrames(forwarder, dir.path(), 5, 8, today));
        QTRY_COMPARE_WITH_TIMEOUT(forwarder.counts().written, 8, Patience);
        QCOMPARE(bodies.join().count('\n'), 8);
        QCOMPARE(messages.size(), 1);
        QVERIFY(messages.at(0).at(0).toString().contains(QLatin1String("start of today's log")));
    }

    // More frames of one millisecond than fit in a batch, some logged before a restart: every frame is
    // a point of its own in InfluxDB, the ones whose millisecond a batch or the restart splits included.
    void framesOfOneMillisecondStayApartAcrossBatchesAndRestarts()
    {
        needInflux();
        QVERIFY(m_influx->createDatabase(QStringLiteral("ranks")));
        QTemporaryDir dir;
        constexpr int Frames = 12'000;
        constexpr int BeforeRestart = 6'001; // the restart falls inside a millisecond
        const auto msOf = [](qint64 i) { return ForwardFrames::FirstMs + 10 * (i / 3); };
        ForwarderSettings settings;
        settings.folder = dir.path();
        settings.influx
            = InfluxSettings { m_influx->writeUrl(QStringLiteral("ranks")), {}, ForwardFrames::formatter() };
        {
            // Logged while InfluxDB cannot be reached, sent after the restart.
            QTcpServer gone;
            QVERIFY(gone.listen(QHostAddress::LocalHost));
            QUrl away = settings.influx->writeUrl;
            away.setPort(gone.serverPort());
            gone.close();
            ForwarderSettings first = settings;
            first.influx->writeUrl = away;
            Forwarder forwarder;
            QVERIFY(forwarder.start(first).ok());
            QVERIFY(logFrames(forwarder, dir.path(), 0, BeforeRestart, msOf));
        }
        Forwarder forwarder;
        QVERIFY(forwarder.start(settings).ok());
        QVERIFY(logFrames(forwarder, dir.path(), BeforeRestart, Frames, msOf));
        QTRY_COMPARE_WITH_TIMEOUT(forwarder.counts().written, Frames, Patience);
        QCOMPARE(forwarder.counts().rejected, 0);
        QCOMPARE(m_influx->countPoints(QStringLiteral("ranks")), Frames);
    }

    // The station killed with SIGKILL in the middle and started again: every logged frame reaches both
    // peers, repeats only for the frames on their way at the kill.
    void killedAndRestartedLosesNothing()
    {
        needInflux();
        QVERIFY(m_influx->createDatabase(QStringLiteral("crash")));
        SidsPeer peer;
        peer.refusals = 20;
        HttpPostStandIn standIn([&peer](const PostRequest &request) { return peer.answer(request); });
        const quint16 port = standIn.listen();
        QTemporaryDir dir;
        constexpr qint64 Frames = 3000;
        const QStringList common { dir.path(), station(port).url.toString(),
            m_influx->writeUrl(QStringLiteral("crash")).toString() };

        QProcess first;
        first.start(
            QStringLiteral(KORVEX7_FORWARD_HELPER), common + QStringList { "0", QString::number(Frames), "1000" });
        QVERIFY(first.waitForStarted());
        QByteArray output;
        QTRY_VERIFY_WITH_TIMEOUT((output += first.readAllStandardOutput()).count('\n') >= 1200, Patience);
        ::kill(pid_t(first.processId()), SIGKILL);
        QVERIFY(first.waitForFinished());
        output += first.readAllStandardOutput();
        QVERIFY(!output.contains("done"));
        const qsizetype lastLine = output.lastIndexOf("logged ");
        const qint64 lastLogged = output.mid(lastLine + 7, output.indexOf('\n', lastLine) - lastLine - 7).toLongLong();
        QVERIFY(lastLogged > 1000 && lastLogged < Frames);

        QProcess second;
        second.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        second.start(QStringLiteral(KORVEX7_FORWARD_HELPER),
            common + QStringList { QString::number(lastLogged + 1), QString::number(Frames), "1000" });
        QVERIFY(second.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, 2 * Patience);
        QCOMPARE(second.exitCode(), 0);
        QVERIFY(second.readAllStandardOutput().endsWith("done\n"));

        QCOMPARE(QSet<qint64>(peer.seen.keyBegin(), peer.seen.keyEnd()), numbers(0, Frames));
        QVERIFY2(peer.faults.isEmpty(), qPrintable(peer.faults.join(QLatin1Char('\n'))));
        // Repeats only for frames on their way at the kill: at most the frames taken ahead.
        qint64 repeats = 0;
        for (int times : std::as_const(peer.seen))
            repeats += times - 1;
        QVERIFY2(repeats <= SidsDestination::Window, qPrintable(QString::number(repeats)));
        // InfluxDB keeps one point per time, so a repeated batch does not count twice.
        QCOMPARE(m_influx->countPoints(QStringLiteral("crash")), Frames);
    }
};

QTEST_GUILESS_MAIN(TestForwarder)
#include "tst_forwarder.moc"
