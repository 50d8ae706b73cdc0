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

/** The smallest outbox bound taken (a smaller one would drop frames after seconds of an outage). */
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
    QString outboxLimit; ///< bytes, or with K, M or G (1024-based); empty: Outbox::DefaultLimit
    QByteArray influxToken; ///< INFLUX_TOKEN of the environment; never written anywhere
};

/** Whose names a problem uses: the keys of conf.ini or the options of korvex7-decode. */
enum class ForwardingNames { Settings, CommandLine };

/** The request of conf.ini's keys, with INFLUX_TOKEN taken from the environment. */
ForwardingRequest forwardingRequest(const Configuration &configuration);

/**
 * The forwarder's settings for request, its outboxes and rejects files in folder. A destination whose
 * values are missing or wrong is left out and problems says why, by the names given.
 */
struct ForwardingSetup {
    ForwarderSettings settings;
    QStringList problems;
};
ForwardingSetup forwardingSetup(const ForwardingRequest &request, const QString &folder, ForwardingNames names);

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
