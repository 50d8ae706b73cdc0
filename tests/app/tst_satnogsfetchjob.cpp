// A SatNOGS DB fetch kept in a file, against a stand-in of the API on 127.0.0.1: the first fetch,
// the next one that asks only for what is newer, and fetches that fail or are cancelled part-way,
// which leave the old file whole and keep what they got in "<file>.part" for the next fetch.

#include "app/satnogsfetchjob.h"
#include "core/telemetry.h"
#include "sources/satnogsdb.h"
#include "sources/satnogsreader.h"
#include "tests/support/httpstandin.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>

namespace {

const QDateTime Noon(QDate(2026, 12, 10), QTime(12, 0), Qt::UTC);

/** Item n of the satellite's history, newest first, one second apart backwards from noon. */
QJsonObject item(int n)
{
    return QJsonObject { { "norad_cat_id", 99999 }, { "observer", "N0CALL-JN58" },
        { "frame", QString::fromLatin1(QByteArray(125, char(n)).toHex().toUpper()) },
        { "timestamp", Noon.addSecs(-n).toString(Qt::ISODate) }, { "station_id", 7 } };
}

QJsonArray items(int first, int last)
{
    QJsonArray a;
    for (int n = first; n <= last; ++n)
        a.append(item(n));
    return a;
}

QByteArray json(const QJsonArray &a)
{
    return QJsonDocument(a).toJson(QJsonDocument::Compact);
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

/** The "n" of each item of a file, in file order (-1 for an element that is no item of ours). */
QList<int> itemNumbers(const QString &path)
{
    QList<int> numbers;
    const QJsonArray all = QJsonDocument::fromJson(readAll(path)).array();
    for (const QJsonValue &v : all) {
        const QDateTime at = QDateTime::fromString(v.toObject().value("timestamp").toString(), Qt::ISODate);
        numbers.append(at.isValid() ? int(at.secsTo(Noon)) : -1);
    }
    return numbers;
}

QList<int> range(int first, int last)
{
    QList<int> r;
    for (int n = first; n <= last; ++n)
        r.append(n);
    return r;
}

/**
 * A stand-in DB holding items 0 to count - 1, of which it serves those from the asked start on, 10 a
 * page in the object form; the page failingPage answers 500.
 */
struct StandInDb {
    int count = 30;
    int failingPage = -1;
    HttpStandIn server { [this](const HttpRequest &r) { return answer(r); } };

    HttpResponse answer(const HttpRequest &request)
    {
        const QUrlQuery params(request.url(server.url("/")));
        const QDateTime start = QDateTime::fromString(params.queryItemValue("start"), Qt::ISODate);
        const int page = params.queryItemValue("page").toInt();
        if (page == failingPage)
            return HttpResponse::json("down", 500);
        const int last = std::min(count - 1, int(start.secsTo(Noon)));
        const int first = page * 10;
        const QJsonValue next = first + 10 > last
            ? QJsonValue()
            : QJsonValue(
                QStringLiteral("/api/telemetry/?start=%1&page=%2").arg(params.queryItemValue("start")).arg(page + 1));
        const QJsonObject body { { "next", next }, { "previous", QJsonValue() },
            { "results", items(first, std::min(first + 9, last)) } };
        return HttpResponse::json(QJsonDocument(body).toJson(QJsonDocument::Compact));
    }

    SatnogsDbQuery query() const
    {
        SatnogsDbQuery q;
        q.baseUrl = server.url("/api/");
        q.noradId = 99999;
        q.from = Noon.addDays(-7);
        q.to = Noon.addSecs(3600);
        q.token = "key";
        return q;
    }

    QString askedStart(qsizetype request) const
    {
        return QUrlQuery(server.requests().value(request).url(server.url("/"))).queryItemValue("start");
    }
};

SatnogsFetchOutcome run(SatnogsFetchJob &job, const QString &path, const SatnogsDbQuery &query)
{
    SatnogsFetchOutcome outcome;
    bool done = false;
    QEventLoop loop;
    const auto c = QObject::connect(&job, &SatnogsFetchJob::finished, &loop, [&](const SatnogsFetchOutcome &o) {
        outcome = o;
        done = true;
        loop.quit();
    });
    const Outcome started = job.start(path, query);
    if (!started.ok()) {
        outcome.error = started.error;
        done = true;
    }
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    if (!done)
        loop.exec();
    QObject::disconnect(c);
    if (!done)
        outcome.error = QStringLiteral("(the test saw no end of the fetch)");
    return outcome;
}

} // namespace

class TstSatnogsFetchJob : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        for (const char *name : { "http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY" })
            qunsetenv(name);
    }

    // A new file gets every item, newest first, and the SatNOGS reader loads all of it.
    void firstFetch()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("satnogs-99999.json");
        StandInDb db;
        SatnogsFetchJob job;
        const SatnogsFetchOutcome o = run(job, path, db.query());
        QVERIFY2(o.ok(), qPrintable(o.error));
        QCOMPARE(o.written, path);
        QCOMPARE(o.items, 30);
        QCOMPARE(o.added, 30);
        QCOMPARE(o.fetch.pages, 3);
        QCOMPARE(itemNumbers(path), range(0, 29));
        QCOMPARE(db.askedStart(0), Noon.addDays(-7).toString(Qt::ISODate));
        QVERIFY(!QFile::exists(SatnogsFetchJob::partPath(path)));

        Telemetry telemetry;
        LoadReport report;
        const ReadResult load = readSatnogsCsv(path, telemetry, report);
        QVERIFY2(load.ok(), qPrintable(load.error));
        QCOMPARE(load.lines, 30);
        QCOMPARE(load.kept, 30);
    }

    // The next fetch starts at the file's newest time; the items of that second, also with their hex
    // in another case and the time with a fraction, are not added twice, and an element that is no item stays in the
    // file.
    void nextFetchAsksOnlyForWhatIsNew()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("satnogs-99999.json");
        QJsonArray held = items(12, 29);
        QJsonObject lower = held[0].toObject();
        lower["frame"] = lower["frame"].toString().toLower();
        lower["timestamp"] = lower["timestamp"].toString().replace("Z", ".000Z");
        held[0] = lower;
        held.append(QJsonObject { { "note", "kept as it is" } });
        writeAll(path, json(held));

        StandInDb db;
        SatnogsFetchJob job;
        const SatnogsFetchOutcome o = run(job, path, db.query());
        QVERIFY2(o.ok(), qPrintable(o.error));
        QCOMPARE(db.askedStart(0), Noon.addSecs(-12).toString(Qt::ISODate));
        QCOMPARE(o.added, 12);
        QCOMPARE(o.items, 30);
        QCOMPARE(itemNumbers(path), range(0, 29) + QList<int> { -1 });
        QVERIFY(readAll(path).contains(R"({"note":"kept as it is"})"));
    }

    void partWayFailure_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::newRow("server fails") << false;
        QTest::newRow("cancelled") << true;
    }

    // A fetch that ends part-way leaves the file as it was and keeps its pages in ".part"; the next
    // fetch still asks from the file's newest time, and joins the part.
    void partWayFailure()
    {
        QFETCH(bool, cancel);
        QTemporaryDir dir;
        const QString path = dir.filePath("satnogs-99999.json");
        const QByteArray old = json(items(25, 40));
        writeAll(path, old);

        StandInDb db;
        db.count = 41;
        SatnogsFetchJob job;
        job.fetch().setRetryDelay(10);
        if (cancel) {
            db.failingPage = 99;
            connect(&job, &SatnogsFetchJob::progress, &job, [&job](int pages) {
                if (pages == 2)
                    job.cancel();
            });
        } else {
            db.failingPage = 2;
        }
        const SatnogsFetchOutcome failed = run(job, path, db.query());
        QVERIFY(!failed.ok());
        QCOMPARE(failed.fetch.cancelled, cancel);
        QCOMPARE(readAll(path), old);
        const QString part = SatnogsFetchJob::partPath(path);
        QCOMPARE(failed.written, part);
        QCOMPARE(itemNumbers(part), range(0, 19));

        db.failingPage = -1;
        disconnect(&job, &SatnogsFetchJob::progress, &job, nullptr);
        const qsizetype asked = db.server.requests().size();
        const SatnogsFetchOutcome next = run(job, path, db.query());
        QVERIFY2(next.ok(), qPrintable(next.error));
        QCOMPARE(db.askedStart(asked), Noon.addSecs(-25).toString(Qt::ISODate));
        QCOMPARE(itemNumbers(path), range(0, 40));
        QCOMPARE(next.added, 25);
        QVERIFY(!QFile::exists(part));
    }

    // A file that is not an array of items is never replaced, and nothing is asked for.
    void fileThatIsNoArrayIsLeftAlone_data()
    {
        QTest::addColumn<bool>("inPart");
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("not JSON") << false << QByteArray("2026-12-10 12:00:00|C0FFEE\n");
        QTest::newRow("an object") << false << QByteArray(R"({"results":[]})");
        QTest::newRow("part not JSON") << true << QByteArray("[{\"frame\":");
    }

    void fileThatIsNoArrayIsLeftAlone()
    {
        QFETCH(bool, inPart);
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        const QString path = dir.filePath("satnogs-99999.json");
        const QString bad = inPart ? SatnogsFetchJob::partPath(path) : path;
        writeAll(bad, content);
        StandInDb db;
        SatnogsFetchJob job;
        const SatnogsFetchOutcome o = run(job, path, db.query());
        QVERIFY2(o.error.contains(bad), qPrintable(o.error));
        QCOMPARE(readAll(bad), content);
        QVERIFY(db.server.requests().isEmpty());
    }

    // When the output cannot be written, what was fetched is kept in ".part".
    void outputNotWritable()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("taken");
        QVERIFY(QDir(dir.path()).mkdir("taken"));
        StandInDb db;
        SatnogsFetchJob job;
        const SatnogsFetchOutcome o = run(job, path, db.query());
        QVERIFY(!o.ok());
        QVERIFY2(o.error.contains(path), qPrintable(o.error));
        QCOMPARE(o.written, SatnogsFetchJob::partPath(path));
        QCOMPARE(itemNumbers(o.written), range(0, 29));
    }
};

QTEST_GUILESS_MAIN(TstSatnogsFetchJob)
#include "tst_satnogsfetchjob.moc"
