/*
 * Fetches one query's telemetry from the SatNOGS DB as a chain of single requests driven by reply
 * signals and one pause timer. start() checks the query and calls request(), which issues a GET
 * for m_url. onReadyRead() collects the body up to a size limit, and onFinished() sorts out the
 * outcome. A page goes to pageRead(), which adds its items and asks for the next page; redirects
 * are followed; network errors and 5xx go through retryOrFail(), and 429 goes through
 * rateLimited(); both of these end in waitAndAsk(), whose timer calls request() again for the same
 * m_url. finish() is the only exit: it clears m_running, which every callback checks, so nothing
 * further happens once it has run.
 */
#include "sources/satnogsdb.h"

#include "core/receptiontime.h"
#include "sources/httpdate.h"
#include "sources/peerrequest.h"
#include "sources/peertext.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QUrlQuery>

#include <algorithm>

namespace {

/** A DB answering 429 this many times in a row is not waited for again. */
constexpr int MaxRateLimits = 20;
// Counts the redirects of one page only; pageRead() resets the count for each new page.
constexpr int MaxRedirects = 5;
/** Used when a 429 answer names no valid Retry-After. */
constexpr int DefaultRetryAfterSeconds = 60;
/** A request with no byte for this long fails as a network error (and is asked again). */
constexpr int TransferTimeoutMs = 60'000;

// Appended to the messages for 401 and 403.
const QString TokenPlaces
    = QStringLiteral("Set the API key of your SatNOGS DB account in the environment variable SATNOGS_DB_TOKEN, as "
                     "SATNOGS_TOKEN= in conf.ini, or in a file named with --token-file.");

/** A URL for a message: without user and password, and quoted, since a peer may have named it. */
QString shown(const QUrl &url)
{
    // Cut to PeerText's default of 200 characters.
    return PeerText::quoted(url.toDisplayString(QUrl::RemoveUserInfo));
}

QString mebibytes(qint64 bytes)
{
    // 500000 gives "500000 bytes"; 16 << 20 gives "16 MiB".
    if (bytes < (1 << 20))
        return QString::number(bytes) + QLatin1String(" bytes");
    return QString::number(double(bytes) / (1 << 20), 'g', 3) + QLatin1String(" MiB");
}

/** A wait as a person reads it: "25 min", "3 h 20 min", "41 days". */
QString durationText(qint64 seconds)
{
    // The time is rounded up to whole minutes: 61 s gives "2 min", 12000 s gives "3 h 20 min", and
    // anything from 48 h on is shown in whole days rounded down.
    const qint64 minutes = (seconds + 59) / 60;
    if (minutes < 60)
        return QStringLiteral("%1 min").arg(minutes);
    if (minutes < 48 * 60)
        return minutes % 60 == 0 ? QStringLiteral("%1 h").arg(minutes / 60)
                                 : QStringLiteral("%1 h %2 min").arg(minutes / 60).arg(minutes % 60);
    return QStringLiteral("%1 days").arg(minutes / (24 * 60));
}

/** The range of a query as the item set compares it: whole UTC seconds. */
QString secondsText(const QDateTime &at)
{
    return receptionTimeText(at.toUTC().toMSecsSinceEpoch(), TimeForm::Seconds);
}

/** The URL of the link marked rel="next" in a Link header; empty when there is none. */
QString nextFromLink(const QByteArray &header)
{
    // Each match is one "<url>" followed by its parameters up to the next "<": for `<a>;
    // rel="prev", <b>; rel="next"` the second match gives b.
    static const QRegularExpression link(QStringLiteral(R"(<([^>]*)>([^<]*))"));
    // rel is matched either as a quoted list that holds the word next or as a bare next;
    // "nextpage" does not match.
    static const QRegularExpression next(
        QStringLiteral(R"(;\s*rel\s*=\s*(?:"[^"]*\bnext\b[^"]*"|next\b))"), QRegularExpression::CaseInsensitiveOption);
    auto it = link.globalMatch(QString::fromLatin1(header));
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        if (next.match(m.captured(2)).hasMatch())
            return m.captured(1).trimmed();
    }
    return {};
}

int defaultPort(const QString &scheme)
{
    // Any scheme other than https gets 80; sameOrigin() has already required equal schemes, so
    // only the port default matters here.
    return scheme == QLatin1String("https") ? 443 : 80;
}

} // namespace

SatnogsDbFetch::SatnogsDbFetch(QObject *parent)
    : QObject(parent)
    , m_network(new QNetworkAccessManager(this))
{
    // Single-shot, so each wait leads to exactly one request; the precise timer keeps a short
    // retry pause from being stretched.
    m_pause.setSingleShot(true);
    m_pause.setTimerType(Qt::PreciseTimer);
    connect(&m_pause, &QTimer::timeout, this, &SatnogsDbFetch::request);
}

// m_running is cleared before the abort, so an onFinished() that follows returns at its running
// check and emits nothing.
SatnogsDbFetch::~SatnogsDbFetch()
{
    m_running = false;
    if (m_reply)
        m_reply->abort();
}

void SatnogsDbFetch::addCaCertificates(const QList<QSslCertificate> &certificates)
{
    m_extraCas.append(certificates);
}

QUrl SatnogsDbFetch::firstPageUrl(const SatnogsDbQuery &query)
{
    QUrl base = query.baseUrl;
    if (!base.isValid() || base.host().isEmpty())
        return {};
    if (!base.path().endsWith(QLatin1Char('/')))
        base.setPath(base.path() + QLatin1Char('/'));
    base.setQuery(QString());
    base.setFragment(QString());
    QUrl url = base.resolved(QUrl(QStringLiteral("telemetry/")));
    QUrlQuery items;
    items.addQueryItem(QStringLiteral("satellite"), QString::number(query.noradId));
    // UTC in ISO form ends in "Z", as in the example of the header.
    items.addQueryItem(QStringLiteral("start"), query.from.toUTC().toString(Qt::ISODate));
    items.addQueryItem(QStringLiteral("end"), query.to.toUTC().toString(Qt::ISODate));
    url.setQuery(items);
    return url;
}

void SatnogsDbFetch::start(const SatnogsDbQuery &query)
{
    // A second start while a fetch runs is ignored and emits nothing.
    if (m_running)
        return;
    m_running = true;
    m_query = query;
    m_result = {};
    m_items = {};
    m_items.setRange(secondsText(query.from), secondsText(query.to));
    m_asked.clear();
    m_failures = 0;
    m_rateLimits = 0;
    m_redirects = 0;
    m_barrenPages = 0;

    QString error;
    const QString scheme = query.baseUrl.scheme().toLower();
    // An empty URL covers both a base that is not valid and one without a host.
    m_url = firstPageUrl(query);
    if (m_url.isEmpty() || (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
        error = QStringLiteral("The SatNOGS DB URL \"%1\" is not an http:// or https:// address.")
                    .arg(shown(query.baseUrl));
    else if (query.noradId <= 0)
        error = QStringLiteral("The NORAD id %1 is not a satellite number.").arg(query.noradId);
    else if (!query.from.isValid() || !query.to.isValid() || query.from > query.to)
        error = QStringLiteral("The date range to fetch is empty or not valid.");
    if (!error.isEmpty()) {
        // The call is queued, so finished never arrives from inside start() and comes afterwards,
        // just as it does for a fetch that ran.
        QMetaObject::invokeMethod(
            this, [this, error] { finish(error); }, Qt::QueuedConnection);
        return;
    }
    // The first page is recorded so that a next link pointing back to it is taken as a loop.
    firstAsked(m_url);
    request();
}

void SatnogsDbFetch::cancel()
{
    if (!m_running)
        return;
    // The flag is set before finish() so that the emitted result carries it.
    m_result.cancelled = true;
    finish(QStringLiteral("The fetch was cancelled."));
}

bool SatnogsDbFetch::firstAsked(const QUrl &url)
{
    // Only 16 bytes of the SHA-256 digest are kept, so each entry has the same size however long
    // its URL.
    const QByteArray digest = QCryptographicHash::hash(url.toEncoded(), QCryptographicHash::Sha256).first(16);
    if (m_asked.contains(digest))
        return false;
    m_asked.insert(digest);
    return true;
}

bool SatnogsDbFetch::sameOrigin(const QUrl &url) const
{
    const QUrl &base = m_query.baseUrl;
    const QString scheme = url.scheme().toLower();
    return url.isValid() && scheme == base.scheme().toLower()
        && url.host().compare(base.host(), Qt::CaseInsensitive) == 0
        && url.port(defaultPort(scheme)) == base.port(defaultPort(scheme));
}

void SatnogsDbFetch::request()
{
    if (!m_running)
        return;
    QNetworkRequest request = PeerRequest::make(m_url);
    // Manual redirects let onFinished() check every target with sameOrigin() before the request,
    // with its token, is sent there.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setRawHeader("Accept", "application/json");
    // This brings back the idle timeout that make() switched off; the total deadline from
    // setDeadline() applies as well.
    request.setTransferTimeout(TransferTimeoutMs);
    // Every URL asked for has passed sameOrigin: the key goes to the base URL's host only.
    if (!m_query.token.isEmpty() && sameOrigin(m_url))
        request.setRawHeader("Authorization", "Token " + m_query.token);
    if (m_url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        if (!m_extraCas.isEmpty())
            tls.addCaCertificates(m_extraCas);
        request.setSslConfiguration(tls);
    }

    // Retries and redirects reuse these members, so each request starts them empty.
    m_body.clear();
    m_tooLarge = false;
    m_sslErrors.clear();
    QNetworkReply *reply = m_network->get(request);
    // m_reply is a QPointer; the handlers compare the signal's sender with it, so signals from a
    // reply that has been replaced or aborted are ignored.
    m_reply = reply;
    PeerRequest::setDeadline(reply, m_deadlineMs);
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        // An announced length over the limit aborts the reply before its body arrives.
        if (reply == m_reply && length.isValid() && length.toLongLong() > m_maxPageBytes) {
            m_tooLarge = true;
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::readyRead, this, &SatnogsDbFetch::onReadyRead);
    connect(reply, &QNetworkReply::finished, this, &SatnogsDbFetch::onFinished);
    // The errors are only collected for the message: the connection is never made in spite of them.
    connect(reply, &QNetworkReply::sslErrors, this, [this](const QList<QSslError> &errors) { m_sslErrors = errors; });
}

void SatnogsDbFetch::onReadyRead()
{
    QNetworkReply *reply = m_reply;
    if (!reply || sender() != reply || m_tooLarge)
        return;
    // Never more than the limit is held: one byte beyond it is enough to know.
    m_body.append(reply->read(m_maxPageBytes + 1 - m_body.size()));
    if (m_body.size() > m_maxPageBytes) {
        m_tooLarge = true;
        reply->abort();
    }
}

void SatnogsDbFetch::onFinished()
{
    QNetworkReply *reply = m_reply;
    if (!reply || sender() != reply)
        return;
    const bool expired = PeerRequest::expired(*reply);
    // Remaining bytes are drained unless the reply was aborted for its size or its deadline.
    if (!m_tooLarge && !expired)
        onReadyRead();
    m_reply = nullptr;
    // deleteLater, because this runs inside the reply's own signal.
    reply->deleteLater();
    // After cancel or finish, the outcome of this reply is dropped.
    if (!m_running)
        return;

    const QString url = shown(m_url);
    // The deadline and the size limit are checked before the error code, because both end in an
    // abort that would read as a cancellation.
    if (expired) {
        finish(QStringLiteral("Reading %1 failed: %2; the SatNOGS DB is not answering as it should.")
                   .arg(url, PeerRequest::failure(*reply)));
        return;
    }
    if (m_tooLarge) {
        finish(QStringLiteral("The page at %1 is larger than %2; it was refused.").arg(url, mebibytes(m_maxPageBytes)));
        return;
    }
    const QNetworkReply::NetworkError error = reply->error();
    if (!m_sslErrors.isEmpty() || error == QNetworkReply::SslHandshakeFailedError) {
        QStringList problems;
        for (const QSslError &e : std::as_const(m_sslErrors))
            problems.append(e.errorString());
        // When the handshake failed without any listed SSL errors, the reply's own text is used;
        // finish() later removes the token from it.
        if (problems.isEmpty())
            problems.append(reply->errorString());
        finish(QStringLiteral("The secure connection to %1 was refused, its certificate is not accepted: %2.")
                   .arg(PeerText::quoted(m_url.host()), PeerText::quoted(problems.join(QLatin1String("; ")))));
        return;
    }

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QString answer
        = PeerRequest::statusText(status, reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString());
    // No answer, or an answer cut off (fewer bytes than announced, a connection lost): a network error.
    if (status == 0 || (error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied)) {
        retryOrFail(QStringLiteral("Reading %1 failed: %2.").arg(url, PeerRequest::failure(*reply)));
        return;
    }
    if (status >= 300 && status < 400) {
        // A relative Location is resolved against the page asked for.
        const QUrl target = m_url.resolved(reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl());
        if (!sameOrigin(target)) {
            finish(QStringLiteral("%1 sends on to %2, another host or scheme than the SatNOGS DB URL; refused.")
                       .arg(url, shown(target)));
        } else if (++m_redirects > MaxRedirects) {
            finish(QStringLiteral("%1 sends on too many times.").arg(url));
        } else {
            m_url = target;
            request();
        }
        return;
    }
    if (status == 200) {
        // A page that arrives ends both runs of failures.
        m_failures = 0;
        m_rateLimits = 0;
        pageRead(m_body, reply->rawHeader("Link"));
        return;
    }
    if (status == 429) {
        rateLimited(reply->rawHeader("Retry-After"));
        return;
    }
    if (status == 401 || status == 403) {
        finish((m_query.token.isEmpty() ? QStringLiteral("The SatNOGS DB wants an API token (%1) and none was given. ")
                                        : QStringLiteral("The SatNOGS DB did not accept the API token (%1). "))
                   .arg(answer)
            + TokenPlaces);
        return;
    }
    if (status == 400) {
        const QString said = PeerText::quoted(QByteArrayView(m_body));
        finish(QStringLiteral("The SatNOGS DB refused the request (%1) for satellite %2 from %3 to %4%5")
                   .arg(answer, QString::number(m_query.noradId), m_query.from.toUTC().toString(Qt::ISODate),
                       m_query.to.toUTC().toString(Qt::ISODate),
                       said.isEmpty() ? QStringLiteral(".") : QStringLiteral(": ") + said));
        return;
    }
    if (status == 404) {
        finish(QStringLiteral("Nothing was found at %1 (%2); check the SatNOGS DB URL.").arg(url, answer));
        return;
    }
    // Only 5xx is asked again; other statuses such as 402 or 405 end the fetch below.
    if (status >= 500) {
        retryOrFail(QStringLiteral("The SatNOGS DB answered %1 for %2.").arg(answer, url));
        return;
    }
    finish(QStringLiteral("The SatNOGS DB answered %1 for %2.").arg(answer, url));
}

SatnogsDbPage readSatnogsDbPage(const QByteArray &body, const QByteArray &linkHeader)
{
    SatnogsDbPage out;
    QJsonParseError parse;
    const QJsonDocument page = QJsonDocument::fromJson(body, &parse);
    if (parse.error != QJsonParseError::NoError) {
        // parse.offset says where in the body the parse stopped.
        out.error = QStringLiteral("is not JSON: %1 at byte %2 of %3")
                        .arg(parse.errorString(), QString::number(parse.offset), QString::number(body.size()));
        return out;
    }
    // object() of an array document is empty, so nextValue is then undefined; a null or absent
    // "next" gives an empty string, which marks the last page.
    const QJsonValue nextValue = page.object().value(QLatin1String("next"));
    if (page.isObject() && page.object().value(QLatin1String("results")).isArray()
        && (nextValue.isString() || nextValue.isNull() || nextValue.isUndefined())) {
        out.results = page.object().value(QLatin1String("results")).toArray();
        out.next = nextValue.toString();
    } else if (page.isArray()) {
        out.results = page.array();
        out.next = nextFromLink(linkHeader);
    } else {
        out.error = QStringLiteral("is in neither form of the API: an object with \"results\" and \"next\", or an "
                                   "array of items");
    }
    return out;
}

void SatnogsDbFetch::pageRead(const QByteArray &body, const QByteArray &linkHeader)
{
    const QString url = shown(m_url);
    const SatnogsDbPage page = readSatnogsDbPage(body, linkHeader);
    if (!page.ok()) {
        finish(QStringLiteral("The page at %1 %2.").arg(url, page.error));
        return;
    }
    const QJsonArray &results = page.results;
    const QString &next = page.next;

    qsizetype added = 0;
    qsizetype outside = 0;
    bool full = false;
    for (const QJsonValue &item : std::as_const(results)) {
        // Checked before each item, so at most maxItems are kept; full is set only when an item
        // was left unread.
        if (m_items.size() >= m_query.maxItems) {
            full = true;
            break;
        }
        switch (m_items.add(item)) {
        case SatnogsItemSet::Added::New:
            ++added;
            break;
        case SatnogsItemSet::Added::Repeated:
            ++m_result.repeated;
            break;
        case SatnogsItemSet::Added::Invalid:
            ++m_result.invalid;
            break;
        case SatnogsItemSet::Added::Outside:
            ++outside;
            break;
        }
    }
    m_result.outside += outside;
    ++m_result.pages;
    m_result.frames = m_items.size();
    emit progress(m_result.pages, m_result.frames);
    if (!m_running) // cancelled from a progress slot
        return;

    const QString range
        = QStringLiteral("%1 to %2")
              .arg(m_query.from.toUTC().toString(Qt::ISODate), m_query.to.toUTC().toString(Qt::ISODate));
    // Reaching exactly maxItems still stops with this message when a further page exists: with
    // maxItems 50 and pages of 25, page 2 ends the fetch here if it names a next page, and as a
    // success below if it does not.
    if (full || (m_items.size() >= m_query.maxItems && !next.isEmpty())) {
        finish(QStringLiteral("The fetch stopped at %1 frames, the most FETCH_MAX_ITEMS of conf.ini allows; older "
                              "frames of %2 were not fetched.")
                   .arg(m_query.maxItems)
                   .arg(range));
        return;
    }
    if (next.isEmpty()) {
        finish({});
        return;
    }
    // A DB that pages on without bringing anything new would never end: stop and say so.
    m_barrenPages = added > 0 ? 0 : m_barrenPages + 1;
    // A page with only out-of-range and no new items stops at once, while pages of only repeated
    // items are allowed up to MaxBarrenPages.
    if (outside > 0 && added == 0) {
        finish(QStringLiteral("The page at %1 holds frames from outside the range asked for (%2); the SatNOGS DB "
                              "does not page as it should, so the fetch stopped there.")
                   .arg(url, range));
        return;
    }
    if (m_barrenPages >= MaxBarrenPages) {
        finish(QStringLiteral("%1 pages in a row brought no new frame from %2; the SatNOGS DB does not page as it "
                              "should, so the fetch stopped at %3.")
                   .arg(m_barrenPages)
                   .arg(range, url));
        return;
    }
    // next may be relative; it is resolved against the page just read.
    const QUrl target = m_url.resolved(QUrl(next));
    if (!sameOrigin(target)) {
        finish(QStringLiteral("The next page %1 is on another host or scheme than the SatNOGS DB URL; refused.")
                   .arg(shown(target)));
        return;
    }
    // firstAsked() also records the target, so any later reference to it counts as a loop.
    if (!firstAsked(target)) {
        finish(QStringLiteral("The page at %1 names a page already read as the next one.").arg(url));
        return;
    }
    m_url = target;
    m_redirects = 0;
    request();
}

void SatnogsDbFetch::retryOrFail(const QString &why)
{
    // With a 2000 ms delay, failures 1, 2 and 3 wait 2000, 4000 and 8000 ms; the fourth failure
    // ends the fetch.
    if (++m_failures > Retries) {
        finish(why + QStringLiteral(" Gave up after %1 retries.").arg(Retries));
        return;
    }
    waitAndAsk(qint64(m_retryDelayMs) << (m_failures - 1), SatnogsDbWait::Retry);
}

void SatnogsDbFetch::rateLimited(const QByteArray &retryAfter)
{
    if (++m_rateLimits > MaxRateLimits) {
        finish(
            QStringLiteral("The SatNOGS DB still limits the rate after %1 waits; try again later.").arg(MaxRateLimits));
        return;
    }
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // A missing or unreadable Retry-After gives 60 s.
    const qint64 seconds = HttpDate::retryAfterSeconds(retryAfter, now).value_or(DefaultRetryAfterSeconds);
    if (seconds > MaxRateLimitWaitSeconds) {
        finish(QStringLiteral("The SatNOGS DB asks to wait %1; try again after %2 UTC.")
                   .arg(durationText(seconds), now.addSecs(seconds).toString(QStringLiteral("yyyy-MM-dd HH:mm"))));
        return;
    }
    // A wait of at least 1 s, so "Retry-After: 0" does not lead to an immediate request.
    waitAndAsk(std::max<qint64>(seconds, 1) * 1000, SatnogsDbWait::RateLimit);
}

void SatnogsDbFetch::waitAndAsk(qint64 milliseconds, SatnogsDbWait why)
{
    // Rounded up: 2500 ms is announced as 3 seconds.
    emit waiting(int((milliseconds + 999) / 1000), why);
    // A slot connected to waiting may have cancelled the fetch, so the timer starts only if it
    // still runs.
    if (m_running)
        m_pause.start(std::chrono::milliseconds(milliseconds));
}

void SatnogsDbFetch::finish(const QString &error)
{
    // m_running is cleared and m_reply is nulled before the abort, so the aborted reply's finished
    // signal fails onFinished()'s sender check and adds nothing.
    m_running = false;
    m_pause.stop();
    if (QNetworkReply *reply = m_reply) {
        m_reply = nullptr;
        reply->abort();
        reply->deleteLater();
    }
    // Whatever a peer echoed, the key never reaches a message.
    m_result.error = PeerText::withoutSecrets(error, { QString::fromLatin1(m_query.token) });
    m_result.frames = m_items.size();
    emit finished(m_result);
}
