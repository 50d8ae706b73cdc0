#pragma once
// Forwarding live frames as the station asks for it: the settings of conf.ini or of korvex7-decode's
// command line as written, and the counts as the tool reports them (app/forwardingsetup.h turns the
// request into the forwarder's settings).

#include "core/forwardinghealth.h"
#include "settings/configuration.h"

#include <QString>
#include <QStringList>

#include <optional>

/** The SatNOGS DB's telemetry endpoint, where frames are shared unless another URL is given. */
inline constexpr char DefaultSidsUrl[] = "https://db.satnogs.org/api/telemetry/";

/** The smallest OUTBOX_LIMIT taken (a smaller one would skip frames after seconds of an outage). */
inline constexpr qint64 SmallestOutboxLimit = 64 * 1024;

/** What the user asked for, every value as written; an empty one is not set. */
struct ForwardingRequest {
    bool share = false; ///< share with the SatNOGS DB
    QString sidsUrl; ///< empty: DefaultSidsUrl
    QString noradId;
    QString callsign;
    QString latitude; ///< decimal degrees, north positive
    QString longitude; ///< decimal degrees, east positive
    QString influxUrl; ///< an InfluxDB write URL; empty: no InfluxDB
    /** How far (bytes of the capture logs, K, M or G: 1024-based) a destination may fall behind; empty: 1G. */
    QString outboxLimit;
    QString sidsRate; ///< posts a second at most; empty: SidsDestination::DefaultRate
    QString forwardSince; ///< ISO 8601 time or date (UTC unless it names an offset); empty: none
    QByteArray influxToken; ///< INFLUX_TOKEN of the environment; never written anywhere
};

/** Whose names a problem uses: the keys of conf.ini or the options of korvex7-decode. */
enum class ForwardingNames { Settings, CommandLine };

/** The request of conf.ini's keys, with INFLUX_TOKEN taken from the environment. */
ForwardingRequest forwardingRequest(const Configuration &configuration);

/** FORWARD_SINCE / --forward-since: ISO 8601, UTC unless it names an offset; a date alone is its midnight UTC. */
std::optional<qint64> parseForwardSince(const QString &text);

/** Parses a byte count: a whole number, optionally followed by K, M or G (1024-based). */
std::optional<qint64> parseByteCount(const QString &text);

/**
 * The counts korvex7-decode --live prints every minute and when it stops: frames received (oversized
 * ones included), logged, shared, written, waiting, refused, and the oversized frames dropped.
 */
QString forwardingReport(qint64 received, qint64 logged, const ForwarderCounts &counts, qint64 oversized = 0);
