/*
 * Turns a forwarding request, gathered as text from conf.ini keys or from the command line, into
 * forwarder settings plus readable problems. It also words the forwarder's counts for the window
 * and for the periodic report. forwardingRequest copies each optional configuration value as text.
 * forwardingSetup then parses the outbox limit, the forward-since time, the SIDS fields and the
 * InfluxDB URL each on its own, so one bad value switches off only its own setting or destination.
 * The Names tables let every problem quote either the conf.ini key or the command-line option that
 * held the value.
 */
#include "app/forwardingsetup.h"

#include "core/giventime.h"
#include "output/influxframes.h"

#include <QDateTime>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace {

// Wording for problems: each field is the name the user wrote a value under, and forwardingSetup
// picks one of the two tables below by ForwardingNames.
struct Names {
    const char *share;
    const char *norad;
    const char *callsign;
    const char *latitude;
    const char *longitude;
    const char *sidsUrl;
    const char *influxUrl;
    const char *outboxLimit;
    const char *sidsRate;
    const char *forwardSince;
};

constexpr Names SettingNames { "SHARE=YES", "NORAD_ID", "CALLSIGN", "LATITUDE", "LONGITUDE", "SIDS_URL", "INFLUX_URL",
    "OUTBOX_LIMIT", "SIDS_RATE", "FORWARD_SINCE" };
constexpr Names OptionNames { "--share-sids", "--norad", "--callsign", "--latitude", "--longitude", "--share-sids",
    "--influx-url", "--outbox-limit", "--sids-rate", "--forward-since" };

// The finite check keeps infinities and NaN out; no range of degrees is checked here.
std::optional<double> parseDegrees(const QString &text)
{
    bool ok = false;
    const double degrees = text.toDouble(&ok);
    return ok && std::isfinite(degrees) ? std::optional(degrees) : std::nullopt;
}

/** The SIDS settings of request, or why there are none. */
std::optional<SidsSettings> sidsSettings(const ForwardingRequest &request, const Names &names, QString &problem)
{
    // Every empty field is gathered before reporting, so one problem names them all: with an empty
    // callsign and latitude under conf.ini names it reads "SHARE=YES needs CALLSIGN, LATITUDE".
    QStringList missing;
    const auto need = [&missing](const QString &value, const char *name) {
        if (value.trimmed().isEmpty())
            missing << QString::fromLatin1(name);
    };
    need(request.noradId, names.norad);
    need(request.callsign, names.callsign);
    need(request.latitude, names.latitude);
    need(request.longitude, names.longitude);
    if (!missing.isEmpty()) {
        problem
            = QStringLiteral("%1 needs %2").arg(QString::fromLatin1(names.share), missing.join(QStringLiteral(", ")));
        return std::nullopt;
    }

    SidsSettings sids;
    // An empty URL means DefaultSidsUrl; the text is parsed in strict mode.
    sids.url
        = QUrl(request.sidsUrl.isEmpty() ? QString::fromLatin1(DefaultSidsUrl) : request.sidsUrl, QUrl::StrictMode);
    bool ok = false;
    sids.noradId = request.noradId.trimmed().toInt(&ok);
    // Zero, negative and non-numeric ids such as "-5" or "43a" are refused.
    if (!ok || sids.noradId <= 0) {
        problem = QStringLiteral("%1 \"%2\" is not a positive whole number").arg(names.norad, request.noradId);
        return std::nullopt;
    }
    sids.callsign = request.callsign.trimmed();
    const std::optional<double> latitude = parseDegrees(request.latitude);
    const std::optional<double> longitude = parseDegrees(request.longitude);
    // Only one coordinate is named, the latitude when it is bad and otherwise the longitude, so
    // with both bad only the latitude is reported.
    if (!latitude || !longitude) {
        problem
            = QStringLiteral("%1 \"%2\" is not a number of degrees (e.g. -8.95564)")
                  .arg(latitude ? names.longitude : names.latitude, latitude ? request.longitude : request.latitude);
        return std::nullopt;
    }
    sids.latitude = *latitude;
    sids.longitude = *longitude;
    // An empty rate leaves sids.rate as SidsSettings sets it; a given one must lie from 1 to 1000
    // inclusive.
    if (!request.sidsRate.trimmed().isEmpty()) {
        sids.rate = request.sidsRate.trimmed().toInt(&ok);
        if (!ok || sids.rate < 1 || sids.rate > 1000) {
            problem = QStringLiteral("%1 \"%2\" is not a number of posts a second from 1 to 1000")
                          .arg(names.sidsRate, request.sidsRate);
            return std::nullopt;
        }
    }
    // Further checks on the assembled settings; their error text is passed on unchanged.
    if (const Outcome checked = checkSidsSettings(sids); !checked.ok()) {
        problem = checked.error;
        return std::nullopt;
    }
    return sids;
}

} // namespace

// Times at or before the epoch are refused along with unparsable text, so any result is a positive
// millisecond count.
std::optional<qint64> parseForwardSince(const QString &text)
{
    const std::optional<QDateTime> at = parseGivenTime(text);
    if (!at)
        return std::nullopt;
    const qint64 ms = at->toMSecsSinceEpoch();
    return ms > 0 ? std::optional(ms) : std::nullopt;
}

std::optional<qint64> parseByteCount(const QString &text)
{
    QString digits = text.trimmed().toUpper();
    int shift = 0;
    // The suffix picks a power of two: K is 2^10, M is 2^20 and G is 2^30. It is tested on the
    // upper-cased text, so "64k" works too.
    if (digits.endsWith(u'K') || digits.endsWith(u'M') || digits.endsWith(u'G')) {
        shift = digits.endsWith(u'K') ? 10 : digits.endsWith(u'M') ? 20 : 30;
        digits.chop(1);
    }
    // Digits only: no sign, no blanks inside, and room for the unit.
    if (digits.isEmpty()
        || !std::all_of(digits.cbegin(), digits.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return std::nullopt;
    bool ok = false;
    const qint64 number = digits.toLongLong(&ok);
    // Capping the number at 2^(62-shift) keeps the shifted result at most 2^62, within qint64:
    // "8G" gives 8 << 30 = 8589934592, while "5000000000G" is refused.
    if (!ok || number > (qint64(1) << (62 - shift)))
        return std::nullopt;
    return number << shift;
}

// Unset keys become empty strings, which forwardingSetup treats as not set; only the token comes
// from the environment.
ForwardingRequest forwardingRequest(const Configuration &configuration)
{
    ForwardingRequest request;
    request.share = configuration.share;
    request.sidsUrl = configuration.sidsUrl.value_or(QString());
    request.noradId = configuration.noradId.value_or(QString());
    request.callsign = configuration.callsign.value_or(QString());
    request.latitude = configuration.latitude.value_or(QString());
    request.longitude = configuration.longitude.value_or(QString());
    request.influxUrl = configuration.influxUrl.value_or(QString());
    request.outboxLimit = configuration.outboxLimit.value_or(QString());
    request.sidsRate = configuration.sidsRate.value_or(QString());
    request.forwardSince = configuration.forwardSince.value_or(QString());
    request.influxToken = qgetenv("INFLUX_TOKEN");
    return request;
}

// Each part is checked on its own and adds at most one problem; a destination with a problem stays
// unset in settings, so the forwarder starts with whatever is left.
ForwardingSetup forwardingSetup(const ForwardingRequest &request, const QString &folder, ForwardingNames names)
{
    const Names &name = names == ForwardingNames::Settings ? SettingNames : OptionNames;
    ForwardingSetup setup;
    setup.settings.folder = folder;

    // A bad or too small limit, for example "32K" (32768 bytes, below 65536), leaves behindLimit
    // as ForwarderSettings sets it and only adds a problem.
    if (!request.outboxLimit.isEmpty()) {
        const std::optional<qint64> limit = parseByteCount(request.outboxLimit);
        if (limit && *limit >= SmallestOutboxLimit)
            setup.settings.behindLimit = *limit;
        else
            setup.problems << QStringLiteral("%1 \"%2\" is not a number of bytes of 64K or more; 1G is used")
                                  .arg(name.outboxLimit, request.outboxLimit);
    }
    if (!request.forwardSince.trimmed().isEmpty()) {
        if (const std::optional<qint64> since = parseForwardSince(request.forwardSince))
            setup.settings.forwardSince = *since;
        else
            setup.problems << QStringLiteral("%1 \"%2\" is not an ISO 8601 time such as 2026-12-10T12:00:00Z or a "
                                             "date such as 2026-12-10")
                                  .arg(name.forwardSince, request.forwardSince);
    }

    // SIDS settings are built only when sharing is asked for; on failure sids stays empty and
    // sidsSettings' reason is quoted in the problem.
    if (request.share) {
        QString problem;
        setup.settings.sids = sidsSettings(request, name, problem);
        if (!setup.settings.sids)
            setup.problems << QStringLiteral("Sharing with the SatNOGS DB is off: %1.").arg(problem);
    }

    if (!request.influxUrl.isEmpty()) {
        // The token from the environment travels with the URL, and the formatter turns queued
        // frames into line protocol.
        InfluxSettings influx { QUrl(request.influxUrl, QUrl::StrictMode), request.influxToken, influxLineFormatter() };
        if (const Outcome checked = checkInfluxSettings(influx); checked.ok())
            setup.settings.influx = std::move(influx);
        else
            setup.problems << QStringLiteral("Writing to InfluxDB is off: %1.").arg(checked.error);
    }
    return setup;
}

QString forwardingStateText(const Forwarder &forwarder)
{
    const ForwarderCounts counts = forwarder.counts();
    // SIDS sharing takes precedence: with both destinations on, the text counts shared frames and
    // not written ones.
    if (forwarder.sids())
        return QStringLiteral("Shared %1, waiting %2").arg(counts.shared).arg(counts.waiting);
    if (forwarder.influx())
        return QStringLiteral("Written %1, waiting %2").arg(counts.written).arg(counts.waiting);
    return {};
}

// The chained arg calls fill %1 to %7 in order, so the arguments must keep the order of the
// wording.
QString forwardingReport(qint64 received, qint64 logged, const ForwarderCounts &counts, qint64 oversized)
{
    QString text = QStringLiteral("frames received %1, logged %2, shared %3, written to InfluxDB %4, waiting %5, "
                                  "refused %6, oversized dropped %7")
                       .arg(received)
                       .arg(logged)
                       .arg(counts.shared)
                       .arg(counts.written)
                       .arg(counts.waiting)
                       .arg(counts.rejected)
                       .arg(oversized);
    // Only a disk that could not take frames adds to the line.
    if (counts.notLogged > 0)
        text += QStringLiteral(", not logged %1").arg(counts.notLogged);
    return text;
}

InfluxFormatter influxLineFormatter()
{
    // Each call formats one batch of queued frames, adding entries in the order given.
    return [](const std::vector<QueuedFrame> &entries) {
        InfluxFrameBatch batch;
        for (const QueuedFrame &entry : entries)
            batch.add(entry.bytes, entry.receivedMs, entry.rank);
        return batch.lines();
    };
}
