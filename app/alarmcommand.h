#pragma once
// The alarm command: the program a station names to be told of every change of a channel's level in
// live reception, for the window and korvex7-decode --live alike.

#include <QObject>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

struct AlarmEntry;
class QProcess;

/**
 * Starts the alarm command for an alarm, with the arguments alarmCommandArguments gives (caption, value,
 * level, reception time): without a shell, so that no caption or value is read as shell syntax, and
 * without waiting for it. Without a program set, startFor does nothing.
 *
 * A careful caller of a program it does not know: the program gets the environment without the
 * secrets and settings the station holds for its peers; at most MaxRunning run at once, and the
 * alarms meanwhile are counted, not started; a run longer than the time limit is ended; what the
 * program writes never reaches the decoder's own standard output: its first lines come back as
 * messages, the rest is counted.
 */
class AlarmCommand final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AlarmCommand)

public:
    static constexpr int MaxRunning = 4;
    static constexpr int DefaultTimeLimitMs = 30'000;
    /** Lines of one run's output passed on as messages; the rest is only counted. */
    static constexpr int MaxOutputLines = 10;

    explicit AlarmCommand(QObject *parent = nullptr);
    ~AlarmCommand() override;

    /** The program to start; empty: none. */
    void setProgram(const QString &program);
    const QString &program() const { return m_program; }
    void setTimeLimit(int milliseconds) { m_timeLimitMs = milliseconds; }

    /** Starts the program for entry, unless MaxRunning runs are on their way; failed() when it cannot start. */
    void startFor(const AlarmEntry &entry);
    /** Runs on their way. */
    int running() const { return m_running; }

    /** The environment variables a run never gets: the keys and tokens of the peers, the station's options. */
    static const QStringList &withheldVariables();
    /** This process's environment without withheldVariables(). */
    static QProcessEnvironment environment();

signals:
    /** The program was started for an alarm, with these arguments. */
    void started(const QStringList &arguments);
    /** The program could not be started (missing, not executable, no process left). */
    void failed(const QString &program);
    /**
     * Something to tell about the runs, one line, for standard error or the journal: a line of the
     * program's output ("output: …", quoted), how much more there was, a run ended by the time limit,
     * alarms skipped while MaxRunning ran ("12 alarm commands skipped while 4 ran").
     */
    void message(const QString &text);

private:
    void readOutput(QProcess *process, bool finished);

    QString m_program;
    int m_timeLimitMs = DefaultTimeLimitMs;
    int m_running = 0;
    int m_skipped = 0;
};
