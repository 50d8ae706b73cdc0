#pragma once
// Fetching a date range of a satellite's telemetry from the SatNOGS DB's API, page by page.
//
// One request at a time:
//   GET https://db.satnogs.org/api/telemetry/?satellite=99999&start=2026-12-03T00:00:00Z&end=2026-12-10T00:00:00Z
//   Authorization: Token <key>
// The DB answers 25 items a page, newest first, in one of two forms, and both are followed:
//   {"next": "https://db.satnogs.org/api/telemetry/?cursor=…", "previous": null, "results": [ {…}, … ]}
// or a bare array [ {…}, … ] with the next page in the header
//   Link: <https://db.satnogs.org/api/telemetry/?cursor=…>; rel="next"
// A next page must be on the same scheme, host and port as the base URL; the token goes to no other.
// 429 waits Retry-After seconds and asks again; 5xx and network errors are asked again after a
// growing pause, three times; every other failure ends the fetch with a message.

#include "sources/satnogsitems.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QSslCertificate>
#include <QSslError>
#include <QString>
#include <QTimer>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;

/** What to fetch. */
struct SatnogsDbQuery {
    /** The API's root; "telemetry/" is appended to it (a missing final "/" is added). */
    QUrl baseUrl = QUrl(QStringLiteral("https://db.satnogs.org/api/"));
    int noradId = 0;
    QDateTime from; ///< UTC; first reception time asked for
    QDateTime to; ///< UTC; last reception time asked for
    /** The API key, sent only as "Authorization: Token <key>" to the base URL's host; never in a message. */
    QByteArray token;
};

/** How a fetch ended. */
struct SatnogsDbResult {
    QString error; ///< empty when every page was read
    bool cancelled = false;
    int pages = 0; ///< pages read
    qsizetype frames = 0; ///< items kept (each time and frame once)
    qsizetype repeated = 0; ///< items passed over as already kept
    qsizetype invalid = 0; ///< items without the strings "timestamp" and "frame"

    bool ok() const { return error.isEmpty(); }
};

/** Why a fetch is waiting. */
enum class SatnogsDbWait {
    RateLimit, ///< the DB answered 429
    Retry, ///< a 5xx answer or a network error, before asking again
};

/**
 * Fetches the items of a query into items(), following every page. The items stay after finished,
 * also after a failure or cancel (a later fetch can start from them).
 */
class SatnogsDbFetch final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SatnogsDbFetch)

public:
    /** A page's body longer than this is refused while it arrives (the DB's pages are far smaller). */
    static constexpr qint64 DefaultMaxPageBytes = 16 << 20;
    /** How many times a 5xx answer or a network error is asked again before the fetch fails. */
    static constexpr int Retries = 3;

    explicit SatnogsDbFetch(QObject *parent = nullptr);
    ~SatnogsDbFetch() override;

    /** Certificate authorities trusted besides the system's (a private server's own CA). */
    void addCaCertificates(const QList<QSslCertificate> &certificates);
    void setMaxPageBytes(qint64 bytes) { m_maxPageBytes = bytes; }
    /** The pause before the first retry, in milliseconds; each further retry waits twice as long. */
    void setRetryDelay(int milliseconds) { m_retryDelayMs = milliseconds; }

    /**
     * Starts fetching (items() is emptied first); finished follows, also for a query that cannot be
     * asked. Does nothing while a fetch runs.
     */
    void start(const SatnogsDbQuery &query);
    /** Stops the fetch; finished follows at once with cancelled set. */
    void cancel();
    bool isRunning() const { return m_running; }

    const SatnogsItemSet &items() const { return m_items; }
    SatnogsItemSet takeItems() { return std::exchange(m_items, {}); }

    /** The first page's URL of a query (for messages and tests); empty when the query has no base URL. */
    static QUrl firstPageUrl(const SatnogsDbQuery &query);

signals:
    /** After each page: pages read so far and items kept. */
    void progress(int pages, qsizetype frames);
    /** A pause of seconds (rounded up) begins before the same page is asked again. */
    void waiting(int seconds, SatnogsDbWait why);
    void finished(const SatnogsDbResult &result);

private:
    void request();
    void onReadyRead();
    void onFinished();
    void pageRead(const QByteArray &body, const QByteArray &linkHeader);
    void retryOrFail(const QString &why);
    void waitAndAsk(qint64 milliseconds, SatnogsDbWait why);
    void finish(const QString &error);
    bool sameOrigin(const QUrl &url) const;

    QNetworkAccessManager *m_network;
    QTimer m_pause;
    QPointer<QNetworkReply> m_reply;
    QList<QSslCertificate> m_extraCas;
    qint64 m_maxPageBytes = DefaultMaxPageBytes;
    int m_retryDelayMs = 2000;

    SatnogsDbQuery m_query;
    QUrl m_url; ///< the page asked for
    QSet<QUrl> m_asked; ///< pages already read (a next page seen twice is a loop)
    QByteArray m_body;
    bool m_tooLarge = false;
    QList<QSslError> m_sslErrors;
    int m_failures = 0; ///< 5xx answers and network errors in a row
    int m_rateLimits = 0; ///< 429 answers in a row
    int m_redirects = 0;
    bool m_running = false;
    SatnogsDbResult m_result;
    SatnogsItemSet m_items;
};
