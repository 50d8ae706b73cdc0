#pragma once
// The Dump tab's text: a read-only view that paints only the visible lines of the dump.

#include <QAbstractScrollArea>

class DumpText;

/**
 * Shows a DumpText in a fixed-pitch font. The dump only ever grows; refresh() takes in the lines
 * appended since the last call (constant work per new line, nothing is copied), so the view stays
 * fast with millions of lines. Lines can be selected with the mouse (Shift extends) or Ctrl+A and
 * copied with Ctrl+C.
 */
class DumpView final : public QAbstractScrollArea
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DumpView)

public:
    explicit DumpView(const DumpText &dump, QWidget *parent = nullptr);

    /**
     * Takes in new lines of the dump: scroll ranges grow, visible lines repaint. A view scrolled to its
     * last line moves on to the new last line; one scrolled up stays.
     */
    void refresh();

    /** Lines known to the view (the dump's line count at the last refresh). */
    qsizetype lineCount() const { return m_lineCount; }
    /** Index of the first line in view. */
    qsizetype firstVisibleLine() const;
    /** The selected lines, first and last (both -1 when nothing is selected). */
    std::pair<qsizetype, qsizetype> selection() const;
    /** The selected lines joined by LF, as Ctrl+C copies them. */
    QString selectedText() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void updateScrollRanges();
    qsizetype lineAt(int y) const;
    int lineHeight() const;

    const DumpText &m_dump;
    qsizetype m_lineCount = 0;
    qsizetype m_longestLine = 0; // characters
    qsizetype m_anchor = -1; // selection: anchor and moving end
    qsizetype m_cursor = -1;
};
