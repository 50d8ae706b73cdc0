#pragma once
// The status line Text4: a borderless read-only line that shows a message too long for it elided in the middle.

#include <QLineEdit>

/**
 * A read-only QLineEdit whose text() is always the whole message. When the message is wider than the
 * line, it is drawn with "…" in its middle and the whole message becomes the tooltip.
 */
class StatusLine final : public QLineEdit
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StatusLine)

public:
    explicit StatusLine(QWidget *parent = nullptr);

    /** True when the whole text fits the line; otherwise it is shown elided. */
    bool textFits() const;
    /** The text as drawn: the whole text, or its elided form. */
    QString shownText() const;
    /** Width in pixels the line needs to show text whole (text, inner margins and frame). */
    int widthFor(const QString &text) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    /** Room for text inside the line. */
    QRect textRect() const;
    void updateToolTip();
};
