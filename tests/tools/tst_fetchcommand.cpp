// korvex7-decode --fetch-satnogs run as a process against a stand-in of the SatNOGS DB's API on
// 127.0.0.1: both paging forms, the file brought up to date, rate limits, failures that leave the file
// whole, the places of the API key, and the key never printed.

#include "tests/support/httpstandin.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <QUrlQuery>

namespace {

// The API token the test DB accepts; run() turns any run whose standard output or error contains
// it into exit code -2.
const QByteArray Key = "k3y-0f-the-t3st-Account";
// Anchor for every item's time: item n is stamped Noon minus n seconds, so item 3 is 11:59:57Z and
// item -3 is 12:00:03Z, and itemNumbers() maps a timestamp back to n with secsTo(Noon).
const QDateTime Noon(QDate(2026, 12, 10), QTime(12, 0), Qt::UTC); // shown with "Z", as the DB writes

/** Item n of the satellite's history, n seconds before noon (negative: after it). */
QJsonObject item(int n)
{
    // The frame bytes are (i * 37 + n * 11) & 0xFF, so they depend only on n: two entries with the
    // same n in held give the same frame and the same timestamp, which is how a duplicate copy is
    // made.
    QByteArray frame(125, Qt::Uninitialized);
    for (int i = 0; i < frame.size(); ++i)
        frame[i] = char((i * 37 + n * 11) & 0xFF);
    return QJsonObject { { "sat_id", "ABCD-1234" }, { "norad_cat_id", 99999 }, { "observer", "N0CALL-JN58" },
        { "frame", QString::fromLatin1(frame.toHex().toUpper()) },
        { "timestamp", Noon.addSecs(-n).toString(Qt::ISODate) }, { "station_id", 7 } };
}

// A file that cannot be opened yields a marker text rather than an empty array, so a comparison
// against expected content fails instead of matching an empty file.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// True only when the file opens, every byte is written and the permissions are applied;
// permissions are set after writing, so the program under test sees the final mode.
bool writeFile(const QString &path, const QByteArray &bytes, QFileDevice::Permissions permissions)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.setPermissions(permissions);
}

// Owner read and write only, the mode the key-source rows treat as private.
constexpr QFileDevice::Permissions Private = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
// Adds group and other read; a token file or conf.ini with this mode still works but must draw a
// warning.
constexpr QFileDevice::Permissions Shared = Private | QFileDevice::ReadGroup | QFileDevice::ReadOther;

/**
 * The DB: items newest through oldest (item numbers), served from the asked start on, 10 a page, in
 * the object form or as arrays with a Link header; only to "Token <Key>". Scripted answers go first.
 */
struct StandInDb {
    // Item numbers held, in the order they are served; ascending numbers run newest to oldest, and
    // negative numbers are newer than Noon.
    QList<int> held;
    bool linkForm = false;
    // These bypass the token check and the paging, so a 429 can be answered to the very first
    // request.
    QList<HttpResponse> scripted; ///< answered first, in order
    // Checked after the token, so a failure row still needs a good key; the page index is the
    // zero-based "page" query value.
    QMap<int, HttpResponse> pageAnswers; ///< page index -> answer instead of the page
    int slowPage = -1; ///< this page is answered 30 s late
    // The handler captures this, so each answer reads the object's current fields; tests change
    // held or pageAnswers between runs and the same server answers with the new data.
    HttpStandIn server { [this](const HttpRequest &r) { return answer(r); } };

    // Order of decisions: scripted answers, then the token, then a page override, then filtering
    // by start and slicing ten items from page * 10.
    HttpResponse answer(const HttpRequest &request)
    {
        if (!scripted.isEmpty())
            return scripted.takeFirst();
        // Any other Authorization value, including none, gets a 401 like the real DB's
        // invalid-token answer.
        if (request.header("Authorization") != "Token " + Key)
            return HttpResponse::json(R"({"detail":"Invalid token."})", 401);
        // The request URL is resolved against the server root so a relative request path still
        // yields its query items.
        const QUrlQuery params(request.url(server.url("/")));
        // A request without "page" reads as page 0; only the next links built below carry a page
        // number.
        const int page = params.queryItemValue("page").toInt();
        if (pageAnswers.contains(page))
            return pageAnswers.value(page);
        // Only items at or after start are served, so a follow-up run that starts at its newest
        // item gets that item back again.
        const QDateTime start = QDateTime::fromString(params.queryItemValue("start"), Qt::ISODate);
        QJsonArray results;
        for (int n : held) {
            if (Noon.addSecs(-n) >= start)
                results.append(item(n));
        }
        // Example: 26 results and page 2 give entries 20 to 25; a page past the end gives an empty
        // array.
        const QJsonArray pageItems = QJsonArray::fromVariantList(results.toVariantList().mid(page * 10, 10));
        // The next link keeps every query item of the request and only replaces page, so
        // satellite, start and end carry over.
        QUrlQuery nextQuery(params);
        nextQuery.removeAllQueryItems("page");
        nextQuery.addQueryItem("page", QString::number(page + 1));
        const QString next = QStringLiteral("/api/telemetry/?") + nextQuery.toString(QUrl::FullyEncoded);
        // With 26 results: page 0 (10 < 26) and page 1 (20 < 26) have a next, page 2 (30 < 26
        // fails) has none, giving three requests.
        const bool more = (page + 1) * 10 < results.size();
        HttpResponse r;
        // Link form: a bare JSON array, with an absolute next URL in a Link header only while more
        // pages remain.
        if (linkForm) {
            r = HttpResponse::json(QJsonDocument(pageItems).toJson(QJsonDocument::Compact));
            if (more)
                r.addHeader("Link", "<" + server.url(next).toEncoded() + ">; rel=\"next\"");
        } else {
            // Object form: next is the relative path, or null on the last page; previous is always
            // null.
            const QJsonObject body { { "next", more ? QJsonValue(next) : QJsonValue() }, { "previous", QJsonValue() },
                { "results", pageItems } };
            r = HttpResponse::json(QJsonDocument(body).toJson(QJsonDocument::Compact));
        }
        // Only the chosen page is delayed, so earlier pages arrive at once and the program is
        // mid-fetch when it is interrupted.
        if (page == slowPage)
            r.delayMs = 30000;
        return r;
    }

    // The base handed to --satnogs-url; the program appends the telemetry path itself, as the next
    // links show.
    QString url() const { return server.url("/api/").toString(); }
    // Query of the request-th request the server recorded; an index past the end gives a default
    // request.
    QUrlQuery query(qsizetype request) const
    {
        return QUrlQuery(server.requests().value(request).url(server.url("/")));
    }
};

// Inclusive on both ends: range(0, 2) is 0, 1, 2; first above last gives an empty list.
QList<int> range(int first, int last)
{
    QList<int> r;
    for (int n = first; n <= last; ++n)
        r.append(n);
    return r;
}

/** The item numbers of a file of items, in file order. */
QList<int> itemNumbers(const QByteArray &json)
{
    // Inverts item(): each timestamp's distance in seconds to Noon is the item number; JSON that
    // is not an array gives an empty list.
    QList<int> numbers;
    for (const QJsonValue &v : QJsonDocument::fromJson(json).array())
        numbers.append(
            int(QDateTime::fromString(v.toObject().value("timestamp").toString(), Qt::ISODate).secsTo(Noon)));
    return numbers;
}

// One finished run: exitCode stays -1 when the process did not end normally within the wait, and
// becomes -2 when the key was printed.
struct Run {
    int exitCode = -1;
    QByteArray out;
    QString err;
};

} // namespace

class TestFetchCommand : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void fetchesAndWritesOutputsFromTheFile_data();
    void fetchesAndWritesOutputsFromTheFile();
    void nextRunAsksOnlyForWhatIsNew();
    void waitsForTheRateLimit();
    void failureLeavesTheFileWhole_data();
    void failureLeavesTheFileWhole();
    void interruptedKeepsWhatCame();
    void stopsAtMaxItems();
    void outThatIsNoFile();
    void keySources_data();
    void keySources();
    void usage_data();
    void usage();

private:
    /** Runs korvex7-decode with the key in the environment unless env says otherwise; the stand-in answers meanwhile.
     */
    Run run(QStringList arguments, const QMap<QString, QString> &env = { { "SATNOGS_DB_TOKEN", Key } });
    // Every fetch uses the same satellite, a date-only --from and an explicit --to one hour after
    // Noon, so items down to -3600 fall inside the window.
    QStringList fetchArguments(const StandInDb &db) const
    {
        return { "--fetch-satnogs", "99999", "--from", "2026-12-03", "--to", "2026-12-10T13:00:00Z", "--out",
            path("db.json"), "--satnogs-url", db.url() };
    }
    // Absolute path inside this test's temporary folder.
    QString path(const QString &name) const { return m_dir->filePath(name); }

    // Replaced by init() before each test function and each data row, so every case starts with an
    // empty folder and no db.json.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestFetchCommand::init()
{
    // The previous folder is deleted when the old pointer is replaced.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // conf.ini is looked up under XDG_CONFIG_HOME/korvex7, so this folder must exist before a test
    // writes one there.
    QVERIFY(QDir(m_dir->path()).mkpath("config/korvex7"));
}

Run TestFetchCommand::run(QStringList arguments, const QMap<QString, QString> &env)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The inherited token is removed so only the env argument supplies one; passing an empty map
    // runs with no key at all.
    environment.remove("SATNOGS_DB_TOKEN");
    // A fixed locale keeps the child's messages and formats independent of the machine running the
    // tests.
    environment.insert("LC_ALL", "C");
    // Only the test's conf.ini is read.
    environment.insert("HOME", m_dir->path());
    // Config and data folders point into the temporary folder as well, so no user settings or
    // files take part.
    environment.insert("XDG_CONFIG_HOME", path("config"));
    environment.insert("XDG_DATA_HOME", path("data"));
    for (auto it = env.begin(); it != env.end(); ++it)
        environment.insert(it.key(), it.value());
    process.setProcessEnvironment(environment);
    // Relative paths such as db.json in the usage rows resolve inside the temporary folder, which
    // usage() then checks.
    process.setWorkingDirectory(m_dir->path());
    // The spy exists before start() so a process that ends quickly still records finished.
    QSignalSpy done(&process, &QProcess::finished);
    process.start(QStringLiteral(KORVEX7_DECODE), arguments);
    Run result;
    // On a timeout or a crash result keeps exitCode -1, which fails every check on it.
    if (!done.wait(60000) || process.exitStatus() != QProcess::NormalExit)
        return result;
    result.exitCode = process.exitCode();
    result.out = process.readAllStandardOutput();
    result.err = QString::fromLocal8Bit(process.readAllStandardError());
    // Whatever happened, the key is never printed.
    if (result.out.contains(Key) || result.err.contains(QString::fromLatin1(Key)))
        result.exitCode = -2;
    return result;
}

void TestFetchCommand::fetchesAndWritesOutputsFromTheFile_data()
{
    QTest::addColumn<bool>("linkForm");
    QTest::newRow("object with next") << false;
    QTest::newRow("array with Link header") << true;
}

void TestFetchCommand::fetchesAndWritesOutputsFromTheFile()
{
    QFETCH(bool, linkForm);
    StandInDb db;
    db.held = range(0, 24);
    // Inserts a second 5 at index 5: held becomes 0..4, 5, 5, 6..24, 26 entries in three pages,
    // with the first page holding 9 distinct frames.
    db.held.insert(5, 5); // another station's copy of the same frame
    db.linkForm = linkForm;

    // "--jsonl -" sends the JSON Lines output to standard output, which is compared with a direct
    // read below.
    const Run fetched = run(fetchArguments(db) << "--csv" << path("fetched.csv") << "--jsonl"
                                               << "-");
    QVERIFY2(fetched.exitCode == 0, qPrintable(fetched.err));
    // 26 entries at 10 a page need exactly three requests, and they are made one after another,
    // never two at once.
    QCOMPARE(db.server.requests().size(), 3);
    QCOMPARE(db.server.mostInFlight(), 1);
    const QUrlQuery first = db.query(0);
    QCOMPARE(first.queryItemValue("satellite"), QStringLiteral("99999"));
    // A date-only --from is sent as midnight UTC.
    QCOMPARE(first.queryItemValue("start"), QStringLiteral("2026-12-03T00:00:00Z"));
    QCOMPARE(first.queryItemValue("end"), QStringLiteral("2026-12-10T13:00:00Z"));
    // The file keeps each frame once, newest first, whichever paging form was used.
    QCOMPARE(itemNumbers(readFile(path("db.json"))), range(0, 24));

    // Progress, then the outcome, on standard error.
    QVERIFY2(fetched.err.contains("page 1 read, 9 frames"), qPrintable(fetched.err)); // the copy counts once
    QVERIFY(fetched.err.contains("page 3 read, 25 frames"));
    // 25 distinct frames; all are new because no db.json existed before.
    QVERIFY(fetched.err.contains("25 frames, 25 new, from 3 pages"));

    // The outputs are what reading the file as an input gives.
    const Run direct = run({ "--satnogs", "--csv", path("direct.csv"), "--jsonl", "-", path("db.json") });
    QCOMPARE(direct.exitCode, 0);
    QCOMPARE(readFile(path("fetched.csv")), readFile(path("direct.csv")));
    QCOMPARE(fetched.out, direct.out);
    QCOMPARE(fetched.out.count('\n'), 25);
}

void TestFetchCommand::nextRunAsksOnlyForWhatIsNew()
{
    StandInDb db;
    db.held = range(0, 14);
    // First run fills db.json with items 0 to 14, Noon being the newest.
    QCOMPARE(run(fetchArguments(db)).exitCode, 0);
    const qsizetype firstRequests = db.server.requests().size();

    db.held = range(-3, 14); // three newer frames
    const Run next = run(fetchArguments(db));
    QVERIFY2(next.exitCode == 0, qPrintable(next.err));
    // The second run asks from the newest time already in the file, Noon, rather than from --from.
    QCOMPARE(db.query(firstRequests).queryItemValue("start"), Noon.toString(Qt::ISODate));
    // 15 old plus -3..-1 gives 18 frames; item 0 comes back because start is inclusive and is not
    // counted as new.
    QVERIFY2(next.err.contains("18 frames, 3 new"), qPrintable(next.err));
    QCOMPARE(itemNumbers(readFile(path("db.json"))), range(-3, 14));
}

void TestFetchCommand::waitsForTheRateLimit()
{
    StandInDb db;
    db.held = range(0, 4);
    // Scripted, so the very first request is throttled with a one-second Retry-After; the retry
    // gets the normal page.
    HttpResponse limited = HttpResponse::json(R"({"detail":"Request was throttled."})", 429);
    limited.addHeader("Retry-After", "1");
    db.scripted = { limited };
    const Run result = run(fetchArguments(db));
    QVERIFY2(result.exitCode == 0, qPrintable(result.err));
    QVERIFY2(result.err.contains("waiting 1 s: the SatNOGS DB limits the rate"), qPrintable(result.err));
    QCOMPARE(itemNumbers(readFile(path("db.json"))), range(0, 4));
}

void TestFetchCommand::failureLeavesTheFileWhole_data()
{
    QTest::addColumn<int>("page"); // the page answered with failure
    QTest::addColumn<HttpResponse>("failure");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QList<int>>("waiting"); // in "<file>.part"

    HttpResponse cut = HttpResponse::json(QByteArray(400, ' '));
    cut.cutAfter = 100;
    // Page index 1 is the second page. After the first run the file ends at Noon, so the second
    // run gets items -15..0: page 0 holds -15..-6 and page 1 holds -5..0.
    QTest::newRow("page 2 not JSON") << 1 << HttpResponse::json("<html>busy</html>") << "is not JSON" << range(-15, -6);
    QTest::newRow("page 1 refused (400)")
        << 0 << HttpResponse::json(R"({"detail":"bad start"})", 400) << "refused the request" << QList<int>();
    QTest::newRow("page 2 in neither form")
        << 1 << HttpResponse::json(R"({"count":3})") << "neither form" << range(-15, -6);
    HttpResponse longWait = HttpResponse::json(R"({"detail":"Request was throttled."})", 429);
    longWait.addHeader("Retry-After", "3600");
    QTest::newRow("page 2 rate-limited for an hour")
        << 1 << longWait << "The SatNOGS DB asks to wait 1 h; try again after" << range(-15, -6);
    QTest::newRow("page 1 not found (404)")
        << 0 << HttpResponse::json("{}", 404) << "check the SatNOGS DB URL" << QList<int>();
}

void TestFetchCommand::failureLeavesTheFileWhole()
{
    QFETCH(int, page);
    QFETCH(HttpResponse, failure);
    QFETCH(QString, message);
    QFETCH(QList<int>, waiting);

    StandInDb db;
    db.held = range(0, 14);
    // A first complete fetch gives the file whose bytes must survive the failing run unchanged.
    QCOMPARE(run(fetchArguments(db)).exitCode, 0);
    const QByteArray before = readFile(path("db.json"));

    db.held = range(-15, 14);
    db.pageAnswers.insert(page, failure);
    const Run failed = run(fetchArguments(db) << "--csv" << path("out.csv"));
    QCOMPARE(failed.exitCode, 1);
    QVERIFY2(failed.err.contains(message), qPrintable(failed.err));
    // A failed fetch leaves db.json byte for byte as before.
    QCOMPARE(readFile(path("db.json")), before);
    QVERIFY(!QFile::exists(path("out.csv"))); // nothing is written from an incomplete fetch
    // The part file exists exactly when at least one page arrived before the failure.
    QCOMPARE(QFile::exists(path("db.json.part")), !waiting.isEmpty());
    if (!waiting.isEmpty()) {
        // It holds the pages that arrived, and the error names it.
        QCOMPARE(itemNumbers(readFile(path("db.json.part"))), waiting); // page 1, for the next fetch
        QVERIFY2(failed.err.contains("wait in " + path("db.json.part")), qPrintable(failed.err));
    }
}

void TestFetchCommand::interruptedKeepsWhatCame()
{
    StandInDb db;
    db.held = range(0, 14);
    QCOMPARE(run(fetchArguments(db)).exitCode, 0);
    const QByteArray before = readFile(path("db.json"));

    db.held = range(-15, 14);
    // The second page waits 30 s, so the process is surely between pages when it is signalled.
    db.slowPage = 1;
    QProcess process;
    // Built by hand rather than through run(): no working folder or HOME is set, which works
    // because --out is absolute.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("SATNOGS_DB_TOKEN", Key);
    environment.insert("XDG_CONFIG_HOME", path("config"));
    process.setProcessEnvironment(environment);
    QSignalSpy done(&process, &QProcess::finished);
    process.start(QStringLiteral(KORVEX7_DECODE), fetchArguments(db));
    QString err;
    // Standard error is collected on each poll until the first page is reported, for up to 10 s.
    QTRY_VERIFY_WITH_TIMEOUT(
        (err += QString::fromLocal8Bit(process.readAllStandardError())).contains("page 1 read"), 10000);
    // A signalled fetch must still exit normally with code 1.
    process.terminate(); // SIGTERM, as Ctrl-C's SIGINT
    QVERIFY(done.wait(10000));
    err += QString::fromLocal8Bit(process.readAllStandardError());
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 1);
    QVERIFY2(err.contains("cancelled"), qPrintable(err));
    QCOMPARE(readFile(path("db.json")), before);
    // The first page, -15..-6, is kept in the part file while db.json stays as it was.
    QCOMPARE(itemNumbers(readFile(path("db.json.part"))), range(-15, -6));
}

// FETCH_MAX_ITEMS of conf.ini bounds a fetch; what came up to it waits for the next one.
void TestFetchCommand::stopsAtMaxItems()
{
    StandInDb db;
    // 30 items are three pages; with a limit of 12 the fetch stops after the second page, keeping
    // only the first 12 items, 0 to 11.
    db.held = range(0, 29);
    // Written private so conf.ini draws no permission warning.
    QVERIFY(writeFile(path("config/korvex7/conf.ini"), "FETCH_MAX_ITEMS = 12\n", Private));
    const Run result = run(fetchArguments(db));
    QCOMPARE(result.exitCode, 1);
    QVERIFY2(result.err.contains("stopped at 12 frames, the most FETCH_MAX_ITEMS"), qPrintable(result.err));
    QCOMPARE(db.server.requests().size(), 2);
    // No db.json existed and an incomplete fetch creates none; only the part file is written.
    QVERIFY(!QFile::exists(path("db.json")));
    QCOMPARE(itemNumbers(readFile(path("db.json.part"))), range(0, 11));
}

void TestFetchCommand::outThatIsNoFile()
{
    StandInDb db;
    // --out names a folder, which the program must reject before making any request.
    QVERIFY(QDir().mkpath(path("db.json")));
    const Run result = run(fetchArguments(db));
    QCOMPARE(result.exitCode, 1);
    QVERIFY2(result.err.contains("is not a regular file; nothing was fetched"), qPrintable(result.err));
    QCOMPARE(db.server.requests().size(), 0);
}

void TestFetchCommand::keySources_data()
{
    // Each row picks which of the three key sources are present; permissions are carried as int
    // and cast back when the file is written.
    QTest::addColumn<QByteArray>("environment"); // SATNOGS_DB_TOKEN; empty: not set
    QTest::addColumn<QByteArray>("tokenFile"); // empty: no --token-file
    QTest::addColumn<int>("tokenFileMode");
    QTest::addColumn<QByteArray>("confIni"); // in XDG_CONFIG_HOME/korvex7; empty: none
    QTest::addColumn<int>("confIniMode");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("said"); // a part of standard error

    const QByteArray none;
    // Rows show the order of precedence: --token-file over the environment over conf.ini; a
    // readable-by-others source still works but warns.
    QTest::newRow("environment") << Key << none << 0 << none << 0 << 0 << QString();
    QTest::newRow("private token file beats environment") << QByteArray("wrong") << Key + "\n"
                                                          << int(Private) << none << 0 << 0 << QString();
    QTest::newRow("token file others may read")
        << none << Key << int(Shared) << none << 0 << 0 << "may be read by other users; make it private";
    // The CRLF ending checks that a conf.ini line ending in "\r\n" still gives the bare key.
    QTest::newRow("conf.ini others may read") << none << none << 0 << "SATNOGS_TOKEN=" + Key + "\r\n"
                                              << int(Shared) << 0 << "holds SATNOGS_TOKEN and other users may read it";
    QTest::newRow("environment beats conf.ini")
        << Key << none << 0 << QByteArray("SATNOGS_TOKEN=wrong\n") << int(Private) << 0 << QString();
    QTest::newRow("no key") << none << none << 0 << none << 0 << 1 << "wants an API token";
    // The server answers 401 to a key it does not know, and the program reports that the key was
    // refused.
    QTest::newRow("wrong key") << QByteArray("wrong") << none << 0 << none << 0 << 1 << "did not accept the API token";
    // A named token file that does not exist fails the run even though the environment holds the
    // right key.
    QTest::newRow("missing token file") << Key << QByteArray("<none>") << 0 << none << 0 << 1 << "does not exist";
}

void TestFetchCommand::keySources()
{
    QFETCH(QByteArray, environment);
    QFETCH(QByteArray, tokenFile);
    QFETCH(int, tokenFileMode);
    QFETCH(QByteArray, confIni);
    QFETCH(int, confIniMode);
    QFETCH(int, exitCode);
    QFETCH(QString, said);

    StandInDb db;
    db.held = range(0, 2);
    QStringList arguments = fetchArguments(db);
    if (!tokenFile.isEmpty()) {
        if (tokenFile != "<none>")
            QVERIFY(writeFile(path("key.txt"), tokenFile, QFileDevice::Permissions(tokenFileMode)));
        arguments << "--token-file" << path("key.txt");
    }
    if (!confIni.isEmpty())
        QVERIFY(writeFile(path("config/korvex7/conf.ini"), confIni, QFileDevice::Permissions(confIniMode)));
    QMap<QString, QString> env;
    if (!environment.isEmpty())
        env.insert("SATNOGS_DB_TOKEN", QString::fromLatin1(environment));

    const Run result = run(arguments, env);
    QVERIFY2(result.exitCode == exitCode, qPrintable(result.err)); // -2: the key was printed
    QVERIFY2(result.err.contains(said), qPrintable(result.err));
    if (exitCode == 0) {
        QCOMPARE(itemNumbers(readFile(path("db.json"))), range(0, 2));
        // The key must not end up in the fetched file either.
        QVERIFY(!readFile(path("db.json")).contains(Key));
    }
    // Wrong keys from any source must not be echoed either.
    QVERIFY(!result.err.contains("wrong"));
}

void TestFetchCommand::usage_data()
{
    QTest::addColumn<QStringList>("arguments"); // "URL": the stand-in's
    QTest::addColumn<QString>("error");

    // The base fetch has no --satnogs-url, so every row is rejected on its arguments alone, before
    // any network use.
    const QStringList fetch { "--fetch-satnogs", "99999", "--from", "2026-12-03", "--to", "2026-12-10", "--out",
        "db.json" };
    QTest::newRow("--from alone") << QStringList { "--from", "2026-12-03", "x.kss" }
                                  << "--from belongs to --fetch-satnogs";
    QTest::newRow("--token-file alone") << QStringList { "--token-file", "k", "x.kss" }
                                        << "--token-file belongs to --fetch-satnogs";
    QTest::newRow("NORAD not a number") << QStringList { "--fetch-satnogs", "ISS", "--from", "2026-12-03", "--to",
        "2026-12-10", "--out", "db.json" }
                                        << "NORAD id";
    // Drops --out and its value.
    QTest::newRow("no --out") << fetch.mid(0, 6) << "--fetch-satnogs needs --out";
    // Drops --to and its value, keeping --out.
    QTest::newRow("no --to") << (fetch.mid(0, 4) + fetch.mid(6)) << "--fetch-satnogs needs --to";
    QTest::newRow("time not ISO") << QStringList { "--fetch-satnogs", "1", "--from", "yesterday", "--to", "2026-12-10",
        "--out", "db.json" } << "--from needs an ISO 8601 time";
    QTest::newRow("from after to") << QStringList { "--fetch-satnogs", "1", "--from", "2026-12-11", "--to",
        "2026-12-10T23:59:59Z", "--out", "db.json" }
                                   << "--from is later than --to";
    QTest::newRow("inputs besides") << (fetch + QStringList { "x.kss" }) << "takes no inputs";
    // "./db.json" and "db.json.part" both name files the fetch itself writes, so they are refused
    // as outputs.
    QTest::newRow("--csv is the fetched file")
        << (fetch + QStringList { "--csv", "./db.json" }) << "is the file --out fetches into";
    QTest::newRow("--jsonl is its part file")
        << (fetch + QStringList { "--jsonl", "db.json.part" }) << "is the file --out fetches into";
    QTest::newRow("--live besides") << (fetch + QStringList { "--live", "localhost:8001" }) << "exclude each other";
    QTest::newRow("--record without --tlm") << (fetch + QStringList { "--record", "2" }) << "--record belongs to --tlm";
    // A plain http URL to another host is refused with a message about sending the key in clear.
    QTest::newRow("key in clear across the network")
        << (fetch + QStringList { "--satnogs-url", "http://db.example/api/" }) << "in clear";
}

void TestFetchCommand::usage()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);
    StandInDb db;
    const Run result = run(arguments);
    // Exit code 2 is the usage error, distinct from the 1 of a failed fetch.
    QCOMPARE(result.exitCode, 2);
    QVERIFY2(result.err.contains(error), qPrintable(result.err));
    QCOMPARE(db.server.requests().size(), 0);
    // The working folder is the temporary folder, so the relative db.json would appear here if
    // anything had been written.
    QVERIFY(!QFile::exists(path("db.json")));
}

QTEST_GUILESS_MAIN(TestFetchCommand)
#include "tst_fetchcommand.moc"
