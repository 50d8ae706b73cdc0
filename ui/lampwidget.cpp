/*
 * Paints the connection lamp as one filled rectangle and maps each live connection state to its
 * colour.
 */
#include "ui/lampwidget.h"

#include <QPainter>

LampWidget::LampWidget(QWidget *parent)
    : QWidget(parent)
{ }

void LampWidget::setColor(const QColor &color)
{
    // An equal colour returns early, so setting the same colour on every refresh causes no
    // repaint.
    if (color == m_color)
        return;
    m_color = color;
    update();
}

void LampWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), m_color);
    painter.setPen(QColor(0, 0, 0));
    // Shrunk by one pixel, because a one-pixel pen's rectangle covers one pixel more than the
    // width and height.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

QColor connectionLampColor(LiveState state)
{
    switch (state) {
    case LiveState::Closed:
        return { 0xC0, 0xC0, 0xC0 };
    case LiveState::Connected:
        return { 0x00, 0xFF, 0x00 };
    case LiveState::Error:
        return { 0xFF, 0x00, 0x00 };
    case LiveState::Open:
    case LiveState::Listening:
    case LiveState::ConnectionPending:
    case LiveState::ResolvingHost:
    case LiveState::HostResolved:
    case LiveState::Connecting:
    case LiveState::PeerClosing:
        return { 0xFF, 0xFF, 0x00 };
    }
    // Reached only for a value outside the listed states.
    return { 0xC0, 0xC0, 0xC0 };
}
