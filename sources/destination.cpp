#include "sources/destination.h"

#include "core/receptiontime.h"
#include "sources/peerrequest.h"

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

DestinationHealth Destination::health() const
{
    DestinationHealth health;
    health.name = m_name.section(QLatin1String(" ("), 0, 0);
    health.shared = m_accepted;
    health.waiting = waiting();
    health.refused = m_rejected;
    health.notLogged = m_notLogged;
    health.skipped = m_skipped;
    health.expired = m_expired;
    health.lastFailure = m_lastFailure;
    health.lastRefusal = m_lastRefusal;
    health.silentSinceMs = m_silentSinceMs;
    health.nextTryMs = m_nextTryMs;
    health.rejectsPath = m_rejectsPath;
    return health;
}

void Destination::noteRefusal(const QString &answer)
{
    m_lastRefusal = answer;
    emit healthChanged();
}

void Destination::noteExpired()
{
    ++m_expired;
    emit healthChanged();
}

void Destination::succeeded()
{
    if (m_failing)
        emit message(QStringLiteral("%1: sending again, %2 waiting.").arg(m_name).arg(m_outbox.count()));
    const bool changed = m_failing || !m_lastFailure.isEmpty() || m_silentSinceMs != 0;
    m_failing = false;
    m_lastFailure.clear();
    m_silentSinceMs = 0;
    m_nextTryMs = 0;
    m_nextRetryMs = m_firstRetryMs;
    if (changed)
        emit healthChanged();
}

void Destination::retryLater(const QString &reason)
{
    if (m_retryTimer.isActive())
        return;
    if (!m_failing)
        emit message(QStringLiteral("%1: %2; the frames wait in the outbox and are sent again.").arg(m_name, reason));
    m_failing = true;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    m_lastFailure = reason;
    if (m_silentSinceMs == 0)
        m_silentSinceMs = now;
    m_nextTryMs = now + m_nextRetryMs;
    m_retryTimer.start(m_nextRetryMs);
    emit healthChanged();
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
    return PeerRequest::statusText(status, reason);
}

QString Destination::describe(QNetworkReply &reply)
{
    return PeerRequest::failure(reply);
}
