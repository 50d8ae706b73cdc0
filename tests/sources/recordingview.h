#pragma once
// A LoadView that writes down what a reader asks of the window, in order, for the reader tests.

#include "sources/loadview.h"

#include <QList>
#include <QPair>
#include <QStringList>

#include <functional>

class RecordingView final : public LoadView
{
public:
    /** Every call as one text: "counter:#4 / 3", "max:3", "select:15", "navigatorChanged", "busy:1", "events". */
    QStringList calls;
    /** loadProgress calls, kept apart because their number depends on sizes. */
    QList<QPair<qint64, qint64>> progress;
    int value = 1;
    int maximum = 1;
    /** Runs inside processPendingEvents, as a live frame or a user command would. */
    std::function<void()> onEvents;

    void setRecordCounterText(const QString &text) override { calls << QStringLiteral("counter:") + text; }
    int navigatorValue() const override { return value; }
    int navigatorMaximum() const override { return maximum; }
    void setNavigatorMaximum(int max) override
    {
        maximum = max;
        calls << QStringLiteral("max:%1").arg(max);
    }
    void selectChannelAfterLoad(int channel) override { calls << QStringLiteral("select:%1").arg(channel); }
    void navigatorChanged() override { calls << QStringLiteral("navigatorChanged"); }
    void processPendingEvents() override
    {
        calls << QStringLiteral("events");
        if (onEvents)
            onEvents();
    }
    void setBusy(bool busy) override { calls << QStringLiteral("busy:%1").arg(busy ? 1 : 0); }
    void loadProgress(qint64 done, qint64 total) override { progress.append({done, total}); }
};
