#pragma once
// "Shared n, waiting m": how live frames leave the station, shown beside the connection state, with a
// mark beside it that says what keeps frames from a peer (no answer, refusals, a setting that is wrong).

#include "core/forwardinghealth.h"

#include <QDateTime>
#include <QLabel>
#include <QStringList>
#include <QTimer>

class Session;

/**
 * The health mark's text: the settings' problems that keep forwarding off in whole or part, then for each
 * peer since when it has not answered, when the next try is and why ("SatNOGS DB: no answer since
 * 18:02:11, next try 18:03:15 (Connection refused)"), and the frames it refused ("SatNOGS DB refused 31
 * frames (HTTP 400 …), see rejects-sids.txt"). Times are UTC, with the date when it is not now's. Empty
 * when all is well.
 */
QString forwardingHealthText(const QStringList &problems, const ForwardingHealth &health, const QDateTime &now);

/**
 * A grey label following the forwarding counts (Session::forwardingText), at most four times a second
 * however fast frames come; hidden while nothing is forwarded. Its health mark ("ShareHealth") stands
 * to its right for as long as there is something to say (a wrong setting: until the settings are read
 * again), elided to its room, the whole text in its tooltip.
 */
class ForwardingLabel final : public QLabel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ForwardingLabel)

public:
    ForwardingLabel(const Session &session, QWidget *parent);

    /**
     * Takes the right part of the connection state's label, which keeps the rest (its texts are short),
     * and shows the counts there; the health mark takes what is left up to rightEdge.
     */
    void placeBeside(QLabel *stateLabel, int rightEdge);

    /** Shows the counts and the health now (and hides what has nothing to show). */
    void refresh();

private:
    const Session &m_session;
    QLabel *m_health;
    QTimer m_throttle;
    QRect m_healthRoom; ///< where the mark goes while the counts are shown; left of it when they are not
    QRect m_countsRoom;
};
