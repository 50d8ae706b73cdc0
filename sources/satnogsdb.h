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
// 429 waits Retry-After (seconds or an HTTP date, at most 10 minutes: a longer wait ends the fetch)
// and asks again; 5xx and network errors are asked again after a growing pause, three times; every
// other failure ends the fetch with a message.
//
// A peer cannot keep a fetch going for ever: each request has 120 s from its start to its last byte,
// and paging stops at a page already read, after 3 pages in a row without a new item inside the
// asked range, at a page whose items are all outside it, and at maxItems items. Messages never hold
// the key, and quote a peer's text at most 200 characters, control characters escaped.

#include "core/satnogsquery.h"
#include "sources/satnogsitems.h"

#include <QDateTime>
#include <QJsonArray>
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

/** One page of the API as read: its items and the next page it names. */
struct SatnogsDbPage {
    QString error; ///< why the body is no page: not JSON, or neither form ("is not JSON: …")
    QJsonArray results;
    QString next; ///< the next page's URL as written (absolute or relative); empty at the last page

    bool ok() const { return error.isEmpty(); }
};

/** Reads a page's body in either form, the next page from "next" or from the Link header. */
SatnogsDbPage readSatnogsDbPage(const QByteArray &body, const QByteArray &linkHeader);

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
    /** The time a request has from its start to its last byte, whatever trickles in meanwhile. */
    static constexpr int DefaultRequestDeadlineMs = 120'000;
    /** The longest Retry-After waited for; a longer one ends the fetch. */
    static constexpr qint64 MaxRateLimitWaitSeconds = 600;
    /** Pages in a row that bring no new item inside the asked range before paging stops. */
    static constexpr int MaxBarrenPages = 3;

    explicit SatnogsDbFetch(QObject *parent = nullptr);
    ~SatnogsDbFetch() override;

    /** Certificate authorities trusted besides the system's (a private server's own CA). */
    void addCaCertificates(const QList<QSslCertificate> &certificates);
    void setMaxPageBytes(qint64 bytes) { m_maxPageBytes = bytes; }
    /** The pause before the first retry, in milliseconds; each further retry waits twice as long. */
    void setRetryDelay(int milliseconds) { m_retryDelayMs = milliseconds; }
    void setRequestDeadline(int milliseconds) { m_deadlineMs = milliseconds; }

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
    void rateLimited(const QByteArray &retryAfter);
    void finish(const QString &error);
    bool sameOrigin(const QUrl &url) const;
    /** Remembers a page as asked for; false when it was asked for before. */
    bool firstAsked(const QUrl &url);

    QNetworkAccessManager *m_network;
    QTimer m_pause;
    QPointer<QNetworkReply> m_reply;
    QList<QSslCertificate> m_extraCas;
    qint64 m_maxPageBytes = DefaultMaxPageBytes;
    int m_retryDelayMs = 2000;
    int m_deadlineMs = DefaultRequestDeadlineMs;

    SatnogsDbQuery m_query;
    QUrl m_url; ///< the page asked for
    /** Digests of the pages already asked for (a next page seen twice is a loop): small, whatever the URLs. */
    QSet<QByteArray> m_asked;
    QByteArray m_body;
    bool m_tooLarge = false;
    QList<QSslError> m_sslErrors;
    int m_failures = 0; ///< 5xx answers and network errors in a row
    int m_rateLimits = 0; ///< 429 answers in a row
    int m_redirects = 0;
    int m_barrenPages = 0; ///< pages in a row without a new item inside the range
    bool m_running = false;
    SatnogsDbResult m_result;
    SatnogsItemSet m_items;
};
