#pragma once
// A LoadReport that writes down what a reader reports, in order, for the reader tests.

#include "core/loadreport.h"

#include <QList>
#include <QPair>
#include <QStringList>

#include <functional>

class RecordingReport final : public LoadReport
{
public:
    /** Every report but progress as one text: "busy:1", "left:200", "done:kiss", "done:satnogs". */
    QStringList calls;
    /** progress reports, kept apart because their number depends on sizes. */
    QList<QPair<qint64, qint64>> progressCalls;
    /** Runs at each linesLeft report, where the window lets a live frame or a user command in. */
    std::function<void()> onEvents;
    /** continueLoad() answers true this many times, then false; -1: always true. */
    mutable int loadsToContinue = -1;

    bool continueLoad() const override
    {
        if (loadsToContinue < 0)
            return true;
        return loadsToContinue-- > 0;
    }

    void progress(qint64 done, qint64 total) override { progressCalls.append({ done, total }); }
    void linesLeft(qint64 left) override
    {
        calls << QStringLiteral("left:%1").arg(left);
        if (onEvents)
            onEvents();
    }
    void busyChanged(bool busy) override { calls << QStringLiteral("busy:%1").arg(busy ? 1 : 0); }
    void fileDone(RecordingKind kind) override
    {
        calls << (kind == RecordingKind::Kiss ? QStringLiteral("done:kiss") : QStringLiteral("done:satnogs"));
    }
};
