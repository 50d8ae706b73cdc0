// A station forwarding frames, for the test that kills it: forwardhelper FOLDER SIDS_URL INFLUX_URL FIRST
// LAST PER_SECOND. Logs frames FIRST..LAST-1 in the capture log in FOLDER at PER_SECOND and forwards them,
// printing "logged N" once frame N is in the log, then "done" and exits 0 once both peers have accepted
// everything.

#include "sources/forwarder.h"
#include "tests/support/forwardframes.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 7) {
        std::fprintf(stderr, "usage: forwardhelper FOLDER SIDS_URL INFLUX_URL FIRST LAST PER_SECOND\n");
        return 2;
    }
    ForwarderSettings settings;
    settings.folder = args[1];
    settings.sids = SidsSettings { QUrl(args[2]), 99999, QStringLiteral("DL0TST"), 49.73145, 8.95564, 1000 };
    settings.influx = InfluxSettings { QUrl(args[3]), {}, ForwardFrames::formatter() };
    Forwarder forwarder;
    QObject::connect(&forwarder, &Forwarder::message, &app,
        [](const QString &text) { std::fprintf(stderr, "%s\n", qPrintable(text)); });
    if (const Outcome started = forwarder.start(settings); !started.ok()) {
        std::fprintf(stderr, "%s\n", qPrintable(started.error));
        return 1;
    }
    forwarder.setRetryDelays(50, 400);

    qint64 next = args[4].toLongLong();
    const qint64 last = args[5].toLongLong();
    const int perTick = std::max(1, args[6].toInt() / 100);
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, &app, [&] {
        for (int n = 0; n < perTick && next < last; ++n, ++next) {
            if (!ForwardFrames::logAndForward(forwarder, settings.folder, next)) {
                std::fprintf(stderr, "frame %lld could not be logged\n", static_cast<long long>(next));
                app.exit(1);
                return;
            }
            std::printf("logged %lld\n", static_cast<long long>(next));
        }
        std::fflush(stdout);
        if (next >= last && forwarder.idle()) {
            std::printf("done\n");
            std::fflush(stdout);
            app.quit();
        }
    });
    ticker.start(10);
    return app.exec();
}
