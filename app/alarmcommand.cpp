#include "app/alarmcommand.h"

#include "app/alarmlog.h"

#include <QProcess>

AlarmCommand::AlarmCommand(QObject *parent)
    : QObject(parent)
{ }

AlarmCommand::~AlarmCommand() = default;

void AlarmCommand::setProgram(const QString &program)
{
    m_program = program;
}

void AlarmCommand::startFor(const AlarmEntry &entry)
{
    if (m_program.isEmpty())
        return;
    const QStringList arguments = alarmCommandArguments(entry);
    // Never waits for the program, and no shell sees the caption or the value.
    if (QProcess::startDetached(m_program, arguments))
        emit started(arguments);
    else
        emit failed(m_program);
}
