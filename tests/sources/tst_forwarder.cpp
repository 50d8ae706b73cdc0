// The forwarder against its peers on 127.0.0.1: a SIDS stand-in (a small HTTP/1.1 server) that refuses
// the first posts and checks every field, and a real InfluxDB started by the test, stopped and started
// again in the middle. A helper process forwarding frames is killed with SIGKILL and started again.

#include "sources/capturelog.h"
#include "sources/forwarder.h"
#include "sources/kissframing.h"
#include "tests/support/forwardframes.h"
#include "tests/support/httppoststandin.h"
#include "tests/support/influxserver.h"

#include "core/receptiontime.h"
#include "core/version.h"

#include <QFile>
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

SidsSettings station(quint16 port)
{
    return SidsSettings { QUrl(QStringLiteral("http://127.0.0.1:%1/api/telemetry/").arg(port)), 99999,
        QStringLiteral("DL0TST"), 49.73145, 8.95564 };
}

/**
 * The SatNOGS DB's side: refuses the first `refusals` posts with 503, answers 400 to frames in
 * `unacceptable`, 201 to the rest; checks every field of every post and counts each frame it accepted.
 */
struct SidsPeer {
    int refusals = 0;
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
        if (posts <= refusals)
            return { 503, "busy" };
        if (unacceptable.contains(number)) {
            ++rejectedPosts[number];
            return { 400, "{\"frame\":[\"not a known satellite\"]}" };
        }
        ++seen[number];
        return { 201, "{}" };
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
        QCOMPARE(forwarder.start(settings), problem.isEmpty());
        QVERIFY2(forwarder.errorString().contains(problem), qPrintable(forwarder.errorString()));
    }

    // Twelve 503s, then 201: every frame arrives exactly once with every field right, after pauses.
    void sidsRetriesUntilAccepted()
    {
        SidsPeer peer;
        peer.refusals = 12;
        HttpPostStandIn standIn([&peer](const PostRequest &request) { return peer.answer(request); });
        const quint16 port = standIn.listen();
        QVERIFY(port);
        QTemporaryDir dir;
        ForwarderSettings settings;
        settings.folder = dir.path();
        settings.sids = station(port);
        Forwarder forwarder;
        QSignalSpy messages(&forwarder, &Forwarder::message);
        QVERIFY2(forwarder.start(settings), qPrintable(forwarder.errorString()));
        forwarder.setRetryDelays(20, 80);
        for (int i = 0; i < 40; ++i)
            forwarder.forwardFrame(ForwardFrames::frame(i), ForwardFrames::receivedMs(i));
        QCOMPARE(forwarder.counts().received, 40);
        QTRY_COMPARE_WITH_TIMEOUT(forwarder.counts().shared, 40, Patience);
        QCOMPARE(forwarder.counts().waiting, 0);
        QCOMPARE(QSet<qint64>(peer.seen.keyBegin(), peer.seen.keyEnd()), numbers(0, 40));
        for (int times : std::as_const(peer.seen))
            QCOMPARE(times, 1);
        QVERIFY2(peer.faults.isEmpty(), qPrintable(peer.faults.join(QLatin1Char('\n'))));
        // A message when the failures start and one when sending works again, not one per 503 (posts on
        // their way at once may interleave a 201 with the 503s, so an episode can be told twice).
        QVERIFY2(messages.size() >= 2 && messages.size() <= 4, qPrintable(QString::number(messages.size())));
        QVERIFY(messages.at(0).at(0).toString().contains(QLatin1String("HTTP 503")));
        QVERIFY(messages.constLast().at(0).toString().contains(QLatin1String("sending again")));
    }

    // 400: into the rejects file with the answer, never posted again; the frames after it go on.
    void sidsRefusalGoesToRejects()
    {
        SidsPeer peer;
        peer.unacceptable = { 3, 7 };
        HttpPostStandIn standIn([&peer](const PostRequest &request) { return peer.answer(request); });
        QTemporaryDir dir;
        ForwarderSettings settings;
        settings.folder = dir.path();
        settings.sids = station(standIn.listen());
        Forwarder forwarder;
        QVERIFY(forwarder.start(settings));
        for (int i = 0; i < 10; ++i)
            forwarder.forwardFrame(ForwardFrames::frame(i), ForwardFrames::receivedMs(i));
        QTRY_COMPARE_WITH_TIMEOUT(forwarder.counts().waiting, 0, Patience);
        QCOMPARE(forwarder.counts().shared, 8);
        QCOMPARE(forwarder.counts().rejected, 2);
        QTest::qWait(200);
        QCOMPARE(peer.rejectedPosts.value(3), 1);
        QCOMPARE(peer.rejectedPosts.value(7), 1);
        const QByteArray rejects = readAll(dir.filePath(QStringLiteral("rejects-sids.txt")));
        QCOMPARE(rejects.count("HTTP 400"), 2);
        QVERIFY(rejects.contains("not a known satellite"));
        QVERIFY(rejects.contains(ForwardFrames::frame(7).toHex().toUpper()));
    }

    // Nothing listens: the frames wait on disk; a new forwarder on the same folder sends them.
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
            QVERIFY(forwarder.start(settings));
            forwarder.setRetryDelays(20, 40);
            for (int i = 0; i < 30; ++i)
                forwarder.forwardFrame(ForwardFrames::frame(i), ForwardFrames::receivedMs(i));
            QTRY_VERIFY(!messages.isEmpty());
            QVERIFY2(messages.at(0).at(0).toString().contains(QLatin1String("connection refused")),
                qPrintable(messages.at(0).at(0).toString()));
            QCOMPARE(forwarder.counts().waiting, 30);
        }
        QCOMPARE(standIn.listen(port), port);
        Forwarder forwarder;
        QVERIFY(forwarder.start(settings));
        QTRY_COMPARE_WITH_TIMEOUT(forwarder.counts().shared, 30, Patience);
        QCOMPARE(QSet<qint64>(peer.seen.keyBegin(), peer.seen.keyEnd()), numbers(0, 30));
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
        QVERIFY(forwarder.start(settings));
        forwarder.setRetryDelays(100, 400);
        for (int i = 0; i < 6000; ++i) // past one batch of 5,000
            forwarder.forwardFrame(ForwardFrames::frame(i), ForwardFrames::receivedMs(i));
        QTRY_COMPARE_WITH_TIMEOUT(forwarder.counts().written, 6000, Patience);
        m_influx->stop();
        for (int i = 6000; i < 7000; ++i)
            forwarder.forwardFrame(ForwardFrames::frame(i), ForwardFrames::receivedMs(i));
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
            [good](const std::vector<OutboxEntry> &entries) {
                QByteArray lines = good(entries);
                lines += "korvex7 broken=\n";
                lines += "korvex7,path=x also broken\n";
                lines += "korvex7 Battery_Warning=1i 1781258400000000000\n";
                return lines;
            } };
        Forwarder forwarder;
        QVERIFY(forwarder.start(settings));
        for (int i = 0; i < 50; ++i)
            forwarder.forwardFrame(ForwardFrames::frame(i), ForwardFrames::receivedMs(i));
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

    // 401: told once, naming the token; the points stay and go once the peer takes them. The token
    // goes in the Authorization header and nowhere else.
    void influxRefusedCredentialsKeepTheOutbox()
    {
        int status = 401;
        QList<QByteArray> authorizations;
        HttpPostStandIn standIn([&](const PostRequest &request) {
            authorizations.append(request.headers.value("authorization"));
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
        QVERIFY(forwarder.start(settings));
        forwarder.setRetryDelays(20, 40);
        for (int i = 0; i < 10; ++i)
            forwarder.forwardFrame(ForwardFrames::frame(i), ForwardFrames::receivedMs(i));
        QTRY_VERIFY_WITH_TIMEOUT(authorizations.size() >= 4, Patience);
        QCOMPARE(forwarder.counts().waiting, 10);
        QCOMPARE(forwarder.counts().written, 0);
        status = 204;
        QTRY_COMPARE_WITH_TIMEOUT(forwarder.counts().written, 10, Patience);
        QCOMPARE(forwarder.counts().waiting, 0);
        for (const QByteArray &authorization : std::as_const(authorizations))
            QCOMPARE(authorization, QByteArray("Token s3cr3t-t0ken"));
        int credentialMessages = 0;
        for (const QList<QVariant> &message : std::as_const(messages)) {
            const QString text = message.at(0).toString();
            QVERIFY2(!text.contains(QLatin1String("s3cr3t")), qPrintable(text));
            credentialMessages += text.contains(QLatin1String("check the token"));
        }
        QCOMPARE(credentialMessages, 1);
    }

    // The station killed with SIGKILL in the middle and started again: every frame reaches both peers.
    // More frames of one millisecond than fit in a batch, some queued before a restart: every frame is
    // a point of its own in InfluxDB, the ones whose millisecond a batch or the restart splits included.
    void framesOfOneMillisecondStayApartAcrossBatchesAndRestarts()
    {
        needInflux();
        QVERIFY(m_influx->createDatabase(QStringLiteral("ranks")));
        QTemporaryDir dir;
        constexpr int Frames = 12'000;
        constexpr int BeforeRestart = 6'001; // the restart falls inside a millisecond
        const auto msOf = [](int i) { return ForwardFrames::FirstMs + 10 * (i / 3); };
        ForwarderSettings settings;
        settings.folder = dir.path();
        settings.influx
            = InfluxSettings { m_influx->writeUrl(QStringLiteral("ranks")), {}, ForwardFrames::formatter() };
        {
            // Queued while InfluxDB cannot be reached, sent after the restart.
            QTcpServer gone;
            QVERIFY(gone.listen(QHostAddress::LocalHost));
            QUrl away = settings.influx->writeUrl;
            away.setPort(gone.serverPort());
            gone.close();
            ForwarderSettings first = settings;
            first.influx->writeUrl = away;
            Forwarder forwarder;
            QVERIFY(forwarder.start(first));
            for (int i = 0; i < BeforeRestart; ++i)
                forwarder.forwardFrame(ForwardFrames::frame(i), msOf(i));
        }
        Forwarder forwarder;
        QVERIFY(forwarder.start(settings));
        for (int i = BeforeRestart; i < Frames; ++i)
            forwarder.forwardFrame(ForwardFrames::frame(i), msOf(i));
        QTRY_COMPARE_WITH_TIMEOUT(forwarder.counts().written, Frames, Patience);
        QCOMPARE(forwarder.counts().rejected, 0);
        QCOMPARE(m_influx->countPoints(QStringLiteral("ranks")), Frames);
    }

    // The state a kill between the capture log's write and the outbox's leaves: frames in the log that
    // the outboxes never got. The next start queues them, once, for both peers; after a run that ended
    // by itself nothing of the logs is sent.
    void framesLoggedButNeverQueuedAreQueuedAfterAKill_data()
    {
        QTest::addColumn<int>("logged");
        QTest::addColumn<int>("queued");
        QTest::addColumn<bool>("killed");
        QTest::newRow("killed after a log write") << 10 << 7 << true;
        QTest::newRow("killed before the first frame was queued") << 4 << 0 << true;
        QTest::newRow("ended by itself") << 10 << 7 << false;
    }
    void framesLoggedButNeverQueuedAreQueuedAfterAKill()
    {
        QFETCH(int, logged);
        QFETCH(int, queued);
        QFETCH(bool, killed);
        needInflux();
        static int runs = 0;
        const QString db = QStringLiteral("recovery%1").arg(++runs);
        QVERIFY(m_influx->createDatabase(db));
        QHash<QByteArray, int> shared; // frame (hex) -> posts accepted
        HttpPostStandIn standIn([&shared](const PostRequest &request) {
            ++shared[request.form().value(QStringLiteral("frame")).toLatin1()];
            return PostAnswer { 201, "{}" };
        });
        QTemporaryDir dir;
        ForwarderSettings settings;
        settings.folder = dir.path();
        settings.sids = station(standIn.listen());
        settings.influx = InfluxSettings { m_influx->writeUrl(db), {}, ForwardFrames::formatter() };
        // Two frames to a millisecond: the one after the kill takes its rank after the one before it.
        const auto msOf = [](int i) { return ForwardFrames::FirstMs + 10 * (i / 2); };

        CaptureLog log(dir.path());
        for (int i = 0; i < logged; ++i)
            QVERIFY(log.append(QDateTime::fromMSecsSinceEpoch(msOf(i), Qt::UTC),
                           kissEscape(QByteArray(1, '\0') + ForwardFrames::frame(i)))
                        .ok);
        {
            Forwarder forwarder;
            QVERIFY(forwarder.start(settings));
            for (int i = 0; i < queued; ++i)
                forwarder.forwardFrame(ForwardFrames::frame(i), msOf(i));
            QTRY_VERIFY_WITH_TIMEOUT(forwarder.idle(), Patience);
        }
        if (killed) {
            // What the killed run left behind: its marks, saying it ran since before the frames came.
            for (const char *name : { "sids", "influx" }) {
                QFile mark(dir.filePath(QStringLiteral("outbox/%1/running").arg(QLatin1String(name))));
                QVERIFY(mark.open(QIODevice::WriteOnly));
                mark.write(QByteArray::number(ForwardFrames::FirstMs - 60'000) + '\n');
            }
        }

        Forwarder forwarder;
        QSignalSpy messages(&forwarder, &Forwarder::message);
        QVERIFY(forwarder.start(settings));
        const int expected = killed ? logged : queued;
        QCOMPARE(forwarder.counts().waiting, 2 * (expected - queued));
        QTRY_VERIFY_WITH_TIMEOUT(forwarder.idle(), Patience);
        QCOMPARE(shared.size(), expected);
        for (int i = 0; i < expected; ++i)
            QCOMPARE(shared.value(ForwardFrames::frame(i).toHex().toUpper()), 1);
        QCOMPARE(m_influx->countPoints(db), expected);
        QCOMPARE(messages.count(), killed ? 2 : 0);
        if (killed)
            QVERIFY2(messages.at(0).at(0).toString().contains(QStringLiteral("%1 frames logged").arg(logged - queued)),
                qPrintable(messages.at(0).at(0).toString()));
    }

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
        const qsizetype lastLine = output.lastIndexOf("queued ");
        const qint64 lastQueued = output.mid(lastLine + 7, output.indexOf('\n', lastLine) - lastLine - 7).toLongLong();
        QVERIFY(lastQueued > 1000 && lastQueued < Frames);

        QProcess second;
        second.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        second.start(QStringLiteral(KORVEX7_FORWARD_HELPER),
            common + QStringList { QString::number(lastQueued + 1), QString::number(Frames), "1000" });
        QVERIFY(second.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, 2 * Patience);
        QCOMPARE(second.exitCode(), 0);
        QVERIFY(second.readAllStandardOutput().endsWith("done\n"));

        QCOMPARE(QSet<qint64>(peer.seen.keyBegin(), peer.seen.keyEnd()), numbers(0, Frames));
        QVERIFY2(peer.faults.isEmpty(), qPrintable(peer.faults.join(QLatin1Char('\n'))));
        // Repeats only for frames on their way at the kill: at most the posts in flight.
        qint64 repeats = 0;
        for (int times : std::as_const(peer.seen))
            repeats += times - 1;
        QVERIFY2(repeats <= SidsDestination::Window + 1, qPrintable(QString::number(repeats)));
        // InfluxDB keeps one point per time, so a repeated batch does not count twice.
        QCOMPARE(m_influx->countPoints(QStringLiteral("crash")), Frames);
    }
};

QTEST_GUILESS_MAIN(TestForwarder)
#include "tst_forwarder.moc"
