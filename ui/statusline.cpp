/*
 * Shows a read-only message that may be wider than its line, while text() keeps the whole of it.
 * setMessage stores the path that the message names, and any later text that no longer contains
 * that path drops it. textRect gives the pixel room that textFits, shownText and widthFor measure
 * against. paintEvent leaves drawing to QLineEdit when the text fits; otherwise it paints
 * shownText itself, and updateToolTip then makes the whole text the tooltip.
 */
#include "ui/statusline.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>

#include <algorithm>

namespace {

// QLineEdit keeps this many pixels free on either side of its text, inside the contents rectangle.
constexpr int InnerMargin = 2;

} // namespace

StatusLine::StatusLine(QWidget *parent)
    : QLineEdit(parent)
{
    connect(this, &QLineEdit::textChanged, this, &StatusLine::forgetPathOfOtherText);
    connect(this, &QLineEdit::textChanged, this, &StatusLine::updateToolTip);
}

void StatusLine::setMessage(const QString &text, const QString &path)
{
    // The path is stored before setText, so the textChanged check runs against the new path and
    // keeps it.
    m_path = path;
    setText(text);
    // setText with unchanged text does not repaint, yet a new path can change the elided form.
    update();
}

void StatusLine::forgetPathOfOtherText()
{
    if (!m_path.isEmpty() && !text().contains(m_path))
        m_path.clear();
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
    // The frame and margins take width() minus the text room: a 300 px line with 290 px of room
    // needs 410 px for 400 px of text.
    return fontMetrics().horizontalAdvance(text) + width() - textRect().width();
}

bool StatusLine::textFits() const
{
    return fontMetrics().horizontalAdvance(text()) <= textRect().width();
}

QString StatusLine::shownText() const
{
    const QString whole = text();
    const int room = textRect().width();
    const QFontMetrics metrics = fontMetrics();
    if (metrics.horizontalAdvance(whole) <= room)
        return whole;
    // A path that is not found in the text is treated like no path, and the message is elided in
    // its middle.
    const qsizetype at = m_path.isEmpty() ? -1 : whole.indexOf(m_path);
    if (at < 0)
        return metrics.elidedText(whole, Qt::ElideMiddle, room);

    const QString before = whole.left(at);
    const QString after = whole.mid(at + m_path.size());
    // With no separator, slash is -1, so folder is empty and name is the whole path;
    // "/home/a/out.lp" gives folder "/home/a/" and name "out.lp".
    const qsizetype slash = std::max(m_path.lastIndexOf(u'/'), m_path.lastIndexOf(u'\\'));
    const QString folder = m_path.left(slash + 1);
    const QString name = m_path.mid(slash + 1);
    const QString ellipsis(QChar(0x2026));

    // The folder loses its middle: "written to /home/…/exports/out.lp (3 left out)".
    const int folderRoom = room - metrics.horizontalAdvance(before + name + after);
    // The folder is shortened only if at least the ellipsis and its trailing separator fit;
    // elidedText may still return nothing.
    if (!folder.isEmpty() && folderRoom >= metrics.horizontalAdvance(ellipsis + folder.right(1))) {
        const QString shortFolder = metrics.elidedText(folder, Qt::ElideMiddle, folderRoom);
        if (!shortFolder.isEmpty())
            return before + shortFolder + name + after;
    }
    // No room for any of the folder: the words after the file name are cut at their end.
    const QString kept = before + (folder.isEmpty() ? QString() : ellipsis + folder.right(1)) + name;
    if (metrics.horizontalAdvance(kept) <= room)
        return kept + metrics.elidedText(after, Qt::ElideRight, room - metrics.horizontalAdvance(kept));
    // Narrower still: the end of the file name is what stays.
    return metrics.elidedText(kept, Qt::ElideLeft, room);
}

// An empty tooltip means no tooltip when the whole text is visible.
void StatusLine::updateToolTip()
{
    setToolTip(textFits() ? QString() : text());
}

void StatusLine::resizeEvent(QResizeEvent *event)
{
    QLineEdit::resizeEvent(event);
    // A resize changes the room for text, so whether the text fits must be checked again.
    updateToolTip();
}

void StatusLine::paintEvent(QPaintEvent *event)
{
    if (textFits()) {
        QLineEdit::paintEvent(event);
        return;
    }
    QPainter painter(this);
    // Own drawing fills the whole widget with the base colour, so nothing of a frame is drawn.
    painter.fillRect(rect(), palette().color(QPalette::Base));
    painter.setPen(palette().color(QPalette::Text));
    const Qt::Alignment vertical = alignment() & Qt::AlignVertical_Mask;
    // The line's vertical alignment is used when it has one, else the text is centred vertically.
    painter.drawText(textRect(), Qt::AlignLeft | (vertical ? vertical : Qt::AlignVCenter), shownText());
}
