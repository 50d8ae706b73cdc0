#pragma once
// Keeping a flooding peer off the disk: frames far too long for any real frame are dropped, counted
// and reported now and then, never once each.

#include <QObject>
#include <QString>

class QTimer;

/**
 * Counts the frames dropped for their size and reports them at most once per interval: the first
 * drop after a quiet interval is reported at once, later ones together when the interval is over.
 */
class OversizeReporter final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OversizeReporter)

public:
    /** Content bytes (after the command byte, escapes undone) beyond which a frame is dropped. */
    static constexpr qsizetype MaxContentLength = 4096;
    /** How often the drops are reported at most (once a minute). */
    static constexpr int DefaultIntervalMs = 60 * 1000;

    explicit OversizeReporter(QObject *parent = nullptr);

    /** A frame was dropped for its size. */
    void dropped();

    /** Frames dropped since the start. */
    qint64 total() const { return m_total; }

    void setInterval(int ms);

    /** "n oversized frames dropped" (and "1 oversized frame dropped"). */
    static QString text(qint64 count);

signals:
    /** count frames were dropped since the last report. */
    void report(qint64 count);

private:
    void onInterval();

    QTimer *m_timer;
    qint64 m_total = 0;
    qint64 m_unreported = 0;
};
