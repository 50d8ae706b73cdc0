#include "ui/lampwidget.h"

#include <QPainter>

LampWidget::LampWidget(QWidget *parent)
    : QWidget(parent)
{ }

void LampWidget::setColor(const QColor &color)
{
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
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

QColor connectionLampColor(LiveClient::State state)
{
    switch (state) {
    case LiveClient::Closed:
        return { 0xC0, 0xC0, 0xC0 };
    case LiveClient::Connected:
        return { 0x00, 0xFF, 0x00 };
    case LiveClient::Error:
        return { 0xFF, 0x00, 0x00 };
    case LiveClient::Open:
    case LiveClient::Listening:
    case LiveClient::ConnectionPending:
    case LiveClient::ResolvingHost:
    case LiveClient::HostResolved:
    case LiveClient::Connecting:
    case LiveClient::PeerClosing:
        return { 0xFF, 0xFF, 0x00 };
    }
    return { 0xC0, 0xC0, 0xC0 };
}
