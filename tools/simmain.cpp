// korvex7-sim: a KISS TCP server on 127.0.0.1 for trying and testing live reception without a radio.
//
//   korvex7-sim [--port 8001] [--rate FRAMES_PER_S] [--count N] [--timestamps] [--exit-when-done] [FILE...]
//
// Every connected client gets every frame as its own KISS data frame, C0 00 <125 bytes, escaped> C0,
// optionally preceded by a numeric timestamp frame C0 09 <8 bytes: ms since 1970, big-endian> C0.
// The frames are those of the given KISS recordings in turn (over and over), or generated frames of a
// pass. Sending starts when the first client connects. The port actually used is printed on stdout
// ("korvex7-sim: listening on 127.0.0.1:PORT"), so --port 0 lets the system choose one.

#include "core/version.h"
#include "sources/kissframing.h"
#include "tools/passgenerator.h"
#include "tools/quitsignals.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtEndian>

#include <cmath>
#include <cstdio>

namespace {

// Each tick sends every frame that is due, so rates above 200 per second go out in bursts: --rate
// 1000 sends about 5 frames per tick.
constexpr int TickMs = 5;
// Once a client has more than 4 MiB unsent, each further frame for it is dropped and counted in
// m_skipped, so its buffer stops growing.
constexpr qint64 ClientBacklogLimit = 4 * 1024 * 1024; // a client that reads slower than this loses frames

// Flushing at once lets a reader on a pipe see the listening line, with its port, before any
// buffer fills.
void say(std::FILE *stream, const QString &text)
{
    std::fputs(qPrintable(text + QLatin1Char('\n')), stream);
    std::fflush(stream);
}

/** The 125-byte data frames of a KISS recording (126-byte frames with command byte 0). */
QList<QByteArray> framesOfRecording(const QByteArray &bytes)
{
    QList<QByteArray> frames;
    KissDeframer deframer(-1);
    auto take = [&](QByteArrayView raw) {
        const QByteArray frame = undoKissEscapes(raw);
        // Only 126-byte frames whose command byte is 0 are kept, without that byte; timestamp
        // frames and other commands are skipped.
        if (frame.size() == 126 && frame.at(0) == 0)
            frames.append(frame.mid(1));
    };
    deframer.feed(bytes, take);
    deframer.finish(take);
    return frames;
}

class Simulator final : public QObject
{
public:
    Simulator(QList<QByteArray> recorded, double rate, qint64 count, bool timestamps, bool exitWhenDone)
        : m_recorded(std::move(recorded))
        , m_rate(rate)
        , m_count(count)
        , m_timestamps(timestamps)
        , m_exitWhenDone(exitWhenDone)
    {
        // tick works out what is due from elapsed time, so a late tick only sends a bigger burst
        // and the average rate holds.
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(TickMs);
        connect(&m_timer, &QTimer::timeout, this, &Simulator::tick);
        connect(&m_server, &QTcpServer::newConnection, this, &Simulator::accept);
    }

    bool listen(quint16 port)
    {
        if (!m_server.listen(QHostAddress::LocalHost, port)) {
            say(stderr,
                QStringLiteral("korvex7-sim: cannot listen on 127.0.0.1:%1: %2").arg(port).arg(m_server.errorString()));
            return false;
        }
        // serverPort() reports the port actually bound, which matters when 0 was asked for.
        say(stdout, QStringLiteral("korvex7-sim: listening on 127.0.0.1:%1").arg(m_server.serverPort()));
        return true;
    }

    // The guard makes the line print once, although both tick (when the count is reached) and main
    // (after the loop) call this.
    void summary()
    {
        if (m_summarised)
            return;
        m_summarised = true;
        say(stderr,
            QStringLiteral("korvex7-sim: sent %1 frames, %2 frame copies skipped for slow clients")
                .arg(m_sent)
                .arg(m_skipped));
    }

private:
    void accept()
    {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            // As children of the simulator, sockets still open at exit are deleted with it.
            socket->setParent(this);
            socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                // The socket leaves m_clients before deleteLater, so no later tick writes to it.
                m_clients.removeAll(socket);
                socket->deleteLater();
                say(stderr, QStringLiteral("korvex7-sim: a client left (%1 connected)").arg(m_clients.size()));
            });
            // Whatever a client sends is read and ignored.
            connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->readAll(); });
            m_clients.append(socket);
            say(stderr,
                QStringLiteral("korvex7-sim: client %1:%2 connected (%3 connected)")
                    .arg(socket->peerAddress().toString())
                    .arg(socket->peerPort())
                    .arg(m_clients.size()));
        }
        // The clock starts only with the first client, and the immediate tick sends frame 0 at
        // once. Later clients join mid-stream. If every client leaves, the clock keeps running and
        // due frames are still counted as sent.
        if (!m_clock.isValid()) {
            m_clock.start();
            m_timer.start();
            tick();
        }
    }

    QByteArray nextFrame()
    {
        if (m_recorded.isEmpty())
            return m_generator.nextFrame();
        // Recorded frames cycle by m_sent: with 3 frames, frame number 7 sends index 1.
        const QByteArray frame = m_recorded.at(static_cast<qsizetype>(m_sent % m_recorded.size()));
        return frame;
    }

    void tick()
    {
        // due = floor(elapsed × rate) + 1. At rate 2, after 1.2 s, due = floor(2.4) + 1 = 3, so
        // frames go out at 0, 0.5 and 1.0 s; the + 1 sends the first frame at time zero.
        qint64 due = static_cast<qint64>(std::floor(static_cast<double>(m_clock.nsecsElapsed()) * 1e-9 * m_rate)) + 1;
        // A count of 0 means no limit.
        if (m_count > 0)
            due = std::min(due, m_count);
        while (m_sent < due) {
            QByteArray bytes;
            // The timestamp frame goes in the same write, just before its data frame.
            if (m_timestamps) {
                QByteArray stamp(8, '\0');
                qToBigEndian<quint64>(static_cast<quint64>(QDateTime::currentMSecsSinceEpoch()), stamp.data());
                bytes = kissFrame(Kiss::TimestampCommand, stamp);
            }
            bytes += kissFrame(0x00, nextFrame());
            // Every client gets the same bytes. m_sent counts frames, while m_skipped counts
            // dropped per-client copies.
            for (QTcpSocket *client : std::as_const(m_clients)) {
                if (client->bytesToWrite() > ClientBacklogLimit)
                    ++m_skipped;
                else
                    client->write(bytes);
            }
            ++m_sent;
        }
        // After the count, the server still accepts clients, but the clock is already running, so
        // they receive nothing.
        if (m_count > 0 && m_sent >= m_count) {
            m_timer.stop();
            summary();
            if (m_exitWhenDone)
                finish();
        }
    }

    // Closes every client once its bytes are out, then ends the program.
    void finish()
    {
        // disconnectFromHost lets pending bytes go out before closing, and each client's
        // disconnected handler then removes it from m_clients.
        for (QTcpSocket *client : std::as_const(m_clients))
            client->disconnectFromHost();
        // Every 20 ms, checks whether all clients are gone and ends the event loop once they are.
        auto *wait = new QTimer(this);
        connect(wait, &QTimer::timeout, this, [this] {
            if (m_clients.isEmpty())
                QCoreApplication::quit();
        });
        wait->start(20);
    }

    QTcpServer m_server;
    QTimer m_timer;
    QElapsedTimer m_clock;
    QList<QTcpSocket *> m_clients;
    QList<QByteArray> m_recorded;
    PassGenerator m_generator;
    double m_rate;
    qint64 m_count;
    bool m_timestamps;
    bool m_exitWhenDone;
    qint64 m_sent = 0;
    qint64 m_skipped = 0;
    bool m_summarised = false;
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("korvex7-sim"));
    QCoreApplication::setApplicationVersion(QLatin1StringView(Version::Number));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("A KISS TCP server on 127.0.0.1 that sends KORVEX7 frames to every connected client:\n"
                       "the data frames of the given KISS recordings, over and over, or generated frames of a pass.\n"
                       "Sending starts when the first client connects."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption portOption(QStringLiteral("port"),
        QStringLiteral("TCP port (default 8001; 0: any free one)."), QStringLiteral("PORT"), QStringLiteral("8001"));
    const QCommandLineOption rateOption(QStringLiteral("rate"), QStringLiteral("Frames per second (default 1)."),
        QStringLiteral("FRAMES_PER_S"), QStringLiteral("1"));
    const QCommandLineOption countOption(QStringLiteral("count"),
        QStringLiteral("Stop sending after N frames (default: never)."), QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption timestampOption(
        QStringLiteral("timestamps"), QStringLiteral("Send a 9-byte timestamp frame before every data frame."));
    const QCommandLineOption exitOption(
        QStringLiteral("exit-when-done"), QStringLiteral("After --count frames, close the connections and exit."));
    parser.addOptions({ portOption, rateOption, countOption, timestampOption, exitOption });
    parser.addPositionalArgument(
        QStringLiteral("FILE"), QStringLiteral("KISS recordings to replay."), QStringLiteral("[FILE...]"));
    parser.process(app);

    bool ok = false;
    const uint port = parser.value(portOption).toUInt(&ok);
    // 0 is accepted and lets the system choose a free port.
    if (!ok || port > 65535) {
        say(stderr, QStringLiteral("korvex7-sim: --port needs a number from 0 to 65535"));
        return 2;
    }
    const double rate = parser.value(rateOption).toDouble(&ok);
    // !(rate > 0) also rejects NaN, which a plain rate <= 0 test would let through.
    if (!ok || !(rate > 0) || rate > 1e6) {
        say(stderr, QStringLiteral("korvex7-sim: --rate needs a number of frames per second above 0"));
        return 2;
    }
    const qint64 count = parser.value(countOption).toLongLong(&ok);
    if (!ok || count < 0) {
        say(stderr, QStringLiteral("korvex7-sim: --count needs a whole number of frames"));
        return 2;
    }

    QList<QByteArray> recorded;
    // Frames of all the given recordings are joined in command-line order.
    for (const QString &path : parser.positionalArguments()) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            say(stderr, QStringLiteral("korvex7-sim: cannot read %1: %2").arg(path, file.errorString()));
            return 2;
        }
        const QList<QByteArray> frames = framesOfRecording(file.readAll());
        say(stderr, QStringLiteral("korvex7-sim: %1: %2 data frames").arg(path).arg(frames.size()));
        recorded += frames;
    }
    // Files that yield no frames are an error, not a quiet switch to generated frames.
    if (!parser.positionalArguments().isEmpty() && recorded.isEmpty()) {
        say(stderr, QStringLiteral("korvex7-sim: the recordings hold no 126-byte data frames"));
        return 2;
    }

    Simulator simulator(std::move(recorded), rate, count, parser.isSet(timestampOption), parser.isSet(exitOption));
    if (!simulator.listen(static_cast<quint16>(port)))
        return 2;

    // Made after listening succeeds. If its handlers cannot be set up, Ctrl-C ends the process the
    // usual way and no summary is printed.
    QuitSignals quitSignals;
    QObject::connect(&quitSignals, &QuitSignals::received, &app, [] { QCoreApplication::quit(); });
    const int status = QCoreApplication::exec();
    // Prints the counts after a signal; if tick already printed them, this does nothing.
    simulator.summary();
    return status;
}
