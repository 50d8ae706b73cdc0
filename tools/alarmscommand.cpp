/*
 * Connects the decode tool's session to the alarm code and reports every problem on standard error
 * through complain. Limits are loaded into the session. After the inputs are read, the alarm
 * events are written and the exit status is adjusted for --fail-on. In live mode, LiveAlarms
 * judges each frame as it arrives. LiveAlarms must be handed the newest record after every decoded
 * frame, because it drops the evaluator's history after each call and keeps only the levels.
 */
#include "tools/alarmscommand.h"

#include "app/session.h"
#include "output/alarmsexport.h"
#include "output/savefile.h"

#include <QFile>

#include <cstdio>
#include <unistd.h>

namespace {

// Prefixes the tool's name and flushes at once, so each message appears when it is made rather
// than when the process ends.
void complain(const QString &text)
{
    const QByteArray bytes = QStringLiteral("korvex7-decode: %1\n").arg(text).toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stderr);
    std::fflush(stderr);
}

} // namespace

bool loadToolLimits(Session &session, const QString &path)
{
    // Every message about the file is printed, even when the file is usable; only file.ok()
    // decides the result.
    const LimitsFile file = session.loadLimits(path);
    for (const QString &message : session.limitsMessages())
        complain(message);
    return file.ok();
}

int finishToolAlarms(
    Session &session, const std::optional<QString> &alarmsPath, std::optional<Level> failOn, int status)
{
    AlarmLog &alarms = session.alarms();
    // Evaluated before the entries and worstLevel are read, so both reflect every record now in
    // the store.
    alarms.evaluateAll();
    if (alarmsPath) {
        const RecordStore &store = session.telemetry().store;
        std::vector<AlarmEvent> events;
        events.reserve(alarms.entries().size());
        for (const AlarmEntry &entry : alarms.entries())
            events.push_back(entry.event);
        const auto write = [&](QIODevice &device) { return writeAlarmEvents(device, store, events); };
        QString error;
        // "-" selects standard output; any other name goes through saveFile, whose error text is
        // empty on success.
        if (*alarmsPath != u"-") {
            error = saveFile(*alarmsPath, write).error;
        } else {
            QFile out;
            // DontCloseHandle leaves descriptor 1 open when the QFile is destroyed; a failure to
            // open, to write or to flush all give the same message.
            if (!out.open(STDOUT_FILENO, QIODevice::WriteOnly, QFileDevice::DontCloseHandle) || !write(out)
                || !out.flush())
                error = QStringLiteral("standard output could not be written: %1").arg(out.errorString());
        }
        if (!error.isEmpty()) {
            complain(error);
            return 1;
        }
    }
    // --fail-on only turns a status of 0 into 3, so an input or output failure (1) is never
    // hidden. Example: status 0, failOn Yellow and a channel at Red gives 3, by the order of
    // Level.
    if (status == 0 && failOn && alarms.worstLevel() >= *failOn)
        return 3;
    return status;
}

LiveAlarms::LiveAlarms(Limits limits, QString command, bool verbose)
    : m_evaluator(std::move(limits))
    , m_verbose(verbose)
{
    m_command.setProgram(command);
    // m_commandFailed makes only the first failed start print a line; later failures stay silent.
    QObject::connect(&m_command, &AlarmCommand::failed, &m_command, [this](const QString &program) {
        if (!m_commandFailed)
            complain(QStringLiteral("the alarm command %1 could not be started").arg(program));
        m_commandFailed = true;
    });
    // The program's output and its troubles go to standard error (the journal of the station),
    // never among the records on standard output.
    QObject::connect(&m_command, &AlarmCommand::message, &m_command,
        [](const QString &text) { complain(QStringLiteral("alarm command: ") + text); });
}

void LiveAlarms::frameDecoded(const RecordStore &store, int record)
{
    // Without limits there is nothing to judge, so no alarm is evaluated and no history is kept.
    if (m_evaluator.limits().isEmpty())
        return;
    // The range record..record judges only the newest record, not the whole store.
    for (const AlarmEvent &event : m_evaluator.evaluate(store, record, record)) {
        AlarmEntry entry;
        entry.event = event;
        entry.receivedMs = store.receivedMs(record);
        // The journal line reuses the command's own arguments, so both show the same three fields
        // for the event.
        const QStringList arguments = alarmCommandArguments(entry);
        // The journal keeps what needs someone: a channel turning red.
        if (m_verbose || event.level == Level::Red)
            complain(QStringLiteral("alarm: %1  %2 = %3  %4")
                         .arg(store.receivedAt(record), arguments[0], arguments[1], arguments[2]));
        m_command.startFor(entry);
    }
    // Nothing looks back at earlier records here: keep only the levels.
    m_evaluator.forgetHistory();
}
