/*
 * Shows the session's forwarding counts in this label, and a second label, m_health, with the
 * forwarding problems and each peer's trouble. placeBeside splits the state label's geometry. The
 * state label keeps StateWidth, the counts take the rest, and the health text runs from after the
 * counts to rightEdge. Session change signals are gathered by a 250 ms single-shot timer into one
 * refresh. Until placeBeside runs both rooms are null, and refresh keeps both labels hidden.
 */
#include "ui/forwardinglabel.h"

#include "app/session.h"

#include <QFileInfo>
#include <QTimeZone>

namespace {

/** The width the connection state keeps: "Reconnecting in 30 s" and "[HOST:PORT]" of a short name. */
constexpr int StateWidth = 150;
// Pixels between the state, the counts and the health text.
constexpr int Gap = 8;
/** A dark red that tells trouble without looking like a red alarm's level colour. */
const QColor TroubleText(150, 40, 0);

QString clockText(qint64 ms, const QDateTime &now)
{
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc());
    // The time alone when it falls on today's UTC date, else with the date.
    return time.toString(
        time.date() == now.toUTC().date() ? QStringLiteral("HH:mm:ss") : QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

void addPeerTexts(QStringList &texts, const std::optional<DestinationHealth> &peer, const QDateTime &now)
{
    if (!peer)
        return;
    // Zero means the peer is answering and adds no text; otherwise it reads like "<name>: no
    // answer since 12:00:05, next try 12:00:35 (reason)".
    if (peer->silentSinceMs > 0) {
        QString text = QStringLiteral("%1: no answer since %2").arg(peer->name, clockText(peer->silentSinceMs, now));
        if (peer->nextTryMs > 0)
            text += QStringLiteral(", next try %1").arg(clockText(peer->nextTryMs, now));
        if (!peer->lastFailure.isEmpty())
            text += QStringLiteral(" (%1)").arg(peer->lastFailure);
        texts << text;
    }
    if (peer->refused > 0) {
        QString text = QStringLiteral("%1 refused %2 %3")
                           .arg(peer->name)
                           .arg(peer->refused)
                           .arg(peer->refused == 1 ? QStringLiteral("frame") : QStringLiteral("frames"));
        if (!peer->lastRefusal.isEmpty())
            text += QStringLiteral(" (%1)").arg(peer->lastRefusal);
        // Only the file name of the rejects file is shown, to keep the text short.
        if (!peer->rejectsPath.isEmpty())
            text += QStringLiteral(", see %1").arg(QFileInfo(peer->rejectsPath).fileName());
        texts << text;
    }
}

} // namespace

QString forwardingHealthText(const QStringList &problems, const ForwardingHealth &health, const QDateTime &now)
{
    // Problems come first, then the sids peer, then the influx peer, all joined by "; ".
    QStringList texts = problems;
    addPeerTexts(texts, health.sids, now);
    addPeerTexts(texts, health.influx, now);
    return texts.join(QStringLiteral("; "));
}

ForwardingLabel::ForwardingLabel(const Session &session, QWidget *parent)
    : QLabel(parent)
    , m_session(session)
    , m_health(new QLabel(parent))
{
    setObjectName(QStringLiteral("ShareLabel"));
    m_health->setObjectName(QStringLiteral("ShareHealth"));
    m_health->hide();
    m_throttle.setSingleShot(true);
    m_throttle.setInterval(250);
    connect(&m_throttle, &QTimer::timeout, this, &ForwardingLabel::refresh);
    // The timer is started only when idle and never restarted, so a burst of signals gives one
    // refresh at most 250 ms after the first.
    const auto later = [this] {
        if (!m_throttle.isActive())
            m_throttle.start();
    };
    connect(&session, &Session::forwardingCountsChanged, this, later);
    connect(&session, &Session::forwardingHealthChanged, this, later);
    refresh();
}

void ForwardingLabel::placeBeside(QLabel *stateLabel, int rightEdge)
{
    QRect whole = stateLabel->geometry();
    setPalette(stateLabel->palette());
    setFont(stateLabel->font());
    // A state geometry starting at x 10 leaves the state label 150 px wide, with the counts from x
    // 168 to the old right edge.
    m_countsRoom = whole.adjusted(StateWidth + Gap, 0, 0, 0);
    setGeometry(m_countsRoom);
    whole.setWidth(StateWidth);
    stateLabel->setGeometry(whole);

    QPalette trouble = stateLabel->palette();
    trouble.setColor(QPalette::WindowText, TroubleText);
    m_health->setPalette(trouble);
    m_health->setFont(stateLabel->font());
    // The right edge is kept at least at the left edge, so a small rightEdge gives an empty room,
    // not an inverted one.
    m_healthRoom = QRect(QPoint(m_countsRoom.right() + 1 + Gap, m_countsRoom.top()),
        QPoint(std::max(rightEdge, m_countsRoom.right() + 1 + Gap), m_countsRoom.bottom()));
    refresh();
}

void ForwardingLabel::refresh()
{
    const QString text = m_session.forwardingText();
    setText(text);
    // Hidden while forwarding has no text or the label has not been placed yet.
    const bool countsShown = !text.isEmpty() && !m_countsRoom.isNull();
    setVisible(countsShown);

    const QString health = forwardingHealthText(
        m_session.forwardingProblems(), m_session.forwardingHealth(), QDateTime::currentDateTimeUtc());
    if (health.isEmpty() || m_healthRoom.isNull()) {
        m_health->hide();
        m_health->setToolTip({});
        return;
    }
    // Without counts (forwarding is off) the mark takes their room too.
    const QRect room = countsShown ? m_healthRoom : QRect(m_countsRoom.topLeft(), m_healthRoom.bottomRight());
    m_health->setGeometry(room);
    const QString whole = QStringLiteral("⚠ ") + health;
    // Cut with an ellipsis to the room's width; the tooltip keeps the whole text.
    m_health->setText(m_health->fontMetrics().elidedText(whole, Qt::ElideRight, room.width()));
    m_health->setToolTip(whole);
    m_health->show();
}
