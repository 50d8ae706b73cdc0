#pragma once
// The connection lamp of the main window's top strip: a small rectangle filled with one colour.

#include "app/session.h"

#include <QColor>
#include <QWidget>

/** A solid-filled rectangle with a thin dark outline; the live client sets its colour. */
class LampWidget final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LampWidget)

public:
    explicit LampWidget(QWidget *parent = nullptr);

    QColor color() const { return m_color; }
    void setColor(const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_color { 192, 192, 192 };
};

/** The lamp's colour for a connection state: grey closed, green connected, red error, yellow between. */
QColor connectionLampColor(LiveState state);
