/*
 * Paints a read-only DumpText, drawing only the lines from the vertical scroll value down to the
 * bottom of the viewport. The vertical scroll unit is one line. The horizontal range is in pixels,
 * sized from the longest line times the width of '0'. refresh must be called after the dump grows,
 * and it scans only the new lines. The selection is a range of whole lines between m_anchor and
 * m_cursor, both -1 while nothing is selected. Mouse presses and Select All set it, and painting
 * and Copy read it.
 */
#include "ui/dumpview.h"

#include "core/dumptext.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <climits>

DumpView::DumpView(const DumpText &dump, QWidget *parent)
    : QAbstractScrollArea(parent)
    , m_dump(dump)
{
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    viewport()->setCursor(Qt::IBeamCursor);
    refresh();
}

int DumpView::lineHeight() const
{
    // Kept at 1 or more because updateScrollRanges and lineAt divide by it.
    return std::max(1, fontMetrics().lineSpacing());
}

void DumpView::refresh()
{
    const qsizetype count = m_dump.lineCount();
    // Only lines from the old count on are measured, so earlier lines are assumed not to change
    // length.
    for (qsizetype i = m_lineCount; i < count; ++i)
        m_longestLine = std::max(m_longestLine, m_dump.lineLength(i));
    const bool grew = count != m_lineCount;
    if (!grew)
        return;
    // A view scrolled to its end follows the new lines; one scrolled up stays where the user left it.
    QScrollBar *bar = verticalScrollBar();
    // Read before updateScrollRanges moves the maximum. With 100 lines and 20 visible the maximum
    // is 80; a view at 80 jumps to 100 once there are 120 lines.
    const bool atEnd = bar->value() == bar->maximum();
    m_lineCount = count;
    updateScrollRanges();
    if (atEnd)
        bar->setValue(bar->maximum());
    viewport()->update();
}

void DumpView::updateScrollRanges()
{
    const int visibleLines = std::max(1, viewport()->height() / lineHeight());
    const qsizetype maxFirst = std::max<qsizetype>(0, m_lineCount - visibleLines);
    verticalScrollBar()->setRange(0, static_cast<int>(std::min<qsizetype>(maxFirst, INT_MAX)));
    verticalScrollBar()->setPageStep(visibleLines);
    verticalScrollBar()->setSingleStep(1);

    const int charWidth = fontMetrics().horizontalAdvance(QLatin1Char('0'));
    // The width assumes every character is as wide as '0', which holds for the fixed-pitch font.
    const qsizetype textWidth = m_longestLine * charWidth + 2 * charWidth;
    horizontalScrollBar()->setRange(
        0, static_cast<int>(std::clamp<qsizetype>(textWidth - viewport()->width(), 0, INT_MAX)));
    horizontalScrollBar()->setPageStep(viewport()->width());
    horizontalScrollBar()->setSingleStep(charWidth);
}

qsizetype DumpView::firstVisibleLine() const
{
    return verticalScrollBar()->value();
}

qsizetype DumpView::lineAt(int y) const
{
    // A point below the text maps to the last line. A point above the viewport during a drag maps
    // to lines before the first visible one, but never below 0.
    return std::clamp<qsizetype>(firstVisibleLine() + y / lineHeight(), 0, std::max<qsizetype>(0, m_lineCount - 1));
}

std::pair<qsizetype, qsizetype> DumpView::selection() const
{
    if (m_anchor < 0 || m_cursor < 0)
        return { -1, -1 };
    // Ordered, so a drag upward selects the same lines as a drag downward.
    return { std::min(m_anchor, m_cursor), std::max(m_anchor, m_cursor) };
}

QString DumpView::selectedText() const
{
    const auto [first, last] = selection();
    if (first < 0)
        return {};
    QStringList lines;
    lines.reserve(last - first + 1);
    for (qsizetype i = first; i <= last; ++i)
        lines.append(m_dump.line(i));
    return lines.join(QLatin1Char('\n'));
}

void DumpView::paintEvent(QPaintEvent *)
{
    QPainter painter(viewport());
    const int height = lineHeight();
    const int ascent = fontMetrics().ascent();
    const int x = 2 - horizontalScrollBar()->value();
    const auto [selFirst, selLast] = selection();
    const qsizetype first = firstVisibleLine();
    // One extra line covers the part-visible line at the bottom; the count caps the end.
    const qsizetype last = std::min(m_lineCount, first + viewport()->height() / height + 1);
    for (qsizetype i = first; i < last; ++i) {
        const int top = static_cast<int>(i - first) * height;
        // The selFirst check is needed because with no selection the pair is -1, -1.
        const bool selected = i >= selFirst && i <= selLast && selFirst >= 0;
        if (selected)
            painter.fillRect(0, top, viewport()->width(), height, palette().color(QPalette::Highlight));
        painter.setPen(palette().color(selected ? QPalette::HighlightedText : QPalette::Text));
        painter.drawText(x, top + ascent, m_dump.line(i));
    }
}

void DumpView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollRanges();
}

void DumpView::changeEvent(QEvent *event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        updateScrollRanges();
}

void DumpView::mousePressEvent(QMouseEvent *event)
{
    if (m_lineCount == 0 || event->button() != Qt::LeftButton)
        return;
    const qsizetype line = lineAt(event->position().toPoint().y());
    // Shift extends from the existing anchor; with no anchor yet it acts as a plain click.
    if (!(event->modifiers() & Qt::ShiftModifier) || m_anchor < 0)
        m_anchor = line;
    m_cursor = line;
    viewport()->update();
}

void DumpView::mouseMoveEvent(QMouseEvent *event)
{
    // Dragging works only after a press has set the anchor and while the left button stays down.
    if (m_anchor < 0 || !(event->buttons() & Qt::LeftButton))
        return;
    m_cursor = lineAt(event->position().toPoint().y());
    viewport()->update();
}

void DumpView::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::SelectAll) && m_lineCount > 0) {
        m_anchor = 0;
        m_cursor = m_lineCount - 1;
        viewport()->update();
        return;
    }
    if (event->matches(QKeySequence::Copy)) {
        // Copy with nothing selected is still taken and leaves the clipboard as it was.
        if (selection().first >= 0)
            QApplication::clipboard()->setText(selectedText());
        return;
    }
    switch (event->key()) {
    case Qt::Key_Home:
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMinimum);
        // Ctrl+Home keeps the horizontal offset; plain Home also scrolls back to the left edge.
        if (!(event->modifiers() & Qt::ControlModifier))
            horizontalScrollBar()->triggerAction(QAbstractSlider::SliderToMinimum);
        return;
    case Qt::Key_End:
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMaximum);
        return;
    default:
        // Arrows, Page Up and Page Down go to the scroll area's own handling.
        QAbstractScrollArea::keyPressEvent(event);
    }
}
