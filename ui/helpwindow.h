#pragma once
// The help window F1 opens: how to use the chart, the passes and the menus, as the README tells it.

#include <QWidget>

class QTextBrowser;

/** A non-modal window ("HelpWindow") with the text browser "helpText". */
class HelpWindow final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HelpWindow)

public:
    explicit HelpWindow(QWidget *parent = nullptr);
    ~HelpWindow() override;

    /** The help as HTML. */
    static QString helpHtml();

private:
    QTextBrowser *m_text = nullptr;
};
