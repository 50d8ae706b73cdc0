// Fetching 10,000 frames in 400 pages of 25 from a stand-in of the SatNOGS DB's API on 127.0.0.1
// (no rate limit), kept in a file as the window and korvex7-decode keep it, and that file loaded
// into a store by the SatNOGS reader. The pages are made once, before the timing.
// And the memory of a long paging: 40,000 pages of one frame each, and 4,000 pages of ten, made as they
// are asked for; the resident memory after the first 2,000 pages and at the end shows what each
// further page and item costs (the fetch holds the items it keeps until it writes them).
//
//   build/bench/sources/bench_satnogsdb --benchmark_counters_tabular=true

#include "app/satnogsfetchjob.h"
#include "bench/support/sampleframes.h"
#include "core/telemetry.h"
#include "sources/satnogsreader.h"
#include "tests/support/httpstandin.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr int FrameCount = 10'000;
constexpr int PageSize = 25;
// 10,000 / 25 = 400 pages.
constexpr int PageCount = FrameCount / PageSize;

double peakResidentBytes()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) * 1024; // kilobytes on Linux
}

/** The DB's pages, newest first, in the object form; "next" is relative (the port is not known yet). */
QList<QByteArray> makePages()
{
    // Frame i lies 10·i seconds before newest, so each page is older than the one before it: page
    // 3 holds frames 75 to 99, 750 to 990 s back, and the 10,000 frames span 99,990 s.
    const SampleFrames sample = makeSampleFrames(FrameCount);
    const QDateTime newest(QDate(2026, 12, 10), QTime(12, 0), QTimeZone::utc());
    QList<QByteArray> pages;
    for (int p = 0; p < PageCount; ++p) {
        QJsonArray results;
        for (int i = p * PageSize; i < (p + 1) * PageSize; ++i) {
            results.append(QJsonObject { { "sat_id", "ABCD-1234" }, { "norad_cat_id", 99999 },
                { "transmitter", "KRVX7 9k6 FSK" }, { "app_source", "network" }, { "decoded", "" },
                { "frame", QString::fromLatin1(sample.frames[i].toHex().toUpper()) }, { "observer", "N0CALL-JN58" },
                { "timestamp", newest.addSecs(-10 * i).toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'")) },
                { "version", "1.0" }, { "observation_id", 9'000'000 + i }, { "station_id", 1000 + i % 50 },
                { "associated_satellites", "" } });
        }
        // Every page but the last points at cursor p + 1; the last has a null next.
        const QJsonValue next
            = p + 1 < PageCount ? QJsonValue(QStringLiteral("/api/telemetry/?cursor=%1").arg(p + 1)) : QJsonValue();
        pages.append(
            QJsonDocument(QJsonObject { { "next", next }, { "previous", QJsonValue() }, { "results", results } })
                .toJson(QJsonDocument::Compact));
    }
    return pages;
}

void BM_FetchAndLoad(benchmark::State &state)
{
    const QList<QByteArray> pages = makePages();
    HttpStandIn db([&pages](const HttpRequest &request) {
        // The first request carries no cursor, and an absent value parses as 0, so it gets page 0;
        // a cursor outside 0..399 gets an empty body from QList::value.
        const int page = QUrlQuery(QUrl::fromEncoded(request.target)).queryItemValue("cursor").toInt();
        return HttpResponse::json(pages.value(page));
    });
    SatnogsDbQuery query;
    // The query window reaches from before the oldest sample time to after the newest, so every
    // frame falls inside it.
    query.baseUrl = db.url("/api/");
    query.noradId = 99999;
    query.from = QDateTime(QDate(2026, 11, 1), QTime(0, 0), QTimeZone::utc());
    query.to = QDateTime(QDate(2026, 12, 11), QTime(0, 0), QTimeZone::utc());
    query.token = "bench";

    // Taken before the loop, so it includes Qt, the sample frames and the 400 pages, as a base for
    // the peak below.
    const double residentBefore = peakResidentBytes(); // Qt, the frames and the 400 pages made
    qsizetype records = 0;
    qint64 fileBytes = 0;
    // Each iteration fetches into a new temporary folder with a new job and event loop; the
    // finished handler keeps the outcome and leaves the loop, which is entered only when start
    // succeeded.
    for (auto _ : state) {
        QTemporaryDir dir;
        const QString path = dir.filePath("satnogs-99999.json");
        SatnogsFetchJob job;
        SatnogsFetchOutcome outcome;
        QEventLoop loop;
        QObject::connect(&job, &SatnogsFetchJob::finished, &loop, [&](const SatnogsFetchOutcome &o) {
            outcome = o;
            loop.quit();
        });
        const Outcome started = job.start(path, query);
        if (started.ok())
            loop.exec();
        // A failed start, a failed fetch, or any item count other than 10,000 ends the benchmark
        // with the item count, the page count and both error texts.
        if (!started.ok() || !outcome.ok() || outcome.items != FrameCount) {
            state.SkipWithError(qPrintable(QStringLiteral("fetch: %1 items, %2 pages %3")
                                               .arg(outcome.items)
                                               .arg(outcome.fetch.pages)
                                               .arg(started.error + outcome.error)));
            return;
        }

        Telemetry telemetry;
        LoadReport report;
        // The file the fetch wrote is what the reader loads, and all 10,000 frames must be kept.
        const ReadResult load = readSatnogsCsv(path, telemetry, report);
        if (!load.ok() || load.kept != FrameCount) {
            state.SkipWithError(
                qPrintable(QStringLiteral("load: %1 kept of %2 %3").arg(load.kept).arg(FrameCount).arg(load.error)));
            return;
        }
        // Only the last iteration's figures are reported.
        records = load.records;
        fileBytes = load.bytes;
    }
    state.counters["pages"] = PageCount;
    state.counters["records"] = double(records);
    state.counters["file_MB"] = double(fileBytes) / 1e6;
    state.counters["RSS_before_MB"] = residentBefore / 1e6;
    state.counters["peak_RSS_MB"] = peakResidentBytes() / 1e6;
}

// Current resident bytes, statm's second field times the page size, as a double; 0 when the file
// cannot be read.
double residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) : 0;
}

void BM_PagingMemory(benchmark::State &state)
{
    // range(0) pages of range(1) items each, set by the Args below.
    const int pageCount = int(state.range(0));
    const int perPage = int(state.range(1));
    constexpr int Early = 2'000;
    // One frame's hex text is reused for every item, so the test data itself adds nothing as the
    // paging goes on.
    const QByteArray frame = makeSampleFrames(1).frames[0].toHex().toUpper();
    const QDateTime newest(QDate(2026, 12, 10), QTime(12, 0), QTimeZone::utc());
    double residentEarly = 0;
    HttpStandIn db([&](const HttpRequest &request) {
        const int page = QUrlQuery(QUrl::fromEncoded(request.target)).queryItemValue("cursor").toInt();
        // Sampled when page 2,000 is requested, after pages 0 to 1,999 have been served and before
        // this page is built.
        if (page == Early)
            residentEarly = residentBytes();
        QJsonArray items;
        for (int i = 0; i < perPage; ++i) {
            // Items are one second apart across pages: item i of page p lies p·perPage + i seconds
            // before newest, so with ten per page item 4 of page 3 is 34 s back, and 40,000 pages
            // of one span 39,999 s.
            const QDateTime at = newest.addSecs(-qint64(page) * perPage - i);
            items.append(QJsonObject { { "frame", QString::fromLatin1(frame) }, { "observer", "N0CALL-JN58" },
                { "timestamp", at.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'")) } });
        }
        const QJsonValue next = page + 1 < pageCount
            ? QJsonValue(QStringLiteral("/api/telemetry/?cursor=%1").arg(page + 1))
            : QJsonValue();
        return HttpResponse::json(
            QJsonDocument(QJsonObject { { "next", next }, { "results", items } }).toJson(QJsonDocument::Compact));
    });
    db.keepRequests(false);
    SatnogsDbQuery query;
    query.baseUrl = db.url("/api/");
    query.noradId = 99999;
    query.from = QDateTime(QDate(2026, 11, 1), QTime(0, 0), QTimeZone::utc());
    query.to = QDateTime(QDate(2026, 12, 11), QTime(0, 0), QTimeZone::utc());
    query.token = "bench";

    double residentEnd = 0;
    for (auto _ : state) {
        QTemporaryDir dir;
        SatnogsFetchJob job;
        SatnogsFetchOutcome outcome;
        QEventLoop loop;
        QObject::connect(&job, &SatnogsFetchJob::finished, &loop, [&](const SatnogsFetchOutcome &o) {
            outcome = o;
            // Taken in the finished handler, while the job still exists and before the temporary
            // folder is removed.
            residentEnd = residentBytes();
            loop.quit();
        });
        const Outcome started = job.start(dir.filePath("satnogs-99999.json"), query);
        if (started.ok())
            loop.exec();
        // The run counts only if every one of the pageCount pages was fetched.
        if (!started.ok() || !outcome.ok() || outcome.fetch.pages != pageCount) {
            state.SkipWithError(qPrintable(
                QStringLiteral("fetch: %1 pages %2").arg(outcome.fetch.pages).arg(started.error + outcome.error)));
            return;
        }
    }
    state.counters["pages"] = pageCount;
    state.counters["RSS_after_2k_pages_MB"] = residentEarly / 1e6;
    state.counters["RSS_at_end_MB"] = residentEnd / 1e6;
    // Growth after the early sample spread over the later pages and items: for 40,000 × 1 that is
    // 38,000 pages and items, for 4,000 × 10 it is 2,000 pages and 20,000 items. Arguments need
    // more pages than Early, or the divisor is zero or negative.
    state.counters["bytes_per_later_page"] = (residentEnd - residentEarly) / (pageCount - Early);
    state.counters["bytes_per_later_item"] = (residentEnd - residentEarly) / ((pageCount - Early) * perPage);
}

} // namespace

BENCHMARK(BM_FetchAndLoad)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
// One iteration each, since a single run already pages 40,000 or 4,000 times.
BENCHMARK(BM_PagingMemory)
    ->Args({ 40'000, 1 })
    ->Args({ 4'000, 10 })
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

// A custom main creates the QCoreApplication before any benchmark runs, which BENCHMARK_MAIN would
// not do.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
