/*
 * Builds the requests every peer shares and turns a finished reply into one short failure text.
 * make() sets the User-Agent and switches off Qt's transfer timeout. setDeadline() hangs a
 * single-shot timer on the reply; if the timer fires before the reply has finished, it stores the
 * deadline as a dynamic property and aborts the reply. expired() and failure() read that property
 * back, so a reply ended by its deadline is reported as such before any status or error code is
 * looked at.
 */
#include "sources/peerrequest.h"

#include "sources/peertext.h"

#include <QNetworkReply>
#include <QTimer>

namespace {

// Set on a reply its deadline ended; read back by failure().
constexpr char ExpiredProperty[] = "korvex7DeadlineMs";

} // namespace

namespace PeerRequest {

QNetworkRequest make(const QUrl &url)
{
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, PeerText::userAgent());
    // Our own deadline runs from the start; Qt's transfer timeout restarts on every byte.
    request.setTransferTimeout(0);
    return request;
}

void setDeadline(QNetworkReply *reply, int deadlineMs)
{
    // The timer is a child of the reply, so it is deleted with the reply and never has to be
    // stopped.
    auto *timer = new QTimer(reply);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, reply, [reply, deadlineMs] {
        // A reply that has already finished keeps no property, so a normal end is never reported
        // as expired.
        if (reply->isFinished())
            return;
        // The property is set before abort() so that any handler reacting to the abort already
        // sees expired() as true.
        reply->setProperty(ExpiredProperty, deadlineMs);
        reply->abort();
    });
    timer->start(deadlineMs);
}

bool expired(const QNetworkReply &reply)
{
    return reply.property(ExpiredProperty).isValid();
}

QString statusText(int status, const QString &phrase)
{
    // The phrase is cut to 60 characters with control characters escaped; an empty phrase gives
    // just "HTTP 404".
    const QString safe = PeerText::quoted(phrase.trimmed(), 60);
    return safe.isEmpty() ? QStringLiteral("HTTP %1").arg(status) : QStringLiteral("HTTP %1 %2").arg(status).arg(safe);
}

QString failure(const QNetworkReply &reply)
{
    // This is checked first because the abort also leaves OperationCanceledError, which would
    // otherwise read "cancelled"; a deadline of 120000 ms gives "no answer within 120 s".
    if (const QVariant deadline = reply.property(ExpiredProperty); deadline.isValid())
        return QStringLiteral("no answer within %1 s").arg(deadline.toInt() / 1000.0);
    // The attribute is absent (0) when no HTTP answer came; any answer, even an error status, is
    // described by its status rather than by the network error.
    const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status != 0)
        return statusText(status, reply.attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString());
    switch (reply.error()) {
    case QNetworkReply::NoError:
        return QStringLiteral("no error");
    case QNetworkReply::ConnectionRefusedError:
        return QStringLiteral("connection refused");
    case QNetworkReply::RemoteHostClosedError:
        return QStringLiteral("the peer closed the connection");
    case QNetworkReply::HostNotFoundError:
        return QStringLiteral("host not found");
    case QNetworkReply::TimeoutError:
        return QStringLiteral("no answer in time");
    case QNetworkReply::OperationCanceledError:
        return QStringLiteral("cancelled");
    case QNetworkReply::SslHandshakeFailedError:
        return QStringLiteral("TLS handshake failed (certificate not trusted?)");
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
        return QStringLiteral("the network is down");
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
        return QStringLiteral("the proxy failed");
    default:
        // Any other code is shown as the number of its enum value.
        return QStringLiteral("network error %1").arg(int(reply.error()));
    }
}

} // namespace PeerRequest
