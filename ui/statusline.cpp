#include "ui/statusline.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>

namespace {

// QLineEdit keeps this many pixels free on either side of its text, inside the contents rectangle.
constexpr int InnerMargin = 2;

} // namespace

StatusLine::StatusLine(QWidget *parent)
    : QLineEdit(parent)
{
    connect(this, &QLineEdit::textChanged, this, &StatusLine::updateToolTip);
}

QRect StatusLine::textRect() const
{
    QStyleOptionFrame option;
    initStyleOption(&option);
    QRect r = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
    r = r.marginsRemoved(textMargins());
    return r.adjusted(InnerMargin, 0, -InnerMargin, 0);
}

int StatusLine::widthFor(const QString &text) const
{
    return fontMetrics().horizontalAdvance(text) + width() - textRect().width();
}

bool StatusLine::textFits() const
{
    return fontMetrics().horizontalAdvance(text()) <= textRect().width();
}

QString StatusLine::shownText() const
{
    return textFits() ? text() : fontMetrics().elidedText(text(), Qt::ElideMiddle, textRect().width());
}

void StatusLine::updateToolTip()
{
    setToolTip(textFits() ? QString() : text());
}

void StatusLine::resizeEvent(QResizeEvent *event)
{
    QLineEdit::resizeEvent(event);
    updateToolTip();
}

void StatusLine::paintEvent(QPaintEvent *event)
{
    if (textFits()) {
        QLineEdit::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Base));
    painter.setPen(palette().color(QPalette::Text));
    const Qt::Alignment vertical = alignment() & Qt::AlignVertical_Mask;
    painter.drawText(textRect(), Qt::AlignLeft | (vertical ? vertical : Qt::AlignVCenter), shownText());
}
