#pragma once
// The status line Text4: a borderless read-only line that shows a message too long for it elided, its file name kept.

#include <QLineEdit>

/**
 * A read-only QLineEdit whose text() is always the whole message. When the message is wider than the
 * line, it is drawn elided and the whole message becomes the tooltip. A message given with the path
 * it names (setMessage) loses the middle of that path's folder first, then the words after the path,
 * so the file name stays in sight; any other message is elided in its middle.
 */
class StatusLine final : public QLineEdit
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StatusLine)

public:
    explicit StatusLine(QWidget *parent = nullptr);

    /** Shows text, which names path (a file or folder, as written in text); path may be empty. */
    void setMessage(const QString &text, const QString &path = QString());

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
    void forgetPathOfOtherText();

    QString m_path; // the path named in the text, when setMessage gave one
};
