#include "tools/livedecode.h"

#include "core/operatingmode.h"
#include "core/telemetry.h"
#include "sources/liveclient.h"
#include "tools/quitsignals.h"

#include <QCoreApplication>
#include <QDir>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>

namespace {

constexpr int FirstRetryMs = 1000;
constexpr int LongestRetryMs = 30000;

QString modeName(quint8 opMode)
{
    return operatingModeName(opMode).value_or(QStringLiteral("mode %1").arg(opMode));
}

void printLine(std::FILE *stream, const QString &text)
{
    std::fputs(qPrintable(text + QLatin1Char('\n')), stream);
    std::fflush(stream);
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
    if (!QDir(logDir).exists()) {
        printLine(stderr, QStringLiteral("korvex7-decode: log folder %1 does not exist").arg(logDir));
        return 2;
    }

    Telemetry telemetry;
    LiveClient client(telemetry);
    client.setServer(options.host, options.port);
    client.setLogFolder(logDir);

    const QString server = QStringLiteral("%1:%2").arg(options.host).arg(options.port);
    int retryMs = FirstRetryMs;
    bool stopping = false;
    QTimer retry;
    retry.setSingleShot(true);

    QObject::connect(&client, &LiveClient::frameDecoded, &client, [&](int recordIndex) {
        printLine(stdout, liveDecodeLine(telemetry, recordIndex));
        // Nobody looks at earlier records here; a station left running for months keeps its memory.
        telemetry.store.clear();
    });
    bool logFailing = false;
    QObject::connect(&client, &LiveClient::logAppended, &client, [&](qint64, const QString &path) {
        if (logFailing)
            printLine(stderr, QStringLiteral("korvex7-decode: capture log %1 is written again").arg(path));
        logFailing = false;
    });
    QObject::connect(
        &client, &LiveClient::logFailed, &client, [&](const QString &message, const QString &path, bool newEpisode) {
            if (newEpisode)
                printLine(stderr,
                    QStringLiteral("korvex7-decode: cannot write the capture log %1: %2 "
                                   "(frames are still decoded)")
                        .arg(path, message));
            logFailing = true;
        });
    QObject::connect(&client, &LiveClient::stateChanged, &client, [&](LiveClient::State state) {
        if (stopping)
            return;
        if (state == LiveClient::Connected) {
            retryMs = FirstRetryMs;
            printLine(stderr, QStringLiteral("korvex7-decode: connected to %1").arg(server));
            return;
        }
        if ((state == LiveClient::Error || state == LiveClient::PeerClosing) && !retry.isActive()) {
            const QString why = state == LiveClient::PeerClosing ? QStringLiteral("the server closed the connection")
                                                                 : client.lastSocketError();
            printLine(stderr,
                QStringLiteral("korvex7-decode: %1: %2; trying again in %3 s").arg(server, why).arg(retryMs / 1000.0));
            retry.start(retryMs);
            retryMs = std::min(retryMs * 2, LongestRetryMs);
        }
    });
    QObject::connect(&retry, &QTimer::timeout, &client, [&] { client.connectToServer(); });

    QuitSignals quitSignals;
    QObject::connect(&quitSignals, &QuitSignals::received, &client, [&](int) {
        stopping = true;
        retry.stop();
        client.disconnectFromServer();
        QCoreApplication::quit();
    });

    printLine(stderr,
        QStringLiteral("korvex7-decode: receiving from %1, capture logs in %2")
            .arg(server, QDir(logDir).absolutePath()));
    client.connectToServer();
    QCoreApplication::exec();
    // Frames received whole before the stop are still handled.
    QCoreApplication::processEvents();
    printLine(stderr, QStringLiteral("korvex7-decode: stopped after %1 frames").arg(client.framesDecoded()));
    return 0;
}
