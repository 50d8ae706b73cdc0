/*
 * Checks SIDS settings, builds the form body posted for one frame and turns a Retry-After value
 * into a pause, then runs the destination that posts queued frames. pump moves frames taken from
 * the logs into m_window, up to Window posts not yet done, and starts Waiting posts while fewer
 * than InFlight are sending and the rate slot has come. send posts one frame and ties its reply to
 * the frame's id; onFinished settles that post by its HTTP status, drops Done posts from the
 * window's front and calls pump again. m_open, m_sending and m_nextSlotMs carry the shared state
 * between these calls.
 */
#include "sources/sidsdestination.h"

#include "core/receptiontime.h"
#include "core/version.h"
#include "sources/httpdate.h"
#include "sources/peerrequest.h"
#include "sources/peertext.h"

#include <QDateTime>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimeZone>

#include <algorithm>
#include <cmath>

namespace {

// Returns the message of the first check that fails, in the order below, or an empty string when
// every check passes.
QString sidsSettingsError(const SidsSettings &settings)
{
    const QString scheme = settings.url.scheme();
    if (!settings.url.isValid() || settings.url.host().isEmpty()
        || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return QStringLiteral("the SIDS URL \"%1\" is not an http(s) URL").arg(settings.url.toDisplayString());
    if (settings.noradId <= 0)
        return QStringLiteral("the NORAD id %1 is not a positive number").arg(settings.noradId);
    // The DB keeps at most 45 characters of a station's name: a longer one, or one with characters no
    // callsign has, would have every post refused and every frame end in the rejects file.
    const QString callsign = settings.callsign.trimmed();
    if (callsign.isEmpty())
        return QStringLiteral("the callsign is empty");
    if (callsign.size() > MaxCallsignLength)
        return QStringLiteral("the callsign \"%1\" has %2 characters; the SatNOGS DB keeps at most %3")
            .arg(PeerText::quoted(callsign))
            .arg(callsign.size())
            .arg(MaxCallsignLength);
    const auto callsignCharacter = [](QChar c) {
        return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'-'
            || c == u'/' || c == u'_';
    };
    if (!std::all_of(callsign.cbegin(), callsign.cend(), callsignCharacter))
        return QStringLiteral("the callsign \"%1\" holds characters a callsign does not have (letters, digits, "
                              "\"-\", \"/\" and \"_\" only)")
            .arg(PeerText::quoted(callsign));
    // Written as a negated comparison so that a NaN latitude or longitude fails too, since every
    // comparison with NaN is false.
    if (!(std::abs(settings.latitude) <= 90))
        return QStringLiteral("the latitude %1 is not within -90..90 degrees").arg(settings.latitude);
    if (!(std::abs(settings.longitude) <= 180))
        return QStringLiteral("the longitude %1 is not within -180..180 degrees").arg(settings.longitude);
    return {};
}

} // namespace

Outcome checkSidsSettings(const SidsSettings &settings)
{
    return { sidsSettingsError(settings) };
}

QString sidsCoordinate(double degrees, QChar positive, QChar negative)
{
    // For example -8.955644 gives "8.95564W", while -0.000001 gives "0.00000" and so "0.00000N".
    const QString digits = QString::number(std::abs(degrees), 'f', 5);
    // A value that rounds to zero gets the positive letter, whatever its sign.
    const bool zero = digits == QLatin1String("0.00000");
    return digits + (degrees < 0 && !zero ? negative : positive);
}

QByteArray sidsForm(const SidsSettings &settings, qint64 receivedMs, QByteArrayView frame)
{
    QByteArray body;
    body.reserve(400);
    // Each value is percent-encoded and the fields are joined with "&" in the order they are added
    // here.
    auto field = [&body](const char *name, const QByteArray &value) {
        if (!body.isEmpty())
            body += '&';
        body += name;
        body += '=';
        body += value.toPercentEncoding();
    };
    field("noradID", QByteArray::number(settings.noradId));
    field("source", settings.callsign.trimmed().toUtf8());
    field("timestamp", receptionTimeIsoText(receivedMs).toLatin1());
    field("frame", QByteArray(frame.data(), frame.size()).toHex().toUpper());
    field("locator", "longLat");
    field("longitude", sidsCoordinate(settings.longitude, u'E', u'W').toLatin1());
    field("latitude", sidsCoordinate(settings.latitude, u'N', u'S').toLatin1());
    field("version", Version::Number);
    return body;
}

std::optional<int> retryAfterMs(QByteArrayView value, qint64 nowMs)
{
    const std::optional<qint64> seconds
        = HttpDate::retryAfterSeconds(value, QDateTime::fromMSecsSinceEpoch(nowMs, QTimeZone::utc()));
    if (!seconds)
        return std::nullopt;
    // The seconds are capped before multiplying, so a huge value cannot overflow: 120 gives 120000
    // ms, 0 gives 1000 ms, and anything above 900 s gives LongestRetryAfterMs.
    return int(std::clamp<qint64>(std::min<qint64>(*seconds, SidsDestination::LongestRetryAfterMs / 1000) * 1000, 1000,
        SidsDestination::LongestRetryAfterMs));
}

SidsDestination::SidsDestination(
    SidsSettings settings, DestinationFiles files, QNetworkAccessManager &network, QObject *parent)
    : Destination(QStringLiteral("SatNOGS DB (%1)").arg(shownUrl(settings.url)), std::move(files), network, parent)
    , m_settings(std::move(settings))
{
    // A rate of at least 1 keeps 1000 / rate in pump from dividing by zero; a rate above 1000
    // gives an interval of 0.
    m_settings.rate = std::max(m_settings.rate, 1);
    setDeadline(PostDeadlineMs);
    m_rateTimer.setSingleShot(true);
    connect(&m_rateTimer, &QTimer::timeout, this, [this] { pump(); });
    m_clock.start();
}

void SidsDestination::pump()
{
    if (pausing())
        return;
    // m_open counts the posts in the window that are not done, so the window is filled back up to
    // Window frames.
    if (m_open < Window) {
        for (QueuedFrame &frame : take(Window - m_open)) {
            m_window.push_back(Post { std::move(frame) });
            ++m_open;
        }
    }
    // At rate 10 a post may start every 100 ms; at rate 3, every 333 ms.
    const qint64 interval = 1000 / m_settings.rate;
    for (Post &post : m_window) {
        if (m_sending >= InFlight)
            break;
        if (post.state != Post::State::Waiting)
            continue;
        const qint64 now = m_clock.elapsed();
        // Once a slot lies in the future, the single-shot timer wakes pump for it and the loop
        // stops, so later Waiting posts wait as well.
        if (now < m_nextSlotMs) {
            if (!m_rateTimer.isActive())
                m_rateTimer.start(int(m_nextSlotMs - now));
            break;
        }
        // Here now is at least m_nextSlotMs, so the next slot becomes now + interval, and a
        // backlog after a quiet spell does not start in a burst.
        m_nextSlotMs = std::max(now, m_nextSlotMs) + interval;
        send(post);
    }
}

void SidsDestination::forgetTaken()
{
    // m_sending is left as it is: replies still on their way decrement it in onFinished, find no
    // post and only pump.
    m_window.clear();
    m_open = 0;
}

void SidsDestination::send(Post &post)
{
    QNetworkRequest request = PeerRequest::make(m_settings.url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    QNetworkReply *reply = m_network.post(request, sidsForm(m_settings, post.frame.receivedMs, post.frame.bytes));
    PeerRequest::setDeadline(reply, m_deadlineMs);
    post.state = Post::State::Sending;
    ++m_sending;
    // The id is captured rather than the Post, because the deque may be popped or cleared before
    // the reply comes.
    const qint64 id = post.frame.id;
    connect(reply, &QNetworkReply::finished, this, [this, reply, id] { onFinished(reply, id); });
}

void SidsDestination::onFinished(QNetworkReply *reply, qint64 id)
{
    reply->deleteLater();
    --m_sending;
    if (PeerRequest::expired(*reply))
        noteExpired();
    const auto post = std::find_if(m_window.begin(), m_window.end(), [id](const Post &p) { return p.frame.id == id; });
    if (post == m_window.end()) {
        pump(); // forgotten when the peer fell too far behind
        return;
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QString described = describe(*reply);
    // A 2xx answer and a 400 answer both finish the post; only the 400 is counted as rejected.
    if (status >= 200 && status < 300) {
        post->state = Post::State::Done;
        ++m_accepted;
        succeeded();
    } else if (status == 400) {
        // Never accepted as it is: kept in the rejects file instead of sent for ever.
        const QString said = described + QLatin1Char(' ') + PeerText::quoted(QByteArrayView(reply->read(4096)));
        noteRefusal(said);
        // The same body that was sent is rebuilt for the rejects file.
        writeReject(said, sidsForm(m_settings, post->frame.receivedMs, post->frame.bytes));
        post->state = Post::State::Done;
        ++m_rejected;
        succeeded();
    } else if (status == 429) {
        post->state = Post::State::Waiting;
        // retryAfterMs gives no value when the header says nothing usable, and that empty value is
        // passed on to retryLater as it is.
        retryLater(described, retryAfterMs(reply->rawHeader("Retry-After"), QDateTime::currentMSecsSinceEpoch()));
    } else {
        post->state = Post::State::Waiting;
        // Status 0 means no HTTP answer came, so only the description is used; otherwise up to
        // 4096 bytes of the answer are quoted.
        retryLater(status != 0 ? described + QLatin1Char(' ') + PeerText::quoted(QByteArrayView(reply->read(4096)), 100)
                               : described);
    }
    if (post->state == Post::State::Done) {
        --m_open;
        done(id);
        // Only Done posts at the front are dropped, so a done post behind a slow one stays in the
        // window, though m_open no longer counts it.
        while (!m_window.empty() && m_window.front().state == Post::State::Done)
            m_window.pop_front();
    }
    emit countsChanged();
    pump();
}
