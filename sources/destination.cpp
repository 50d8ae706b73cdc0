#include "sources/destination.h"

#include "core/receptiontime.h"

#include <QDateTime>
#include <QFile>
#include <QNetworkReply>

#include <limits>

Destination::Destination(QString name, const QString &outboxFolder, QString rejectsPath, qint64 outboxLimit,
    QNetworkAccessManager &network, QObject *parent)
    : QObject(parent)
    , m_network(network)
    , m_outbox(outboxFolder, outboxLimit)
    , m_name(std::move(name))
    , m_rejectsPath(std::move(rejectsPath))
{
    m_retryTimer.setSingleShot(true);
    connect(&m_retryTimer, &QTimer::timeout, this, [this] { pump(); });
    m_outbox.setMessageHandler([this](const QString &text) { emit message(text); });
}

Destination::~Destination()
{
    // Ended by itself: the next run has nothing of this one to look for in the capture logs.
    if (!m_runMarkPath.isEmpty())
        QFile::remove(m_runMarkPath);
}

bool Destination::open()
{
    if (!m_outbox.open())
        return false;
    // The mark says a run is on, and since when; a run killed leaves it behind.
    const QString markPath = m_outbox.folder() + QStringLiteral("/running");
    QFile mark(markPath);
    m_killedRunStart.reset();
    if (mark.open(QIODevice::ReadOnly)) {
        bool ok = false;
        const qint64 start = mark.read(32).trimmed().toLongLong(&ok);
        m_killedRunStart = ok ? start : std::numeric_limits<qint64>::max(); // unreadable: since when is unknown
        mark.close();
    }
    if (!mark.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || mark.write(QByteArray::number(QDateTime::currentMSecsSinceEpoch()) + '\n') < 0) {
        emit message(QStringLiteral("%1: cannot write %2: %3").arg(m_name, markPath, mark.errorString()));
    } else {
        m_runMarkPath = markPath;
    }
    QTimer::singleShot(0, this, [this] { pump(); });
    return true;
}

bool Destination::enqueue(qint64 receivedMs, QByteArrayView frame)
{
    if (!m_outbox.append(receivedMs, frame, rankFor(receivedMs, frame)))
        return false;
    pump();
    emit countsChanged();
    return true;
}

void Destination::setRetryDelays(int firstMs, int longestMs)
{
    m_firstRetryMs = std::max(firstMs, 1);
    m_longestRetryMs = std::max(longestMs, m_firstRetryMs);
    m_nextRetryMs = m_firstRetryMs;
}

void Destination::succeeded()
{
    if (m_failing)
        emit message(QStringLiteral("%1: sending again, %2 waiting.").arg(m_name).arg(m_outbox.count()));
    m_failing = false;
    m_nextRetryMs = m_firstRetryMs;
}

void Destination::retryLater(const QString &reason)
{
    if (m_retryTimer.isActive())
        return;
    if (!m_failing)
        emit message(QStringLiteral("%1: %2; the frames wait in the outbox and are sent again.").arg(m_name, reason));
    m_failing = true;
    m_retryTimer.start(m_nextRetryMs);
    m_nextRetryMs = int(std::min<qint64>(qint64(m_nextRetryMs) * 2, m_longestRetryMs));
}

void Destination::writeReject(const QString &answer, QByteArrayView content)
{
    QFile file(m_rejectsPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        emit message(QStringLiteral("%1: cannot write the rejects file %2: %3; refused: %4")
                         .arg(m_name, m_rejectsPath, file.errorString(), answer));
        return;
    }
    QByteArray line = receptionTimeIsoText(QDateTime::currentMSecsSinceEpoch()).toUtf8();
    line += '\t';
    line += answer.simplified().toUtf8();
    line += '\t';
    line += QByteArray(content.data(), content.size()).trimmed().replace('\n', "\n\t\t");
    line += '\n';
    file.write(line);
}

QString Destination::shownUrl(const QUrl &url)
{
    return url.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment).toDisplayString();
}

QString Destination::describeStatus(int status, const QString &reason)
{
    return QStringLiteral("HTTP %1 %2").arg(status).arg(reason);
}

QString Destination::describe(QNetworkReply &reply)
{
    const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status != 0)
        return describeStatus(status, reply.attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString());
    // Not errorString(): it names the whole URL, whose query may carry a user and password.
    switch (reply.error()) {
    case QNetworkReply::ConnectionRefusedError:
        return QStringLiteral("connection refused");
    case QNetworkReply::RemoteHostClosedError:
        return QStringLiteral("the peer closed the connection");
    case QNetworkReply::HostNotFoundError:
        return QStringLiteral("host not found");
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError:
        return QStringLiteral("no answer in time");
    case QNetworkReply::SslHandshakeFailedError:
        return QStringLiteral("TLS handshake failed (certificate not trusted?)");
    default:
        return QStringLiteral("network error %1").arg(int(reply.error()));
    }
}
