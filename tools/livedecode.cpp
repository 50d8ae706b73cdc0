#include "tools/livedecode.h"

#include "app/session.h"
#include "core/filenames.h"
#include "core/operatingmode.h"
#include "settings/serveraddress.h"
#include "tools/alarmscommand.h"
#include "tools/quitsignals.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <memory>

namespace {

QString modeName(quint8 opMode)
{
    return operatingModeName(opMode).value_or(QStringLiteral("mode %1").arg(opMode));
}

/** Prints one line; false when the stream no longer takes it (a closed pipe). */
bool printLine(std::FILE *stream, const QString &text)
{
    const QByteArray line = (text + QLatin1Char('\n')).toLocal8Bit();
    const bool written = std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stream)
        == static_cast<std::size_t>(line.size());
    return std::fflush(stream) == 0 && written;
}

} // namespace

QString liveDecodeLine(const Telemetry &telemetry, int recordIndex)
{
    const RecordStore &store = telemetry.store;
    return QStringLiteral("%1  seq %2  %3")
        .arg(store.receivedAt(recordIndex))
        .arg(static_cast<int>(store.sequence(recordIndex)), 3)
        .arg(modeName(store.opMode(recordIndex)));
}

int runLiveDecode(const LiveDecodeOptions &options)
{
    std::unique_ptr<QCoreApplication> ownApp;
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "korvex7-decode";
        static char *argv[] = { name, nullptr };
        ownApp = std::make_unique<QCoreApplication>(argc, argv);
    }

    if (options.host.isEmpty() || options.port == 0) {
        printLine(stderr, QStringLiteral("korvex7-decode: --live needs HOST:PORT with a port of 1 to 65535"));
        return 2;
    }
    const QString logDir = options.logDir.isEmpty() ? QStringLiteral(".") : options.logDir;
    const QFileInfo logFolder(logDir);
    if (!logFolder.isDir()) {
        printLine(stderr,
            logFolder.exists()
                ? QStringLiteral("korvex7-decode: log folder %1 is not a folder").arg(displayFileName(logDir))
                : QStringLiteral("korvex7-decode: log folder %1 does not exist").arg(displayFileName(logDir)));
        return 2;
    }

    // A reader that goes away (korvex7-decode --live ... | head) must not end the capture: without
    // this the next line printed would kill the program.
    struct sigaction ignorePipe {
    };
    struct sigaction oldPipe {
    };
    ignorePipe.sa_handler = SIG_IGN;
    sigemptyset(&ignorePipe.sa_mask);
    ::sigaction(SIGPIPE, &ignorePipe, &oldPipe);
    const auto restorePipe = qScopeGuard([&oldPipe] { ::sigaction(SIGPIPE, &oldPipe, nullptr); });

    LimitsFile limits;
    if (!options.limitsPath.isEmpty()) {
        limits = readLimitsFile(options.limitsPath);
        for (const LimitsMessage &message : limits.messages)
            printLine(stderr, QStringLiteral("korvex7-decode: %1").arg(message.describe(options.limitsPath)));
        if (!limits.ok())
            return 2; // the file as a whole could not be used
    }
    LiveAlarms alarms(std::move(limits.limits), options.alarmCommand, options.verbose);

    Session session;
    Telemetry &telemetry = session.telemetry();
    session.setLiveOptions({ options.host, options.port, logDir, options.idleTimeoutMs, true });

    QObject::connect(&session, &Session::forwardingMessage, &session,
        [](const QString &text) { printLine(stderr, QStringLiteral("korvex7-decode: %1").arg(text)); });
    if (const ForwardingStart started = session.startForwarding(options.forwarding, logDir); !started.ok()) {
        // Wrong or missing values are a usage error; a forwarder that cannot start is not.
        if (started.problems.isEmpty()) {
            printLine(stderr, QStringLiteral("korvex7-decode: %1").arg(started.error));
            return 1;
        }
        for (const QString &problem : started.problems)
            printLine(stderr, QStringLiteral("korvex7-decode: %1").arg(problem));
        return 2;
    }
    qint64 logged = 0;
    QObject::connect(&session, &Session::liveFrameLogged, &session, [&logged] { ++logged; });
    // The SatNOGS DB's refusals are counted; the first one of each report interval is also said, with
    // the answer, so that a wrong setting shows without a line per frame.
    qint64 refusedSeen = 0;
    bool refusalSaid = false;
    QObject::connect(&session, &Session::forwardingHealthChanged, &session, [&] {
        const std::optional<DestinationHealth> sids = session.forwardingHealth().sids;
        if (!sids || sids->refused <= refusedSeen)
            return;
        refusedSeen = sids->refused;
        if (!refusalSaid)
            printLine(stderr,
                QStringLiteral("korvex7-decode: %1 refuses frames (%2); they go to %3")
                    .arg(sids->name, sids->lastRefusal, sids->rejectsPath));
        refusalSaid = true;
    });
    const auto report = [&] {
        // Frames over 4 KiB are dropped one by one, those beyond what the client collects at all too.
        const qint64 oversized = session.liveFramesOversized();
        const qint64 received = session.liveFramesReceived() + oversized;
        printLine(stderr,
            QStringLiteral("korvex7-decode: %1")
                .arg(forwardingReport(received, logged, session.forwardingCounts(), oversized)));
        refusalSaid = false;
    };
    QTimer reportTimer;
    reportTimer.setInterval(std::max(options.reportIntervalMs, 1000));
    QObject::connect(&reportTimer, &QTimer::timeout, &session, report);
    reportTimer.start();

    const QString server = ServerAddress { options.host, options.port }.text();
    bool stopping = false;
    bool printing = true;
    int unprinted = 0; // the record decoded last, printed once its log entry is written
    int framesSinceReset = 0;

    // Each frame is logged before it is printed, so a frame is never shown that is not on disk; then
    // the store and the dump are emptied, since nobody looks at earlier frames here.
    const auto frameDone = [&] {
        if (options.verbose && unprinted > 0 && printing && !printLine(stdout, liveDecodeLine(telemetry, unprinted))) {
            printing = false;
            printLine(stderr,
                QStringLiteral("korvex7-decode: standard output is closed (%1); printing stopped, frames are "
                               "still captured")
                    .arg(qt_error_string(errno)));
        }
        unprinted = 0;
        telemetry.dump.clear();
        telemetry.store.clear();
        // clear() keeps the frames of earlier loads for the window's dump; here nothing needs them, so
        // now and then (a chunk's worth of frames) the store drops them and gives their memory back.
        if (++framesSinceReset >= 4096) {
            framesSinceReset = 0;
            telemetry.store.reset();
        }
    };
    QObject::connect(&session, &Session::liveRecordAdded, &session, [&](int recordIndex) {
        unprinted = recordIndex;
        alarms.frameDecoded(telemetry.store, recordIndex);
    });
    bool logFailing = false;
    QObject::connect(&session, &Session::liveFrameLogged, &session, [&](qint64, const QString &path) {
        if (logFailing)
            printLine(stderr, QStringLiteral("korvex7-decode: capture log %1 is written again").arg(path));
        logFailing = false;
        frameDone();
    });
    QObject::connect(
        &session, &Session::liveLogFailed, &session, [&](const QString &message, const QString &path, bool newEpisode) {
            if (newEpisode)
                printLine(stderr,
                    QStringLiteral("korvex7-decode: cannot write the capture log %1: %2 "
                                   "(frames are still decoded)")
                        .arg(path, message));
            logFailing = true;
            frameDone();
        });
    QObject::connect(&session, &Session::liveNotice, &session,
        [](const QString &text) { printLine(stderr, QStringLiteral("korvex7-decode: %1").arg(text)); });
    // A server that stays away is said once for each reason, not at every try.
    QString lastLoss;
    QObject::connect(&session, &Session::liveStateChanged, &session, [&](LiveState state) {
        if (!stopping && state == LiveState::Connected) {
            printLine(stderr, QStringLiteral("korvex7-decode: connected to %1").arg(server));
            lastLoss.clear();
        }
    });
    QObject::connect(&session, &Session::liveConnectionLost, &session, [&](const QString &reason, int delayMs) {
        if (stopping || delayMs < 0 || (reason == lastLoss && !options.verbose))
            return;
        lastLoss = reason;
        printLine(stderr,
            QStringLiteral("korvex7-decode: %1: %2; trying again in %3 s").arg(server, reason).arg(delayMs / 1000.0));
    });

    // A stop ends reception at once, then lets forwarding catch up for up to flushTimeoutMs; a second
    // signal, or the time running out, leaves the rest in the capture logs for the next run.
    QTimer flushTimer;
    flushTimer.setSingleShot(true);
    QObject::connect(&flushTimer, &QTimer::timeout, &session, [] { QCoreApplication::quit(); });
    QObject::connect(&session, &Session::forwardingDrained, &session, [&] {
        if (stopping)
            QCoreApplication::quit();
    });
    QuitSignals quitSignals;
    QObject::connect(&quitSignals, &QuitSignals::received, &session, [&](int) {
        if (stopping) {
            QCoreApplication::quit();
            return;
        }
        stopping = true;
        session.setLiveReception(false);
        // Frames received whole before the stop are logged and queued first.
        QCoreApplication::processEvents();
        if (session.forwardingIdle()) {
            QCoreApplication::quit();
            return;
        }
        printLine(stderr,
            QStringLiteral("korvex7-decode: stopping; sending what waits for up to %1 s")
                .arg(options.flushTimeoutMs / 1000.0));
        flushTimer.start(options.flushTimeoutMs);
    });

    printLine(stderr,
        QStringLiteral("korvex7-decode: receiving from %1, capture logs in %2")
            .arg(server, QDir(logDir).absolutePath()));
    session.setLiveReception(true);
    QCoreApplication::exec();
    // Frames received whole before the stop are still handled.
    QCoreApplication::processEvents();
    session.syncForwarding();
    report();
    printLine(stderr, QStringLiteral("korvex7-decode: stopped after %1 frames").arg(session.liveFramesDecoded()));
    return 0;
}
