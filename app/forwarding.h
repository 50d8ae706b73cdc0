#pragma once
// Forwarding live frames as the station asks for it: the settings of conf.ini or of korvex7-decode's
// command line turned into the forwarder's (sources/forwarder.h), and its counts as the window and the
// tool show them.

#include "settings/configuration.h"
#include "sources/forwarder.h"

#include <QString>
#include <QStringList>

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

/**
 * The forwarder's settings for request, its cursors and rejects files in folder (the capture logs'). A destination
 * whose values are missing or wrong is left out and problems says why, by the names given.
 */
struct ForwardingSetup {
    ForwarderSettings settings;
    QStringList problems;
};
ForwardingSetup forwardingSetup(const ForwardingRequest &request, const QString &folder, ForwardingNames names);

/** FORWARD_SINCE / --forward-since: ISO 8601, UTC unless it names an offset; a date alone is its midnight UTC. */
std::optional<qint64> parseForwardSince(const QString &text);

/** Parses a byte count: a whole number, optionally followed by K, M or G (1024-based). */
std::optional<qint64> parseByteCount(const QString &text);

/**
 * What the window shows beside the connection state: "Shared n, waiting m" while frames are shared
 * with the SatNOGS DB, "Written n, waiting m" while they only go to InfluxDB; empty when neither.
 */
QString forwardingStateText(const Forwarder &forwarder);

/**
 * The counts korvex7-decode --live prints every minute and when it stops: frames received (oversized
 * ones included), logged, shared, written, waiting, refused, and the oversized frames dropped.
 */
QString forwardingReport(qint64 received, qint64 logged, const ForwarderCounts &counts, qint64 oversized = 0);

/** The InfluxDB line protocol of frames, as the --influx export writes records. */
InfluxFormatter influxLineFormatter();
