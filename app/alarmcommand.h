#pragma once
// The alarm command: the program a station names to be told of every change of a channel's level in
// live reception, for the window and korvex7-decode --live alike.

#include <QObject>
#include <QString>

struct AlarmEntry;

/**
 * Starts the alarm command for an alarm, with the arguments alarmCommandArguments gives (caption, value,
 * level, reception time): without a shell, so that no caption or value is read as shell syntax, and
 * without waiting for it. Without a program set, startFor does nothing.
 */
class AlarmCommand final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AlarmCommand)

public:
    explicit AlarmCommand(QObject *parent = nullptr);
    ~AlarmCommand() override;

    /** The program to start; empty: none. */
    void setProgram(const QString &program);
    const QString &program() const { return m_program; }

    /** Starts the program for entry; failed() when it could not be started. */
    void startFor(const AlarmEntry &entry);

signals:
    /** The program was started for an alarm, with these arguments. */
    void started(const QStringList &arguments);
    /** The program could not be started (missing, not executable, no process left). */
    void failed(const QString &program);

private:
    QString m_program;
};
