#pragma once
// Ctrl-C and SIGTERM as a Qt signal, so a command-line tool can stop its event loop cleanly.

#include <QObject>

class QSocketNotifier;

/**
 * While one of these exists, SIGINT and SIGTERM do not kill the process; the signal handler writes
 * the signal number to a socket pair (the only async-signal-safe way out) and received() is emitted
 * from the event loop. The previous handlers are restored on destruction. Only one may exist at a time.
 */
class QuitSignals final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(QuitSignals)

public:
    explicit QuitSignals(QObject *parent = nullptr);
    ~QuitSignals() override;

    /** False when the socket pair or the handlers could not be set up (the signals then act as usual). */
    bool isActive() const { return m_active; }

signals:
    void received(int signalNumber);

private:
    void onReadable();

    QSocketNotifier *m_notifier = nullptr;
    bool m_active = false;
};
