#include "sources/sidsdestination.h"

#include "core/receptiontime.h"
#include "core/version.h"
#include "sources/peertext.h"

#include <algorithm>
#include <cmath>

QString sidsSettingsProblem(const SidsSettings &settings)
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
    if (!(std::abs(settings.latitude) <= 90))
        return QStringLiteral("the latitude %1 is not within -90..90 degrees").arg(settings.latitude);
    if (!(std::abs(settings.longitude) <= 180))
        return QStringLiteral("the longitude %1 is not within -180..180 degrees").arg(settings.longitude);
    return {};
}

QString sidsCoordinate(double degrees, QChar positive, QChar negative)
{
    const QString digits = QString::number(std::abs(degrees), 'f', 5);
    // A value that rounds to zero gets the positive letter, whatever its sign.
    const bool zero = digits == QLatin1String("0.00000");
    return digits + (degrees < 0 && !zero ? negative : positive);
}

QByteArray sidsForm(const SidsSettings &settings, qint64 receivedMs, QByteArrayView frame)
{
    QByteArray body;
    body.reserve(400);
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

SidsDestination::SidsDestination(SidsSettings settings, const QString &outboxFolder, const QString &rejectsPath,
    qint64 outboxLimit, QNetworkAccessManager &network, QObject *parent)
    : Destination(QStringLiteral("SatNOGS DB (%1)").arg(shownUrl(settings.url)), outboxFolder, rejectsPath, outboxLimit,
        network, parent)
    , m_settings(std::move(settings))
    , m_poster(m_settings.url, QByteArrayLiteral("application/x-www-form-urlencoded"),
          QByteArrayLiteral("korvex7/") + Version::Number, Connections)
{
    connect(&m_poster, &HttpPoster::answered, this, &SidsDestination::onAnswered);
}

void SidsDestination::pump()
{
    if (pausing())
        return;
    if (int(m_window.size()) < Window) {
        for (OutboxEntry &entry : m_outbox.take(Window - int(m_window.size())))
            m_window.push_back(Post { std::move(entry) });
    }
    for (Post &post : m_window) {
        if (m_poster.pending() >= Window)
            break;
        if (post.state == Post::State::Waiting)
            send(post);
    }
}

void SidsDestination::send(Post &post)
{
    m_poster.post(post.entry.id, sidsForm(m_settings, post.entry.receivedMs, post.entry.bytes));
    post.state = Post::State::Sending;
}

void SidsDestination::onAnswered(qint64 id, const HttpAnswer &answer)
{
    auto post = std::find_if(m_window.begin(), m_window.end(), [id](const Post &p) { return p.entry.id == id; });
    if (post == m_window.end())
        return; // dropped at the outbox limit while on its way
    const QString described
        = answer.status != 0 ? describeStatus(answer.status, QString::fromLatin1(answer.reason)) : answer.error;
    if (answer.status == 201) {
        post->state = Post::State::Done;
        ++m_accepted;
        succeeded();
    } else if (answer.status == 400) {
        // Never accepted as it is: kept in the rejects file instead of sent for ever.
        const QString said = described + QLatin1Char(' ') + PeerText::quoted(QByteArrayView(answer.body));
        noteRefusal(said);
        writeReject(said, sidsForm(m_settings, post->entry.receivedMs, post->entry.bytes));
        post->state = Post::State::Done;
        ++m_rejected;
        succeeded();
    } else {
        post->state = Post::State::Waiting;
        retryLater(described);
    }
    removeDone();
    emit countsChanged();
    pump();
}

void SidsDestination::removeDone()
{
    qint64 last = -1;
    while (!m_window.empty() && m_window.front().state == Post::State::Done) {
        last = m_window.front().entry.id;
        m_window.pop_front();
    }
    if (last >= 0 && !m_outbox.removeThrough(last))
        emit message(m_outbox.errorString());
}
