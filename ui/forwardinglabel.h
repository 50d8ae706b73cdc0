#pragma once
// "Shared n, waiting m": how live frames leave the station, shown beside the connection state.

#include <QLabel>
#include <QTimer>

class Session;

/**
 * A grey label following the forwarding counts (Session::forwardingText), at most four times a second
 * however fast frames come; hidden while nothing is forwarded.
 */
class ForwardingLabel final : public QLabel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ForwardingLabel)

public:
    ForwardingLabel(const Session &session, QWidget *parent);

    /**
     * Takes the right part of the connection state's label, which keeps the rest (its texts are short),
     * and shows the counts there.
     */
    void placeBeside(QLabel *stateLabel);

    /** Shows the counts now (and hides the label while nothing is forwarded). */
    void refresh();

private:
    const Session &m_session;
    QTimer m_throttle;
};
