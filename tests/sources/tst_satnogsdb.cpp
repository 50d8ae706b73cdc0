// Fetching from the SatNOGS DB's telemetry API against a stand-in of it on 127.0.0.1 (plain HTTP and
// TLS with a certificate made for the test): both paging forms, the rate limit, retries, every kind
// of refusal, and what the client never does (two requests at once, the key to another host).

#include "sources/httpdate.h"
#include "sources/peertext.h"
#include "sources/satnogsdb.h"
#include "tests/support/httpstandin.h"
#include "tests/support/testtls.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QProcess>
#include <QSslKey>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <QTimer>
#include <QUrlQuery>

#include <algorithm>
#include <functional>

namespace {

// Tests SatnogsDbFetch against an HttpStandIn server on the local machine. Each test installs a
// handler that builds pages of synthetic telemetry, drives one fetch to its finished signal
// through run, then inspects the result and the requests the server recorded. item, items,
// objectPage and linkPage build both page forms the client must accept: a JSON object with next
// and results, or a bare array paged by a Link header. query fixes the satellite, the range and
// the token. fetchedFrames and expectedFrames reduce fetched and built items to frame lists for
// comparison. HttpDate's Retry-After parsing is also tested directly.
const QByteArray Key = "0123456789abcdef-secret-key";
// Written into every item and asked for in every query, so the satellite parameter can be compared
// with "99999".
constexpr int Norad = 99999;

/** Item n of a satellite's history, newest first: one second apart, backwards from noon. */
QJsonObject item(int n)
{
    // Item n lies n seconds before noon on the range's last day. The range starts 648000 s (7.5
    // days) before that noon, so any n above 648000 falls before the range.
    const QDateTime at = QDateTime(QDate(2026, 12, 10), QTime(12, 0), Qt::UTC).addSecs(-n);
    // char(n) keeps only the low 8 bits, so the frames of n and n+256 are equal; the upper-case
    // hex lets a lower-cased copy differ from the original only by case.
    return QJsonObject { { "sat_id", "ABCD-1234" }, { "norad_cat_id", Norad }, { "transmitter", "tx" },
        { "app_source", "network" }, { "decoded", "" },
        { "frame", QString::fromLatin1(QByteArray(8, char(n)).toHex().toUpper() + "C0FFEE") },
        { "observer", "N0CALL-JN58" }, { "timestamp", at.toString(Qt::ISODate) }, { "version", "1" },
        { "observation_id", n }, { "station_id", 7 }, { "associated_satellites", "" } };
}

QJsonArray items(int first, int count)
{
    QJsonArray a;
    for (int n = first; n < first + count; ++n)
        a.append(item(n));
    return a;
}

QByteArray compact(const QJsonValue &v)
{
    // A value that is neither array nor object becomes an empty object, because toObject then
    // yields one.
    return v.isArray() ? QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact)
                       : QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact);
}

/** A page in the object form with its next page (none when next is empty). */
HttpResponse objectPage(const QJsonArray &results, const QString &next)
{
    // An empty next becomes JSON null, which marks the last page; previous is always null.
    return HttpResponse::json(compact(QJsonObject { { "next", next.isEmpty() ? QJsonValue() : QJsonValue(next) },
        { "previous", QJsonValue() }, { "results", results } }));
}

/** A page in the array form, the next page in a Link header. */
HttpResponse linkPage(const QJsonArray &results, const QString &next)
{
    // The Link header lists a prev link on another host before next, so the client has to pick
    // rel="next" rather than the first entry.
    HttpResponse r = HttpResponse::json(compact(results));
    if (!next.isEmpty())
        r.addHeader("Link", "<https://elsewhere.invalid/prev>; rel=\"prev\", <" + next.toUtf8() + ">; rel=\"next\"");
    return r;
}

bool authorised(const HttpRequest &r)
{
    // An exact comparison: the key without the "Token " prefix, or any other key, is refused.
    return r.header("Authorization") == "Token " + Key;
}

// Passing an empty token builds a query that carries no key at all.
SatnogsDbQuery query(const QUrl &base, QByteArray token = Key)
{
    SatnogsDbQuery q;
    q.baseUrl = base;
    q.noradId = Norad;
    q.from = QDateTime(QDate(2026, 12, 3), QTime(0, 0), Qt::UTC);
    q.to = QDateTime(QDate(2026, 12, 10), QTime(23, 59, 59), Qt::UTC);
    q.token = std::move(token);
    return q;
}

// Runs one fetch to its end in a local event loop capped at 20 s. If finished is emitted inside
// start, done is already set and exec is skipped; otherwise the early quit would be lost and exec
// would wait for the timer.
SatnogsDbResult run(SatnogsDbFetch &fetch, const SatnogsDbQuery &q)
{
    SatnogsDbResult result;
    bool done = false;
    QEventLoop loop;
    const auto c = QObject::connect(&fetch, &SatnogsDbFetch::finished, &loop, [&](const SatnogsDbResult &r) {
        result = r;
        done = true;
        loop.quit();
    });
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    fetch.start(q);
    if (!done)
        loop.exec();
    // Dropped before the locals that the lambda refers to go out of scope.
    QObject::disconnect(c);
    // A fetch that never finishes shows up as this message in a failure report, not as an empty
    // result.
    if (!done)
        result.error = QStringLiteral("(the test saw no end of the fetch)");
    return result;
}

QList<QByteArray> fetchedFrames(const SatnogsDbFetch &fetch)
{
    QList<QByteArray> frames;
    // items() is serialised and parsed back; an item without a frame contributes an empty entry.
    const QJsonArray all = QJsonDocument::fromJson(fetch.items().toJsonArray()).array();
    for (const QJsonValue &v : all)
        frames.append(v.toObject().value("frame").toString().toLatin1());
    return frames;
}

// The order matters: lists are compared element by element, newest item first.
QList<QByteArray> expectedFrames(int count)
{
    QList<QByteArray> frames;
    for (int n = 0; n < count; ++n)
        frames.append(item(n).value("frame").toString().toLatin1());
    return frames;
}

} // namespace

class TstSatnogsDb : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Nothing may go through a proxy: the only peer is the stand-in on 127.0.0.1.
        for (const char *name : { "http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY" })
            qunsetenv(name);
    }

    void firstPageAsksForTheRange()
    {
        HttpStandIn db([](const HttpRequest &) { return objectPage({}, {}); });
        // The URL is built from the server's address and port, so the request goes only to the
        // local server.
        SatnogsDbQuery q = query(db.url("/api")); // the missing "/" is added
        SatnogsDbFetch fetch;
        const SatnogsDbResult r = run(fetch, q);
        QVERIFY2(r.ok(), qPrintable(r.error));
        QCOMPARE(db.requests().size(), 1);
        const HttpRequest &asked = db.requests().first();
        // The recorded target is resolved against the server root to read its path and query.
        const QUrl url = asked.url(db.url("/"));
        QCOMPARE(url.path(), "/api/telemetry/");
        const QUrlQuery params(url);
        QCOMPARE(params.queryItemValue("satellite"), "99999");
        // Both ends of the range are sent in UTC in ISO form with a Z suffix.
        QCOMPARE(params.queryItemValue("start"), "2026-12-03T00:00:00Z");
        QCOMPARE(params.queryItemValue("end"), "2026-12-10T23:59:59Z");
        QCOMPARE(asked.header("Authorization"), "Token " + Key);
        QCOMPARE(asked.header("User-Agent"), PeerText::userAgent());
        QCOMPARE(r.pages, 1);
        QCOMPARE(r.frames, 0);
    }

    void followsPages_data()
    {
        QTest::addColumn<bool>("linkForm");
        QTest::addColumn<bool>("relativeNext");
        QTest::newRow("object with next") << false << false;
        QTest::newRow("object with relative next") << false << true;
        QTest::newRow("array with Link header") << true << false;
    }

    // Four pages, newest first; the third repeats two items of the second (one with its hex in lower
    // case) and holds one without a frame. Every request carries the key and waits for the one before.
    void followsPages()
    {
        QFETCH(bool, linkForm);
        QFETCH(bool, relativeNext);
        HttpStandIn *self = nullptr;
        HttpStandIn db([&](const HttpRequest &request) {
            if (!authorised(request))
                return HttpResponse::json(R"({"detail":"Authentication credentials were not provided."})", 401);
            // The first request has no cursor, so toInt gives 0; page p holds items 25p to 25p+24,
            // e.g. page 2 holds 50 to 74.
            const int page = QUrlQuery(request.url(self->url("/"))).queryItemValue("cursor").toInt();
            QJsonArray results = items(page * 25, 25);
            // Items 30 and 31 were already on page 1 (25 to 49). The expected repeated count of 2
            // means the lower-cased copy has to be recognised as the same item, and the frameless
            // item is the one invalid.
            if (page == 2) {
                QJsonObject lower = item(30);
                lower["frame"] = lower["frame"].toString().toLower();
                results.append(lower);
                results.append(item(31));
                QJsonObject noFrame = item(1000);
                noFrame.remove("frame");
                results.append(noFrame);
            }
            const QString path = QStringLiteral("/api/telemetry/?cursor=%1").arg(page + 1);
            // Page 3 ends the paging; relativeNext sends only the path, which the client must
            // resolve against the server.
            const QString next = page == 3 ? QString() : relativeNext ? path : self->url(path).toString();
            HttpResponse r = linkForm ? linkPage(results, next) : objectPage(results, next);
            // Each answer is delayed by 30 ms, so requests that overlapped would raise
            // mostInFlight above 1.
            r.delayMs = 30;
            return r;
        });
        // Set once construction is done; the handler reads self only when a request comes in.
        self = &db;
        SatnogsDbFetch fetch;
        QList<std::pair<int, qsizetype>> progress;
        connect(&fetch, &SatnogsDbFetch::progress, this, [&](int pages, qsizetype frames) {
            progress.append({ pages, frames });
        });

        const SatnogsDbResult r = run(fetch, query(db.url("/api/")));
        QVERIFY2(r.ok(), qPrintable(r.error));
        QCOMPARE(r.pages, 4);
        // 4 pages of 25 give 100 distinct frames; the three extra entries on page 2 add none.
        QCOMPARE(r.frames, 100);
        QCOMPARE(r.repeated, 2);
        QCOMPARE(r.invalid, 1);
        QCOMPARE(fetchedFrames(fetch), expectedFrames(100));
        // One progress signal per page, the last carrying the totals.
        QCOMPARE(progress.size(), 4);
        QCOMPARE(progress.last(), std::make_pair(4, qsizetype(100)));
        QCOMPARE(db.requests().size(), 4);
        QCOMPARE(db.mostInFlight(), 1);
    }

    void refusals_data()
    {
        QTest::addColumn<QByteArray>("token");
        QTest::addColumn<int>("limit");
        QTest::addColumn<std::function<HttpResponse(const HttpRequest &, const HttpStandIn &)>>("answer");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<int>("requests");
        using Answer = std::function<HttpResponse(const HttpRequest &, const HttpStandIn &)>;
        // Answers only a request carrying exactly Key; every other request gets a 401.
        const Answer lockedDb = [](const HttpRequest &r, const HttpStandIn &) {
            return authorised(r) ? objectPage(items(0, 3), {})
                                 : HttpResponse::json(R"({"detail":"Invalid token."})", 401);
        };
        // Every key-related refusal has to name all three ways of giving a token.
        const QStringList tokenPlaces { "SATNOGS_DB_TOKEN", "SATNOGS_TOKEN=", "--token-file" };

        // No key: one request, with no retry after the 401.
        QTest::newRow("401 without a key")
            << QByteArray() << 0 << lockedDb << (tokenPlaces + QStringList { "none was given", "401" }) << 1;
        QTest::newRow("401 for a wrong key") << QByteArray("wrong-key-777") << 0 << lockedDb
                                             << (tokenPlaces + QStringList { "did not accept", "401" }) << 1;
        QTest::newRow("403") << Key << 0 << Answer([](const HttpRequest &, const HttpStandIn &) {
            return HttpResponse::json(R"({"detail":"no"})", 403);
        }) << (tokenPlaces + QStringList { "403" })
                             << 1;
        QTest::newRow("400 says what was asked") << Key << 0 << Answer([](const HttpRequest &, const HttpStandIn &) {
            return HttpResponse::json(R"({"start":["Enter a valid date/time."]})", 400);
        })
                                                 << QStringList { "400", "satellite 99999", "2026-12-03T00:00:00Z",
                                                        "2026-12-10T23:59:59Z", "Enter a valid date/time." }
                                                 << 1;
        QTest::newRow("404 names the URL")
            << Key << 0
            << Answer([](const HttpRequest &, const HttpStandIn &) { return HttpResponse::json("{}", 404); })
            << QStringList { "404", "/api/telemetry/?satellite=99999" } << 1;
        // Four requests: the first one and 3 retries, after which the 500 ends the fetch.
        QTest::newRow("500 until the retries end") << Key << 0 << Answer([](const HttpRequest &, const HttpStandIn &) {
            return HttpResponse::json("oops", 500);
        }) << QStringList { "500", "3 retries" } << 4;
        // Only half of the body is sent each time; like a 5xx, this is retried 3 times.
        QTest::newRow("body cut off every time") << Key << 0 << Answer([](const HttpRequest &, const HttpStandIn &) {
            HttpResponse r = objectPage(items(0, 25), {});
            r.cutAfter = r.body.size() / 2;
            return r;
        }) << QStringList { "/api/telemetry/", "3 retries" }
                                                 << 4;
        QTest::newRow("not JSON") << Key << 0 << Answer([](const HttpRequest &, const HttpStandIn &) {
            HttpResponse r = HttpResponse::json("<html>maintenance</html>");
            return r;
        }) << QStringList { "not JSON" }
                                  << 1;
        QTest::newRow("JSON in neither form") << Key << 0 << Answer([](const HttpRequest &, const HttpStandIn &) {
            return HttpResponse::json(R"({"count":3})");
        }) << QStringList { "neither form" } << 1;
        // A different name for the same machine is still a different host, so the client must
        // refuse it without a second request.
        QTest::newRow("next on another host") << Key << 0 << Answer([](const HttpRequest &, const HttpStandIn &db) {
            QUrl other = db.url("/api/telemetry/?cursor=2");
            other.setHost("localhost"); // another name, still this machine should the client go there
            return objectPage(items(0, 25), other.toString());
        }) << QStringList { "http://localhost:", "another host" }
                                              << 1;
        // The same address over https counts as another host, so the https URL must not be
        // followed.
        QTest::newRow("next in the Link header on another scheme")
            << Key << 0 << Answer([](const HttpRequest &, const HttpStandIn &db) {
                   return linkPage(items(0, 25), db.url("/api/telemetry/?cursor=2", true).toString());
               })
            << QStringList { "https://127.0.0.1", "another host" } << 1;
        // A redirect to the next port is refused rather than followed, so only one request reaches
        // the server.
        QTest::newRow("redirect to another port") << Key << 0 << Answer([](const HttpRequest &, const HttpStandIn &db) {
            HttpResponse r;
            r.status = 302;
            r.addHeader("Location", "http://127.0.0.1:" + QByteArray::number(db.port() + 1) + "/x");
            return r;
        }) << QStringList { "refused" } << 1;
        // The second answer names cursor=7 again, the page just read, so the fetch stops after 2
        // requests.
        QTest::newRow("next page already read") << Key << 0 << Answer([](const HttpRequest &, const HttpStandIn &) {
            return objectPage(items(0, 25), "/api/telemetry/?cursor=7");
        }) << QStringList { "already read" } << 2;
        // A 4096-byte limit, and every row with a limit expects the 25-item page to be refused as
        // larger than it.
        QTest::newRow("page over the limit, announced")
            << Key << 4096
            << Answer([](const HttpRequest &, const HttpStandIn &) { return objectPage(items(0, 25), {}); })
            << QStringList { "larger than", "refused" } << 1;
        // The same page with announceLength off must still be refused.
        QTest::newRow("page over the limit, not announced")
            << Key << 4096 << Answer([](const HttpRequest &, const HttpStandIn &) {
                   HttpResponse r = objectPage(items(0, 25), {});
                   r.announceLength = false;
                   return r;
               })
            << QStringList { "larger than", "refused" } << 1;
    }

    // Each refusal ends the fetch with a message saying what went wrong, never quoting the key.
    void refusals()
    {
        QFETCH(QByteArray, token);
        QFETCH(int, limit);
        QFETCH(std::function<HttpResponse(const HttpRequest &, const HttpStandIn &)>, answer);
        QFETCH(QStringList, expected);
        QFETCH(int, requests);
        HttpStandIn *self = nullptr;
        HttpStandIn db([&](const HttpRequest &r) { return answer(r, *self); });
        self = &db;
        SatnogsDbFetch fetch;
        // A 10 ms retry delay keeps the rows that retry 3 times quick.
        fetch.setRetryDelay(10);
        if (limit > 0)
            fetch.setMaxPageBytes(limit);

        const SatnogsDbResult r = run(fetch, query(db.url("/api/"), token));
        // A refusal is never reported as a cancellation.
        QVERIFY(!r.ok());
        QVERIFY(!r.cancelled);
        for (const QString &text : expected)
            QVERIFY2(r.error.contains(text), qPrintable(r.error));
        // No error message may quote the token.
        QVERIFY(token.isEmpty() || !r.error.contains(QString::fromLatin1(token)));
        QCOMPARE(db.requests().size(), requests);
        for (const HttpRequest &asked : db.requests())
            QCOMPARE(asked.header("Authorization"), token.isEmpty() ? QByteArray() : "Token " + token);
    }

    void queryThatCannotBeAsked_data()
    {
        QTest::addColumn<QUrl>("base");
        QTest::addColumn<int>("norad");
        QTest::addColumn<int>("days");
        QTest::addColumn<QString>("expected");
        QTest::newRow("ftp") << QUrl("ftp://127.0.0.1/api/") << Norad << 7 << "not an http";
        QTest::newRow("no host") << QUrl("api/") << Norad << 7 << "not an http";
        QTest::newRow("NORAD 0") << QUrl("http://127.0.0.1:9/api/") << 0 << 7 << "NORAD";
        // A days value of -1 puts the end of the range a day before its start.
        QTest::newRow("range backwards") << QUrl("http://127.0.0.1:9/api/") << Norad << -1 << "date range";
    }

    void queryThatCannotBeAsked()
    {
        QFETCH(QUrl, base);
        QFETCH(int, norad);
        QFETCH(int, days);
        QFETCH(QString, expected);
        SatnogsDbQuery q = query(base);
        q.noradId = norad;
        // from comes from query, so only the length of the range changes per row.
        q.to = q.from.addDays(days);
        SatnogsDbFetch fetch;
        const SatnogsDbResult r = run(fetch, q);
        QVERIFY2(r.error.contains(expected), qPrintable(r.error));
        // Zero pages: an invalid query is refused before any page is counted.
        QCOMPARE(r.pages, 0);
    }

    // A 5xx answer, a cut-off body and a dropped connection are each asked again after a growing pause.
    void retriesThenCompletes()
    {
        int asked = 0;
        HttpStandIn db([&](const HttpRequest &) {
            HttpResponse r = objectPage(items(0, 25), {});
            // Answer 0 is a 503, answer 1 is cut after 100 bytes, answer 2 is cut at once, and the
            // fourth request gets the full page.
            switch (asked++) {
            case 0:
                return HttpResponse::json("busy", 503);
            case 1:
                r.cutAfter = 100;
                return r;
            case 2:
                r.cutAfter = 0;
                return r;
            default:
                return r;
            }
        });
        SatnogsDbFetch fetch;
        // A 40 ms base delay; the waits are still reported in whole seconds through waiting.
        fetch.setRetryDelay(40);
        QList<int> waits;
        connect(&fetch, &SatnogsDbFetch::waiting, this, [&](int seconds, SatnogsDbWait why) {
            // Each of the three waits has to be reported as a Retry, not as a RateLimit.
            QCOMPARE(why, SatnogsDbWait::Retry);
            waits.append(seconds);
        });
        const SatnogsDbResult r = run(fetch, query(db.url("/api/")));
        QVERIFY2(r.ok(), qPrintable(r.error));
        QCOMPARE(db.requests().size(), 4);
        QCOMPARE(waits.size(), 3);
        QCOMPARE(fetchedFrames(fetch), expectedFrames(25));
    }

    // 429 with Retry-After: 1: the same page is asked again no sooner than a second later.
    void waitsForTheRateLimit()
    {
        QList<qint64> at;
        QElapsedTimer clock;
        clock.start();
        HttpStandIn db([&](const HttpRequest &request) {
            at.append(clock.elapsed());
            // Only the second request, the one asking for cursor=2, is throttled.
            if (at.size() == 2) {
                HttpResponse r = HttpResponse::json(R"({"detail":"Request was throttled."})", 429);
                r.addHeader("Retry-After", "1");
                return r;
            }
            const bool first = !request.target.contains("cursor");
            // The first page holds items 0 to 24 and links to cursor=2; any later page holds 25 to
            // 49 and ends the paging, giving 50 frames.
            return objectPage(items(first ? 0 : 25, 25), first ? "/api/telemetry/?cursor=2" : QString());
        });
        SatnogsDbFetch fetch;
        QList<std::pair<int, SatnogsDbWait>> waits;
        connect(&fetch, &SatnogsDbFetch::waiting, this, [&](int seconds, SatnogsDbWait why) {
            waits.append({ seconds, why });
        });
        const SatnogsDbResult r = run(fetch, query(db.url("/api/")));
        QVERIFY2(r.ok(), qPrintable(r.error));
        QCOMPARE(at.size(), 3);
        // The throttled page is asked again, with the same target.
        QCOMPARE(db.requests()[2].target, db.requests()[1].target);
        QVERIFY2(at[2] - at[1] >= 1000, qPrintable(QString::number(at[2] - at[1])));
        // Exactly one wait, of 1 s, reported as a RateLimit and not as a Retry.
        QCOMPARE(waits, (QList<std::pair<int, SatnogsDbWait>> { { 1, SatnogsDbWait::RateLimit } }));
        QCOMPARE(r.frames, 50);
    }

    void retryAfterValues_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<qint64>("seconds"); // -1: not understood
        QTest::newRow("seconds") << QByteArray(" 120 ") << qint64(120);
        QTest::newRow("zero") << QByteArray("0") << qint64(0);
        // Too many digits to fit an integer are clamped to the maximum instead of being rejected.
        QTest::newRow("more digits than any integer")
            << QByteArray("9223372036854775807000") << HttpDate::MaxRetryAfterSeconds;
        QTest::newRow("int64 max") << QByteArray("9223372036854775807") << HttpDate::MaxRetryAfterSeconds;
        QTest::newRow("beyond 32 bits") << QByteArray("99999999999") << HttpDate::MaxRetryAfterSeconds;
        // Negative numbers, fractions and the empty value count as not understood.
        QTest::newRow("negative") << QByteArray("-5") << qint64(-1);
        QTest::newRow("fraction") << QByteArray("1.5") << qint64(-1);
        QTest::newRow("empty") << QByteArray("") << qint64(-1);
        // Now is Sun, 06 Nov 1994 08:49:00 GMT.
        QTest::newRow("IMF-fixdate") << QByteArray("Sun, 06 Nov 1994 08:49:37 GMT") << qint64(37);
        QTest::newRow("RFC 850") << QByteArray("Sunday, 06-Nov-94 08:49:37 GMT") << qint64(37);
        QTest::newRow("asctime") << QByteArray("Sun Nov  6 08:49:37 1994") << qint64(37);
        // Asctime with a two-digit day has only one space; 4 days after now at the same time gives
        // 345600 s.
        QTest::newRow("asctime, two-digit day") << QByteArray("Thu Nov 10 08:49:00 1994") << qint64(4 * 86400);
        // A time already passed gives 0, never a negative wait.
        QTest::newRow("passed") << QByteArray("Sat, 05 Nov 1994 08:49:37 GMT") << qint64(0);
        // Dates far ahead are clamped to the maximum.
        QTest::newRow("far ahead") << QByteArray("Fri, 31 Dec 9999 23:59:59 GMT") << HttpDate::MaxRetryAfterSeconds;
        // Second 60 is read as 59, one second short of the full minute after now.
        QTest::newRow("leap second") << QByteArray("Sun, 06 Nov 1994 08:49:60 GMT") << qint64(59);
        // A day the month does not have, hour 24, a zone other than GMT, a cut-off value or
        // trailing text are all rejected.
        QTest::newRow("day that does not exist") << QByteArray("Thu, 31 Nov 1994 08:49:37 GMT") << qint64(-1);
        QTest::newRow("hour 24") << QByteArray("Sun, 06 Nov 1994 24:00:00 GMT") << qint64(-1);
        QTest::newRow("not GMT") << QByteArray("Sun, 06 Nov 1994 08:49:37 CET") << qint64(-1);
        QTest::newRow("cut short") << QByteArray("Sun, 06 Nov 1994 08:49") << qint64(-1);
        QTest::newRow("trailing text") << QByteArray("Sun, 06 Nov 1994 08:49:37 GMT x") << qint64(-1);
    }

    // Retry-After as a number of seconds or in each of HTTP's date forms, never overflowing.
    void retryAfterValues()
    {
        QFETCH(QByteArray, value);
        QFETCH(qint64, seconds);
        // A fixed now, so every date form gives an exact number of seconds.
        const QDateTime now(QDate(1994, 11, 6), QTime(8, 49), QTimeZone::utc());
        // value_or(-1) turns not understood into -1, matching the data column.
        QCOMPARE(HttpDate::retryAfterSeconds(value, now).value_or(-1), seconds);
    }

    // A two-digit year more than 50 years ahead belongs to the century before.
    void rfc850Century()
    {
        // With now in a year ending 26, 76 is exactly 50 years ahead and kept in this century,
        // while 77 is 51 years ahead and moved back a century.
        const QDateTime now(QDate(2026, 12, 13), QTime(12, 0), QTimeZone::utc());
        QCOMPARE(HttpDate::parse("Monday, 14-Dec-26 12:00:00 GMT", now)->date(), QDate(2026, 12, 14));
        QCOMPARE(HttpDate::parse("Thursday, 01-Jan-76 00:00:00 GMT", now)->date(), QDate(2076, 1, 1));
        QCOMPARE(HttpDate::parse("Friday, 01-Jan-77 00:00:00 GMT", now)->date(), QDate(1977, 1, 1));
    }

    void rateLimitWaits_data()
    {
        QTest::addColumn<QString>("form"); // of the time two seconds from now
        QTest::newRow("seconds") << QString();
        QTest::newRow("IMF-fixdate") << "ddd, dd MMM yyyy HH:mm:ss 'GMT'";
        QTest::newRow("RFC 850") << "dddd, dd-MMM-yy HH:mm:ss 'GMT'";
        QTest::newRow("asctime") << "ddd MMM d HH:mm:ss yyyy";
    }

    // A 429 naming a short wait in any form is waited out as it says (not the default minute).
    void rateLimitWaits()
    {
        QFETCH(QString, form);
        int asked = 0;
        HttpStandIn db([&](const HttpRequest &) {
            if (asked++ > 0)
                return objectPage(items(0, 25), {});
            HttpResponse r = HttpResponse::json(R"({"detail":"Request was throttled."})", 429);
            const QDateTime at = QDateTime::currentDateTimeUtc().addSecs(2);
            // The C locale gives English day and month names regardless of the system locale.
            QString value = form.isEmpty() ? QStringLiteral("2") : QLocale::c().toString(at, form);
            // Qt's d prints a one-digit day with one space, so a second space is added to match
            // asctime's padded day; the surrounding spaces keep hour digits from matching.
            if (form.startsWith("ddd MMM") && at.date().day() < 10)
                value.replace(
                    QStringLiteral(" %1 ").arg(at.date().day()), QStringLiteral("  %1 ").arg(at.date().day()));
            r.addHeader("Retry-After", value.toLatin1());
            return r;
        });
        SatnogsDbFetch fetch;
        QList<int> waits;
        connect(&fetch, &SatnogsDbFetch::waiting, this, [&](int seconds, SatnogsDbWait) { waits.append(seconds); });
        QElapsedTimer clock;
        clock.start();
        const SatnogsDbResult r = run(fetch, query(db.url("/api/")));
        QVERIFY2(r.ok(), qPrintable(r.error));
        QCOMPARE(waits.size(), 1);
        // 1 or 2 seconds, because the date forms hold whole seconds and time passes between
        // building the header and reading it.
        QVERIFY2(waits[0] >= 1 && waits[0] <= 2, qPrintable(QString::number(waits[0])));
        // Well under a minute, so the stated wait was used and not a default.
        QVERIFY(clock.elapsed() < 10000);
        QCOMPARE(r.frames, 25);
    }

    void longRateLimitEndsTheFetch_data()
    {
        QTest::addColumn<QByteArray>("retryAfter");
        QTest::addColumn<QString>("wait");
        // 601 s is rounded up to 11 min.
        QTest::newRow("just over 10 minutes") << QByteArray("601") << "11 min";
        // Huge values are clamped to 36500 days rather than overflowing.
        QTest::newRow("beyond 32 bits") << QByteArray("99999999999") << "36500 days";
        QTest::newRow("int64 max") << QByteArray("9223372036854775807") << "36500 days";
        // 10 s short of three hours still reads as 3 h.
        QTest::newRow("date in 3 hours") << QLocale::c()
                                                .toString(QDateTime::currentDateTimeUtc().addSecs(3 * 3600 - 10),
                                                    "ddd, dd MMM yyyy HH:mm:ss 'GMT'")
                                                .toLatin1()
                                         << "3 h";
    }

    // A wait of more than 10 minutes is not waited: the fetch ends at once, saying until when, and
    // keeps the pages read before.
    void longRateLimitEndsTheFetch()
    {
        QFETCH(QByteArray, retryAfter);
        QFETCH(QString, wait);
        HttpStandIn db([&](const HttpRequest &request) {
            // The first page succeeds and names a second, and the second is throttled.
            if (!request.target.contains("cursor"))
                return objectPage(items(0, 25), "/api/telemetry/?cursor=2");
            HttpResponse r = HttpResponse::json(R"({"detail":"Request was throttled."})", 429);
            r.addHeader("Retry-After", retryAfter);
            return r;
        });
        SatnogsDbFetch fetch;
        QElapsedTimer clock;
        clock.start();
        const SatnogsDbResult r = run(fetch, query(db.url("/api/")));
        // Ending at once, not waiting, keeps this far below the requested wait.
        QVERIFY(clock.elapsed() < 5000);
        QVERIFY2(r.error.startsWith("The SatNOGS DB asks to wait " + wait + "; try again after "), qPrintable(r.error));
        QVERIFY2(r.error.endsWith(" UTC."), qPrintable(r.error));
        QCOMPARE(r.frames, 25);
        QCOMPARE(fetchedFrames(fetch), expectedFrames(25));
        // No request follows the long 429.
        QCOMPARE(db.requests().size(), 2);
    }

    void pagingEnds_data()
    {
        QTest::addColumn<std::function<HttpResponse(int)>>("page"); // by cursor, 0 for the first page
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("requests");
        QTest::addColumn<int>("frames");
        using Page = std::function<HttpResponse(int)>;
        // Each page links to the next cursor, so paging never ends by itself.
        const auto next = [](int cursor) { return QStringLiteral("/api/telemetry/?cursor=%1").arg(cursor + 1); };

        // One new item per page, and maxItems 40 stops the fetch after 40 requests holding 40
        // frames.
        QTest::newRow("one new item a page, for ever")
            << Page([next](int cursor) { return objectPage(items(cursor, 1), next(cursor)); }) << "FETCH_MAX_ITEMS"
            << 40 << 40;
        // Three empty pages in a row end the fetch with no frames.
        QTest::newRow("empty pages with a next")
            << Page([next](int cursor) { return objectPage({}, next(cursor)); }) << "3 pages in a row" << 3 << 0;
        // The first page gives 25 new items and the next three give none, so the fetch stops after
        // 4 requests.
        QTest::newRow("the same items under new cursors")
            << Page([next](int cursor) { return linkPage(items(0, 25), next(cursor)); }) << "3 pages in a row" << 4
            << 25;
        // Cursor 0 gives items 0 to 24, all in range; cursor 1 starts at item 691200, more than
        // the 648000 s back to the range start, so the fetch stops after 2 requests.
        QTest::newRow("items from before the range")
            << Page([next](int cursor) { return objectPage(items(cursor * 8 * 86400, 25), next(cursor)); })
            << "outside the range" << 2 << 25;
    }

    // A DB that pages without end is stopped, with a message, keeping what it sent.
    void pagingEnds()
    {
        QFETCH(std::function<HttpResponse(int)>, page);
        QFETCH(QString, expected);
        QFETCH(int, requests);
        QFETCH(int, frames);
        HttpStandIn *self = nullptr;
        HttpStandIn db([&](const HttpRequest &request) {
            // A missing cursor reads as 0, the first page.
            return page(QUrlQuery(request.url(self->url("/"))).queryItemValue("cursor").toInt());
        });
        self = &db;
        SatnogsDbQuery q = query(db.url("/api/"));
        // A low item limit, so the first row ends after 40 pages instead of running on.
        q.maxItems = 40;
        SatnogsDbFetch fetch;
        const SatnogsDbResult r = run(fetch, q);
        QVERIFY2(r.error.contains(expected), qPrintable(r.error));
        QCOMPARE(db.requests().size(), requests);
        QCOMPARE(r.frames, frames);
        QCOMPARE(fetch.items().size(), frames);
    }

    // A body that trickles in a byte at a time cannot keep a request going past its deadline.
    void slowBodyMeetsTheDeadline()
    {
        HttpStandIn db([](const HttpRequest &) {
            HttpResponse r = objectPage(items(0, 25), {});
            // At a byte every 20 ms, just 50 bytes already fill the 1 s deadline.
            r.dripMs = 20;
            return r;
        });
        SatnogsDbFetch fetch;
        fetch.setRequestDeadline(1000);
        QElapsedTimer clock;
        clock.start();
        const SatnogsDbResult r = run(fetch, query(db.url("/api/")));
        // The deadline covers the whole request, so a steady trickle of bytes cannot extend it.
        QVERIFY2(r.error.contains("no answer within 1 s"), qPrintable(r.error));
        QVERIFY(clock.elapsed() < 5000);
        // A request that runs past its deadline is not asked again.
        QCOMPARE(db.requests().size(), 1);
    }

    void messagesHoldNoSecret_data()
    {
        QTest::addColumn<std::function<HttpResponse(const HttpStandIn &)>>("answer");
        using Answer = std::function<HttpResponse(const HttpStandIn &)>;
        QTest::newRow("400 whose body echoes the request") << Answer([](const HttpStandIn &) {
            // Echoes the key, a literal backslash-r-backslash-n, a real CR LF, an escape character
            // and 1000 x's.
            return HttpResponse::json("GET /api/telemetry/ HTTP/1.1\\r\\nAuthorization: Token " + Key
                    + "\r\n\x1b[31mAccept: */*\r\n" + QByteArray(1000, 'x'),
                400);
        });
        QTest::newRow("next page elsewhere named with the key") << Answer([](const HttpStandIn &db) {
            // The next link goes to another host and carries the key in its query.
            QUrl other = db.url("/api/telemetry/?key=" + QString::fromLatin1(Key));
            other.setHost("localhost");
            return objectPage(items(0, 25), other.toString());
        });
        QTest::newRow("redirect elsewhere named with the key") << Answer([](const HttpStandIn &db) {
            HttpResponse r;
            r.status = 302;
            // The redirect goes to another host name and carries the key in its query.
            r.addHeader("Location", "http://localhost:" + QByteArray::number(db.port()) + "/?token=" + Key);
            return r;
        });
    }

    // Whatever a peer sends back, the message holds neither the key nor a control character, and
    // quotes at most 200 characters of it.
    void messagesHoldNoSecret()
    {
        QFETCH(std::function<HttpResponse(const HttpStandIn &)>, answer);
        HttpStandIn *self = nullptr;
        HttpStandIn db([&](const HttpRequest &) { return answer(*self); });
        self = &db;
        SatnogsDbFetch fetch;
        const SatnogsDbResult r = run(fetch, query(db.url("/api/")));
        QVERIFY(!r.ok());
        QVERIFY2(!r.error.contains(QString::fromLatin1(Key)), qPrintable(r.error));
        // No character below 0x20, which covers CR, LF and escape.
        QVERIFY2(std::none_of(r.error.begin(), r.error.end(), [](QChar c) { return c.unicode() < 0x20; }),
            qPrintable(r.error));
        // A run of 200 x's would mean at least 200 characters of the body had been quoted.
        QVERIFY2(!r.error.contains(QString(200, 'x')), qPrintable(r.error));
    }

    // Cancel while a page is on its way: finished at once, the pages read are kept, nothing more asked.
    void cancelKeepsWhatWasRead()
    {
        HttpStandIn db([](const HttpRequest &request) {
            const bool first = !request.target.contains("cursor");
            HttpResponse r = objectPage(items(first ? 0 : 25, 25), "/api/telemetry/?cursor=2");
            // The second page is held back 300 ms so the cancel lands while it is still on its
            // way.
            r.delayMs = first ? 0 : 300;
            return r;
        });
        SatnogsDbFetch fetch;
        // The first progress signal schedules a cancel 50 ms later; fetch as context drops the
        // timer if fetch is destroyed first.
        connect(&fetch, &SatnogsDbFetch::progress, &fetch,
            [&fetch] { QTimer::singleShot(50, &fetch, &SatnogsDbFetch::cancel); });
        const SatnogsDbResult r = run(fetch, query(db.url("/api/")));
        QVERIFY(r.cancelled);
        QVERIFY(!r.ok());
        QVERIFY(!fetch.isRunning());
        QCOMPARE(r.frames, 25);
        QCOMPARE(fetchedFrames(fetch), expectedFrames(25));
        // Waiting past the 300 ms delay would let any request sent after the cancel show up in the
        // count.
        QTest::qWait(400);
        // Two requests: the second was already asked before the cancel, and nothing followed.
        QCOMPARE(db.requests().size(), 2);
    }

    void https_data()
    {
        QTest::addColumn<QString>("altNames");
        QTest::addColumn<bool>("trusted");
        QTest::addColumn<QString>("problem");
        QTest::newRow("trusted") << "IP:127.0.0.1" << true << QString();
        QTest::newRow("self-signed, not trusted")
            << "IP:127.0.0.1" << false << QSslError(QSslError::SelfSignedCertificate).errorString();
        QTest::newRow("trusted, for another name")
            << "DNS:db.example.invalid" << true << QSslError(QSslError::HostNameMismatch).errorString();
    }

    void https()
    {
        QFETCH(QString, altNames);
        QFETCH(bool, trusted);
        QFETCH(QString, problem);
        QTemporaryDir dir;
        QSslCertificate certificate;
        // certificate receives the server's certificate, so a row can trust it as a CA below.
        const QSslConfiguration tls = serverTls(dir, altNames, &certificate);
        QVERIFY(!certificate.isNull());
        HttpStandIn db(
            [](const HttpRequest &r) {
                return authorised(r) ? objectPage(items(0, 25), {}) : HttpResponse::json("{}", 401);
            },
            &tls);
        QVERIFY(db.isListening());
        SatnogsDbFetch fetch;
        // Trusting the server's own certificate as a CA makes the self-signed chain acceptable.
        if (trusted)
            fetch.addCaCertificates({ certificate });

        // true asks for the https URL of the same server.
        const SatnogsDbResult r = run(fetch, query(db.url("/api/", true)));
        if (problem.isEmpty()) {
            QVERIFY2(r.ok(), qPrintable(r.error));
            QCOMPARE(fetchedFrames(fetch), expectedFrames(25));
            return;
        }
        // The message has to carry Qt's text for the specific TLS error, and the word certificate.
        QVERIFY2(r.error.contains(problem), qPrintable(r.error));
        QVERIFY2(r.error.contains("certificate"), qPrintable(r.error));
        // A failed handshake means no HTTP request reached the handler.
        QVERIFY(db.requests().isEmpty());
    }
};

// QTEST_GUILESS_MAIN creates a core application, which the event loops and network requests need.
QTEST_GUILESS_MAIN(TstSatnogsDb)
#include "tst_satnogsdb.moc"
