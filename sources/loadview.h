#pragma once
// What the frame sources ask of the window when a file is done (and while it loads).

#include <QString>

/**
 * The main window implements this; the command-line tool and the tests use their own.
 * The defaults do nothing, so a headless caller overrides only what it needs.
 */
class LoadView
{
public:
    virtual ~LoadView() = default;

    /** The record counter text (Text2). */
    virtual void setRecordCounterText(const QString &text) { Q_UNUSED(text); }
    /** The navigation bar's position (HScroll1 value). */
    virtual int navigatorValue() const { return 1; }
    /** The navigation bar's maximum. */
    virtual int navigatorMaximum() const { return 1; }
    virtual void setNavigatorMaximum(int maximum) { Q_UNUSED(maximum); }
    /** Makes the channel's option button the chosen one and runs selectChannel for it. */
    virtual void selectChannelAfterLoad(int channel) { Q_UNUSED(channel); }
    /** Writes the counter and shows the record at the bar's position. */
    virtual void navigatorChanged() {}
    /** Lets pending window and socket events run. */
    virtual void processPendingEvents() {}
    /** Busy (hourglass) pointer on or off. */
    virtual void setBusy(bool busy) { Q_UNUSED(busy); }
    /** Progress of a long load: bytes (or lines) done of total. Called a few times per second at most. */
    virtual void loadProgress(qint64 done, qint64 total) { Q_UNUSED(done); Q_UNUSED(total); }
    /**
     * Asked after each loadProgress and processPendingEvents: false makes the reader stop where it is
     * (the program is ending); the records decoded so far stay.
     */
    virtual bool continueLoad() const { return true; }
};
