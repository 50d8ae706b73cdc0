#pragma once
// Handling the modal widget a command is about to show (a file dialog, a message box), which blocks
// the test in its own event loop until the handler ends it.

#include <QApplication>
#include <QObject>
#include <QTimer>
#include <QWidget>

#include <functional>

/** Runs handler on the next modal widget once it is shown. */
inline void whenModal(std::function<void(QWidget *)> handler)
{
    auto *poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, handler] {
        // The modal widget by the application's word, or else any shown modal window: after an earlier
        // test closed its window with Ctrl+Q the offscreen platform may not report the new one as active.
        QWidget *modal = QApplication::activeModalWidget();
        for (QWidget *top : QApplication::topLevelWidgets())
            if (!modal && top->isVisible() && top->isModal())
                modal = top;
        if (modal) {
            poll->stop();
            poll->deleteLater();
            handler(modal);
        }
    });
    poll->start();
}
