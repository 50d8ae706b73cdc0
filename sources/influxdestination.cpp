#include "sources/influxdestination.h"

#include "core/framelayout.h"
#include "sources/peerrequest.h"
#include "sources/peertext.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>

namespace {

QString influxSettingsError(const InfluxSettings &settings)
{
    const QUrl &url = settings.writeUrl;
    const QString scheme = url.scheme();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return QStringLiteral("the InfluxDB URL \"%1\" is not an http(s) URL")
            .arg(url.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery).toDisplayString());
    if (!url.path().endsWith(QLatin1String("/write")))
        return QStringLiteral("the InfluxDB URL must be a write URL (.../write?db=... or .../api/v2/write?...)");
    if (!settings.formatter)
        return QStringLiteral("no line protocol formatter");
    return {};
}

} // namespace

Outcome checkInfluxSettings(const InfluxSettings &settings)
{
    return { influxSettingsError(settings) };
}

InfluxRefusal parseInfluxRefusal(QByteArrayView answer)
{
    InfluxRefusal refusal;
    // InfluxDB names each line it could not parse: unable to parse '<line>': <reason>
    // (the answer is JSON, so quotes inside a line come escaped).
    const QByteArray text = QByteArray(answer.data(), answer.size()).replace("\\\"", "\"").replace("\\\\", "\\");
    static const QByteArray Opening = "unable to parse '";
    qsizetype from = 0;
    while ((from = text.indexOf(Opening, from)) >= 0) {
        from += Opening.size();
        const qsizetype end = text.indexOf("': ", from);
        if (end < 0)
            break;
        refusal.lines.push_back(text.mid(from, end - from));
        from = end;
    }
    static const QRegularExpression Dropped(QStringLiteral("dropped=(\\d+)"));
    const QRegularExpressionMatch match = Dropped.match(QString::fromUtf8(text));
    if (match.hasMatch())
        refusal.dropped = match.captured(1).toLongLong();
    return refusal;
}

InfluxDestination::InfluxDestination(
    InfluxSettings settings, DestinationFiles files, QNetworkAccessManager &network, QObject *parent)
    : Destination(QStringLiteral("InfluxDB (%1)").arg(shownUrl(settings.writeUrl)), std::move(files), network, parent)
    , m_settings(std::move(settings))
{
    setDeadline(BatchDeadlineMs);
    m_batchTimer.setSingleShot(true);
    connect(&m_batchTimer, &QTimer::timeout, this, [this] {
        m_batchDue = true;
        pump();
    });
}

bool InfluxDestination::quiet() const
{
    return std::none_of(m_batches.begin(), m_batches.end(), [](const Batch &batch) { return batch.sending; });
}

void InfluxDestination::forgetTaken()
{
    m_batches.clear();
}

void InfluxDestination::pump()
{
    if (pausing())
        return;
    for (Batch &batch : m_batches) {
        if (!batch.sending && !batch.parts.empty())
            sendPart(batch); // the rest of a batch, or what failed, again
    }
    while (int(m_batches.size()) < BatchesOnTheirWay) {
        const qint64 waiting = untaken();
        if (waiting <= 0)
            return;
        if (waiting < BatchPoints && !m_batchDue) {
            if (!m_batchTimer.isActive())
                m_batchTimer.start(BatchWaitMs);
            return;
        }
        m_batchDue = false;
        m_batchTimer.stop();
        const std::vector<QueuedFrame> entries = take(BatchPoints);
        if (entries.empty())
            return;
        Batch &batch = m_batches.emplace_back();
        batch.firstId = entries.front().id;
        batch.entries = qint64(entries.size());
        QByteArray lines = m_settings.formatter(entries);
        const qint64 points = lines.count('\n');
        if (points < batch.entries)
            emit message(QStringLiteral("%1: %2 frames have no reception time InfluxDB can take; left out.")
                             .arg(name())
                             .arg(batch.entries - points));
        if (lines.isEmpty()) {
            finishBatches();
            continue;
        }
        batch.parts.push_back(std::move(lines));
        sendPart(batch);
    }
}

void InfluxDestination::sendPart(Batch &batch)
{
    QNetworkRequest request = PeerRequest::make(m_settings.writeUrl);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("text/plain; charset=utf-8"));
    if (!m_settings.token.isEmpty())
        request.setRawHeader("Authorization", "Token " + m_settings.token);
    QNetworkReply *reply = m_network.post(request, batch.parts.front());
    PeerRequest::setDeadline(reply, m_deadlineMs);
    batch.sending = true;
    // A batch stays where it is in the deque (only whole, finished batches leave it, from the front).
    Batch *const sent = &batch;
    connect(reply, &QNetworkReply::finished, this, [this, reply, sent] { onFinished(reply, *sent); });
}

void InfluxDestination::onFinished(QNetworkReply *reply, Batch &batch)
{
    reply->deleteLater();
    batch.sending = false;
    if (PeerRequest::expired(*reply))
        noteExpired();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status == 204) {
        m_refusedCredentials = false;
        m_accepted += batch.parts.front().count('\n');
        batch.parts.pop_front();
        succeeded();
    } else if (status == 400) {
        refused(*reply, batch);
        succeeded();
    } else if (status == 401 || status == 403) {
        if (!m_refusedCredentials)
            emit message(QStringLiteral("%1 refused the write (%2): check the token (INFLUX_TOKEN) and the "
                                        "rights on the database. The points stay in the outbox.")
                             .arg(name(), describe(*reply)));
        m_refusedCredentials = true;
        retryLater(describe(*reply));
    } else {
        retryLater(describe(*reply) + QLatin1Char(' ') + QString::fromUtf8(reply->readAll().left(300)).simplified());
    }
    finishBatches();
    emit countsChanged();
    pump();
}

void InfluxDestination::refused(QNetworkReply &reply, Batch &batch)
{
    const QByteArray answer = reply.readAll();
    const InfluxRefusal refusal = parseInfluxRefusal(answer);
    const QString said = describe(reply) + QLatin1Char(' ') + PeerText::quoted(QByteArrayView(answer));
    noteRefusal(said);
    QByteArray part = batch.parts.front();
    batch.parts.pop_front();

    // Lines it could not parse are named: to the rejects file, out of the part.
    for (const QByteArray &line : refusal.lines) {
        const qsizetype at = part.startsWith(line + '\n') ? 0 : part.indexOf('\n' + line + '\n');
        if (at < 0)
            continue;
        part.remove(at == 0 ? 0 : at + 1, line.size() + 1);
        writeReject(said, line);
        ++m_rejected;
    }
    if (!refusal.lines.empty())
        emit message(QStringLiteral("%1 could not parse %2 lines (%3); they are in %4.")
                         .arg(name())
                         .arg(refusal.lines.size())
                         .arg(describe(reply), rejectsPath()));
    const qint64 left = part.count('\n');
    const bool unnamed = refusal.dropped > 0 || (refusal.lines.empty() && refusal.dropped < 0);
    if (!unnamed || left == 0) {
        m_accepted += left;
        return;
    }
    // Refused points the answer does not name (a field of another type than before, or the whole part
    // for one such point): halves are sent until each refused point stands alone. Points of a part that
    // was written in part are written once more; InfluxDB keeps one point per series and time.
    if (left == 1) {
        writeReject(said, part.chopped(1));
        ++m_rejected;
        emit message(
            QStringLiteral("%1 refused a point (%2); it is in %3.").arg(name(), describe(reply), rejectsPath()));
        return;
    }
    qsizetype middle = part.size() / 2;
    middle = part.lastIndexOf('\n', middle);
    if (middle < 0)
        middle = part.indexOf('\n');
    batch.parts.push_front(part.mid(middle + 1));
    batch.parts.push_front(part.left(middle + 1));
}

void InfluxDestination::finishBatches()
{
    // Batches are done in their order, so a later one written first waits for the earlier.
    while (!m_batches.empty() && m_batches.front().parts.empty() && !m_batches.front().sending) {
        const Batch &batch = m_batches.front();
        for (qint64 id = batch.firstId; id < batch.firstId + batch.entries; ++id)
            done(id);
        m_batches.pop_front();
    }
    // What has gathered while batches were on their way goes as soon as a batch is full, or after a second.
    if (untaken() > 0 && !m_batchTimer.isActive())
        m_batchTimer.start(BatchWaitMs);
}
