#include "ui/forwardinglabel.h"

#include "app/session.h"

namespace {

/** The width the connection state keeps: "Reconnecting in 30 s" and "[HOST:PORT]" of a short name. */
constexpr int StateWidth = 150;
constexpr int Gap = 8;

} // namespace

ForwardingLabel::ForwardingLabel(const Session &session, QWidget *parent)
    : QLabel(parent)
    , m_session(session)
{
    setObjectName(QStringLiteral("ShareLabel"));
    m_throttle.setSingleShot(true);
    m_throttle.setInterval(250);
    connect(&m_throttle, &QTimer::timeout, this, &ForwardingLabel::refresh);
    connect(&session, &Session::forwardingCountsChanged, this, [this] {
        if (!m_throttle.isActive())
            m_throttle.start();
    });
    refresh();
}

void ForwardingLabel::placeBeside(QLabel *stateLabel)
{
    QRect whole = stateLabel->geometry();
    setPalette(stateLabel->palette());
    setFont(stateLabel->font());
    setGeometry(whole.adjusted(StateWidth + Gap, 0, 0, 0));
    whole.setWidth(StateWidth);
    stateLabel->setGeometry(whole);
}

void ForwardingLabel::refresh()
{
    const QString text = m_session.forwardingText();
    setText(text);
    setVisible(!text.isEmpty());
}
