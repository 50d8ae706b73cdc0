#pragma once
// How forwarding live frames fares, as front ends show it: the counts of the periodic report and the
// window, and each peer's failures, refusals and next try.

#include <QString>

#include <optional>

/** The counts for the periodic report and the window. */
struct ForwarderCounts {
    qint64 received = 0; ///< frames handed over (logged or not)
    qint64 shared = 0; ///< accepted by the SatNOGS DB
    qint64 written = 0; ///< points InfluxDB wrote
    qint64 waiting = 0; ///< frames not yet accepted (a frame waiting for both counts twice)
    qint64 rejected = 0; ///< refused for good by either, in the rejects files
    qint64 notLogged = 0; ///< frames the capture log could not take, sent from memory
};

/**
 * How forwarding to one peer fares, for front ends: the window's "Shared n, waiting m" and its notes,
 * the station's journal. Times are ms since 1970-01-01 UTC, 0 when there is none.
 */
struct DestinationHealth {
    QString name; ///< "SatNOGS DB" or "InfluxDB"
    qint64 shared = 0; ///< frames (points) the peer accepted in this run
    qint64 waiting = 0; ///< frames logged (or kept in memory) that the peer has not accepted yet
    qint64 refused = 0; ///< frames the peer refused for good, in the rejects file
    qint64 notLogged = 0; ///< frames the capture log could not take, sent from memory
    qint64 skipped = 0; ///< frames passed over because the peer fell too far behind
    qint64 expired = 0; ///< requests ended by their deadline
    QString lastFailure; ///< why the last request failed ("HTTP 503 ...", "connection refused"); empty once one works
    QString lastRefusal; ///< the peer's answer to the last refused frame ("400: ...")
    qint64 silentSinceMs = 0; ///< since when the peer has not answered with success
    qint64 nextTryMs = 0; ///< when the next try after a failure is due
    QString rejectsPath; ///< where refused frames go
    bool operator==(const DestinationHealth &) const = default;
};

/** How forwarding fares, per destination set (see DestinationHealth). */
struct ForwardingHealth {
    std::optional<DestinationHealth> sids;
    std::optional<DestinationHealth> influx;
    bool operator==(const ForwardingHealth &) const = default;
};
