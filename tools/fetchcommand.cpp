/*
 * Checks the --fetch-satnogs options of a parsed command line and runs the fetch.
 * checkFetchOptions must pass first, since runSatnogsFetch dereferences the NORAD id, --from, --to
 * and --out without testing them. runSatnogsFetch reads conf.ini, resolves the SatNOGS DB address
 * and token, fills a SatnogsDbQuery, then runs a local event loop until the SatnogsFetchJob
 * reports finished. Progress, waits and the outcome go to standard error through complain, and the
 * returned value is the exit status.
 */
#include "tools/fetchcommand.h"

#include "app/satnogsfetchjob.h"
#include "core/giventime.h"
#include "output/outputnames.h"
#include "settings/configuration.h"
#include "settings/filelocations.h"
#include "settings/satnogsaccess.h"
#include "tools/decodeoptions.h"
#include "tools/quitsignals.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimeZone>

#include <cstdio>
#include <memory>

namespace {

void complain(const QString &text)
{
    // Each message carries the program name and a newline; the flush makes progress lines show at
    // once while the event loop waits.
    const QByteArray bytes = QStringLiteral("korvex7-decode: %1\n").arg(text).toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stderr);
    std::fflush(stderr);
}

/** conf.ini as the window finds it: beside the program when there is one, else the user's. */
Configuration programConfiguration()
{
    // The running executable's resolved path; its folder is what fileLocations takes to place
    // conf.ini.
    const QString program = QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()).absolutePath();
    return readConfigurationAt(fileLocations(program).configFile);
}

} // namespace

QString checkFetchOptions(const DecodeOptions &options)
{
    // The pairs refer to the options rather than copying them; the first three entries are the
    // ones a fetch requires, which the loop below reaches by index.
    const std::pair<const char *, const std::optional<QString> &> fetchOnly[] = {
        { "--from", options.fetchFrom },
        { "--to", options.fetchTo },
        { "--out", options.fetchOut },
        { "--satnogs-url", options.satnogsUrl },
        { "--token-file", options.tokenFile },
    };
    // Without --fetch-satnogs, any fetch-only option is an error, named by the first set one in
    // the table's order.
    if (!options.fetchSatnogs) {
        for (const auto &[name, value] : fetchOnly) {
            if (value)
                return QStringLiteral("%1 belongs to --fetch-satnogs").arg(QLatin1String(name));
        }
        return {};
    }
    if (options.live)
        return QStringLiteral("--live and --fetch-satnogs exclude each other");
    if (!options.inputs.isEmpty() || options.satnogs || options.kiss)
        return QStringLiteral("--fetch-satnogs takes no inputs: its outputs are written from what it fetched");
    bool ok = false;
    const int norad = options.fetchSatnogs->toInt(&ok);
    // "abc" fails toInt; "0" or "-5" convert but are refused by norad <= 0.
    if (!ok || norad <= 0)
        return QStringLiteral("--fetch-satnogs needs the satellite's NORAD id, a whole number of 1 or more");
    for (int i = 0; i < 3; ++i) { // --from, --to and --out are needed
        if (!fetchOnly[i].second)
            return QStringLiteral("--fetch-satnogs needs %1").arg(QLatin1String(fetchOnly[i].first));
    }
    const std::optional<QDateTime> from = parseGivenTime(*options.fetchFrom);
    const std::optional<QDateTime> to = parseGivenTime(*options.fetchTo);
    // When both fail, from is empty, so the message names --from.
    if (!from || !to)
        return QStringLiteral("--%1 needs an ISO 8601 time such as 2026-12-10T12:00:00Z or a date such as 2026-12-10")
            .arg(from ? QStringLiteral("to") : QStringLiteral("from"));
    // Equal times pass; only a start after the end is refused.
    if (*from > *to)
        return QStringLiteral("--from is later than --to");

    const QString &out = *options.fetchOut;
    for (const auto &output :
        { options.csv, options.tlm, options.dump, options.passes, options.jsonl, options.influx }) {
        // Standard output never collides; any other output naming the --out file or its ".part"
        // companion is refused.
        if (output && *output != u"-"
            && (OutputNames::sameFile(*output, out) || OutputNames::sameFile(*output, SatnogsFetchJob::partPath(out))))
            return QStringLiteral("%1 is the file --out fetches into; it is not written over").arg(*output);
    }
    return {};
}

int runSatnogsFetch(const DecodeOptions &options)
{
    // Made only when no application exists; argc and argv are static because Qt keeps referring to
    // them while the application lives, and the unique_ptr deletes it on return.
    std::unique_ptr<QCoreApplication> ownApp;
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "korvex7-decode";
        static char *argv[] = { name, nullptr };
        ownApp = std::make_unique<QCoreApplication>(argc, argv);
    }

    const QString out = *options.fetchOut;
    // A missing --out is a first fetch; a folder or other non-file is refused before any request
    // is made.
    if (QFileInfo(out).exists() && !QFileInfo(out).isFile()) {
        complain(QStringLiteral("%1 is not a regular file; nothing was fetched").arg(out));
        return 1;
    }
    const Configuration config = programConfiguration();
    // A configuration error is reported, yet the fetch continues with what was read.
    if (!config.error.isEmpty())
        complain(config.error);
    const SatnogsAccess access = satnogsAccess(config, options.satnogsUrl, options.tokenFile.value_or(QString()));
    if (access.urlRefused) {
        complain(access.error);
        // A refused address is a usage error (2) only when it came from --satnogs-url; from the
        // configuration it gives 1.
        return options.satnogsUrl ? 2 : 1;
    }
    if (!access.token.warning.isEmpty())
        complain(access.token.warning);
    if (!access.ok()) {
        complain(access.error);
        return 1;
    }

    SatnogsDbQuery query;
    query.baseUrl = access.url;
    query.noradId = options.fetchSatnogs->toInt();
    // Safe to dereference because checkFetchOptions already parsed these same strings.
    query.from = *parseGivenTime(*options.fetchFrom);
    query.to = *parseGivenTime(*options.fetchTo);
    query.token = access.token.key;
    query.maxItems = config.fetchMaxItems.value_or(SatnogsDbQuery::DefaultMaxItems);

    SatnogsFetchJob job;
    QObject::connect(&job, &SatnogsFetchJob::progress, &job, [](int pages, qsizetype frames) {
        complain(QStringLiteral("page %1 read, %2 frames").arg(pages).arg(frames));
    });
    QObject::connect(&job, &SatnogsFetchJob::waiting, &job, [](int seconds, SatnogsDbWait why) {
        complain(why == SatnogsDbWait::RateLimit
                ? QStringLiteral("waiting %1 s: the SatNOGS DB limits the rate of requests").arg(seconds)
                : QStringLiteral("waiting %1 s before asking again").arg(seconds));
    });
    // Ctrl-C ends the fetch the way a failure does: the file stays whole, what came is kept.
    QuitSignals quitSignals;
    // Cancelling makes the job finish like a failure, so the loop below still ends through
    // finished.
    QObject::connect(&quitSignals, &QuitSignals::received, &job, [&job](int) { job.cancel(); });

    SatnogsFetchOutcome outcome;
    QEventLoop loop;
    // Connected before start so the finished signal is caught; the outcome is copied out for use
    // after exec returns.
    QObject::connect(&job, &SatnogsFetchJob::finished, &loop, [&](const SatnogsFetchOutcome &o) {
        outcome = o;
        loop.quit();
    });
    complain(QStringLiteral("fetching satellite %1 from %2 to %3 into %4")
                 .arg(query.noradId)
                 .arg(query.from.toString(Qt::ISODate), query.to.toString(Qt::ISODate), out));
    const Outcome started = job.start(out, query);
    // A job that did not start emits no finished, so the loop is never entered.
    if (!started.ok()) {
        complain(started.error);
        return 1;
    }
    loop.exec();

    if (outcome.ok()) {
        complain(QStringLiteral("%1: %2 frames, %3 new, from %4 pages")
                     .arg(outcome.written)
                     .arg(outcome.items)
                     .arg(outcome.added)
                     .arg(outcome.fetch.pages));
        return 0;
    }
    complain(outcome.error);
    // A written path equal to the ".part" file means the frames fetched were kept there for the
    // next run.
    if (outcome.written == SatnogsFetchJob::partPath(out))
        complain(QStringLiteral("%1 is left as it was; the %2 frames fetched wait in %3 for the next fetch")
                     .arg(out)
                     .arg(outcome.items)
                     .arg(outcome.written));
    else
        complain(QStringLiteral("%1 is left as it was").arg(out));
    return 1;
}
