#include "app/alarmcommand.h"

#include "app/alarmlog.h"
#include "settings/satnogsaccess.h"
#include "sources/peertext.h"

#include <QProcess>
#include <QTimer>

namespace {

// What one run's output has shown so far, kept on its process.
constexpr char ShownLinesProperty[] = "korvex7ShownLines";
constexpr char HiddenBytesProperty[] = "korvex7HiddenBytes";
constexpr char PartialLineProperty[] = "korvex7PartialLine";
/** After terminate, the time a program has to end before it is killed. */
constexpr int KillAfterMs = 2000;
/** The most of a line kept while its end is awaited. */
constexpr qsizetype MaxLineBytes = 1024;

} // namespace

AlarmCommand::AlarmCommand(QObject *parent)
    : QObject(parent)
{ }

AlarmCommand::~AlarmCommand() = default;

void AlarmCommand::setProgram(const QString &program)
{
    m_program = program;
}

const QStringList &AlarmCommand::withheldVariables()
{
    // The station's service file gives the decoder these (station.conf): the tokens are secrets of
    // the peers, the options name the peers and the account; an alarm needs none of them.
    static const QStringList names { QString::fromLatin1(SatnogsTokenVariable), QStringLiteral("INFLUX_TOKEN"),
        QStringLiteral("KORVEX7_SERVER"), QStringLiteral("KORVEX7_OPTIONS") };
    return names;
}

QProcessEnvironment AlarmCommand::environment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString &name : withheldVariables())
        environment.remove(name);
    return environment;
}

void AlarmCommand::startFor(const AlarmEntry &entry)
{
    if (m_program.isEmpty())
        return;
    if (m_running >= MaxRunning) {
        ++m_skipped;
        return;
    }
    const QStringList arguments = alarmCommandArguments(entry);
    auto *process = new QProcess(this);
    process->setProcessEnvironment(environment());
    process->setStandardInputFile(QProcess::nullDevice());
    process->setProcessChannelMode(QProcess::MergedChannels);
    connect(process, &QProcess::readyReadStandardOutput, this, [this, process] { readOutput(process, false); });

    auto *limit = new QTimer(process);
    limit->setSingleShot(true);
    connect(limit, &QTimer::timeout, process, [this, process, arguments] {
        emit message(QStringLiteral("%1 for %2 still ran after %3 s; it was ended")
                         .arg(m_program, arguments.value(0))
                         .arg(m_timeLimitMs / 1000.0));
        process->terminate();
        QTimer::singleShot(KillAfterMs, process, &QProcess::kill);
    });

    // Started or not, a process ends here exactly once: finished, or errorOccurred(FailedToStart).
    const auto ended = [this, process] {
        readOutput(process, true);
        process->deleteLater();
        --m_running;
        if (m_skipped > 0 && m_running < MaxRunning) {
            emit message(m_skipped == 1
                    ? QStringLiteral("1 alarm command skipped while %1 ran").arg(MaxRunning)
                    : QStringLiteral("%1 alarm commands skipped while %2 ran").arg(m_skipped).arg(MaxRunning));
            m_skipped = 0;
        }
    };
    connect(process, &QProcess::finished, this, ended);
    connect(process, &QProcess::errorOccurred, this, [this, process, ended](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        emit failed(m_program);
        ended();
    });

    connect(process, &QProcess::started, this, [this, limit, arguments] {
        limit->start(m_timeLimitMs);
        emit started(arguments);
    });

    ++m_running;
    // Never waits for the program, and no shell sees the caption or the value.
    process->start(m_program, arguments);
}

void AlarmCommand::readOutput(QProcess *process, bool finished)
{
    int shown = process->property(ShownLinesProperty).toInt();
    qint64 hidden = process->property(HiddenBytesProperty).toLongLong();
    QByteArray partial = process->property(PartialLineProperty).toByteArray();
    // A line, with its LF when it had one.
    const auto take = [&](QByteArrayView line, bool ended) {
        if (shown < MaxOutputLines) {
            ++shown;
            emit message(QStringLiteral("output: ") + PeerText::quoted(line));
        } else {
            hidden += line.size() + (ended ? 1 : 0);
        }
    };

    for (;;) {
        const QByteArray bytes = process->read(64 * 1024);
        if (bytes.isEmpty())
            break;
        if (shown >= MaxOutputLines) { // only counted from here on
            hidden += partial.size() + bytes.size();
            partial.clear();
            continue;
        }
        qsizetype from = 0;
        for (qsizetype end; (end = bytes.indexOf('\n', from)) >= 0; from = end + 1) {
            if (partial.isEmpty()) {
                take(QByteArrayView(bytes).sliced(from, end - from), true);
            } else {
                partial += QByteArrayView(bytes).sliced(from, end - from);
                take(partial, true);
                partial.clear();
            }
        }
        partial += QByteArrayView(bytes).sliced(from);
        if (partial.size() > MaxLineBytes) { // a line that does not end is shown as far as it is kept
            hidden += partial.size() - MaxLineBytes;
            take(QByteArrayView(partial).first(MaxLineBytes), false);
            partial.clear();
        }
    }
    if (finished) {
        if (!partial.isEmpty())
            take(partial, false);
        partial.clear();
        if (hidden > 0)
            emit message(QStringLiteral("%1 more bytes of output not shown").arg(hidden));
    }
    process->setProperty(ShownLinesProperty, shown);
    process->setProperty(HiddenBytesProperty, hidden);
    process->setProperty(PartialLineProperty, partial);
}
