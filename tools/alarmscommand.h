#pragma once
// korvex7-decode's limits and alarms: --limits, --alarms, --fail-on, and the alarm lines of --live.

#include "app/alarmcommand.h"
#include "core/limits.h"

#include <QString>

#include <optional>

class Session;
class RecordStore;

/**
 * Reads the limits file into the session, each message about it on standard error. False when the
 * file could not be used at all (missing, not a regular file, too large, unreadable).
 */
bool loadToolLimits(Session &session, const QString &path);

/**
 * After the inputs are read: writes the alarm events to alarmsPath ("-": standard output) when given,
 * and applies --fail-on. Returns status, 1 when the alarm file could not be written, else 3 when a
 * channel reached failOn (and status was 0).
 */
int finishToolAlarms(
    Session &session, const std::optional<QString> &alarmsPath, std::optional<Level> failOn, int status);

/**
 * The alarms of live reception without a window: each frame is judged as it arrives (the store is
 * emptied after each), every change of level handed to the alarm command (app/alarmcommand.h) and
 * printed on standard error when it is to red (every change when verbose); the first time the command
 * cannot be started is said on standard error.
 */
class LiveAlarms final
{
public:
    LiveAlarms(Limits limits, QString command, bool verbose = false);

    /** Judges record (the newest of store). */
    void frameDecoded(const RecordStore &store, int record);

private:
    AlarmEvaluator m_evaluator;
    AlarmCommand m_command;
    bool m_commandFailed = false;
    bool m_verbose = false;
};
