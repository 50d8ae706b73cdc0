#pragma once
// A fetch of a satellite's telemetry from the SatNOGS DB as its callers see it: what to fetch, why it
// waits and how it ended (the fetch itself is sources/satnogsdb.h).

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUrl>

/** What to fetch. */
struct SatnogsDbQuery {
    /** The API's root; "telemetry/" is appended to it (a missing final "/" is added). */
    QUrl baseUrl = QUrl(QStringLiteral("https://db.satnogs.org/api/"));
    int noradId = 0;
    QDateTime from; ///< UTC; first reception time asked for
    QDateTime to; ///< UTC; last reception time asked for
    /** The API key, sent only as "Authorization: Token <key>" to the base URL's host; never in a message. */
    QByteArray token;
    /** The most items kept (conf.ini's FETCH_MAX_ITEMS): reaching it ends the fetch with a message. */
    qsizetype maxItems = DefaultMaxItems;

    static constexpr qsizetype DefaultMaxItems = 5'000'000;
};

/** How a fetch ended. */
struct SatnogsDbResult {
    QString error; ///< empty when every page was read
    bool cancelled = false;
    int pages = 0; ///< pages read
    qsizetype frames = 0; ///< items kept (each time and frame once)
    qsizetype repeated = 0; ///< items passed over as already kept
    qsizetype invalid = 0; ///< items without the strings "timestamp" and "frame"
    qsizetype outside = 0; ///< items whose time is outside the asked range (not kept)

    bool ok() const { return error.isEmpty(); }
};

/** Why a fetch is waiting. */
enum class SatnogsDbWait {
    RateLimit, ///< the DB answered 429
    Retry, ///< a 5xx answer or a network error, before asking again
};
