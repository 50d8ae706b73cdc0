/*
 * Keeps one read-only TCP connection to a KISS server, cutting what it sends into frames and
 * decoding and logging each with the clock's time. Bytes go socket → readChunk → deframer →
 * m_pending → pump → handleFrame. pump handles frames in slices of about 40 ms and queues its next
 * run through schedulePump, so a flood never holds the event loop long. Socket errors and the idle
 * timer end in lose, which schedules retries whose delay doubles up to a limit and drops back to
 * the first once data arrives. m_sticky keeps an error or a peer close visible in socketState
 * after the socket itself is back to unconnected.
 */
#include "sources/liveclient.h"

#include "core/framedecoder.h"

#include <QElapsedTimer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <array>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace {

// Bytes taken from the socket at a time, and how long one turn of handling may keep the event loop
// waiting: a server that floods the client slows reception down, not the window.
constexpr qint64 ReadChunkBytes = 64 * 1024;
// Qt stops reading from the kernel once this much waits unread, so a server sending faster than
// frames are handled is held back by TCP instead of growing memory.
constexpr qint64 SocketBufferBytes = 256 * 1024;
constexpr qint64 TimeSliceMs = 40;

// Indexed by the State value, so the order follows the State enum; stateText checks only the
// count.
constexpr std::array<const char *, 10> StateTexts {
    "Closed",
    "Open",
    "Listening",
    "Connection pending",
    "Resolving host",
    "Host resolved",
    "Connecting",
    "Connected",
    "Peer is closing the connection",
    "Error",
};

// TCP keep-alive: first probe after a minute of silence, then every 10 s; six unanswered probes
// (two minutes in all) end the connection.
constexpr int KeepAliveIdleS = 60;
constexpr int KeepAliveIntervalS = 10;
constexpr int KeepAliveProbes = 6;

QString durationText(int ms)
{
    // Whole minutes from two minutes up read as minutes, anything else as seconds: 120000 gives "2
    // min", 90000 gives "90 s", 1500 gives "1.5 s".
    if (ms >= 120000 && ms % 60000 == 0)
        return QStringLiteral("%1 min").arg(ms / 60000);
    return QStringLiteral("%1 s").arg(ms / 1000.0);
}

} // namespace

// The first retry delay is raised to at least 1 ms and the longest to at least the first, so
// doubling always grows the delay or holds it at the limit.
LiveClient::LiveClient(Telemetry &telemetry, QObject *parent, LiveRetryDelays retryDelays)
    : QObject(parent)
    , m_telemetry(telemetry)
    , m_socket(new QTcpSocket(this))
    , m_clock(systemClock())
    , m_idleTimer(new QTimer(this))
    , m_retryTimer(new QTimer(this))
    , m_firstRetryMs(std::max(retryDelays.firstMs, 1))
    , m_longestRetryMs(std::max(retryDelays.longestMs, m_firstRetryMs))
    , m_retryMs(m_firstRetryMs)
    , m_oversized(new OversizeReporter(this))
{
    connect(m_oversized, &OversizeReporter::report, this, &LiveClient::oversizedFramesDropped);
    m_socket->setReadBufferSize(SocketBufferBytes);
    m_idleTimer->setSingleShot(true);
    m_retryTimer->setSingleShot(true);
    m_retryTimer->setTimerType(Qt::PreciseTimer);
    connect(m_idleTimer, &QTimer::timeout, this, &LiveClient::onIdle);
    // A retry calls startAttempt, not connectToServer, so the grown delay in m_retryMs is kept.
    connect(m_retryTimer, &QTimer::timeout, this, &LiveClient::startAttempt);
    connect(m_socket, &QTcpSocket::connected, this, &LiveClient::onConnected);
    connect(m_socket, &QTcpSocket::readyRead, this, &LiveClient::onReadyRead);
    connect(m_socket, &QTcpSocket::stateChanged, this, &LiveClient::onSocketStateChanged);
    connect(m_socket, &QTcpSocket::errorOccurred, this, &LiveClient::onSocketError);
}

LiveClient::~LiveClient()
{
    // The socket is a child and goes with us; no signal of it may reach a half-destroyed client.
    m_socket->disconnect(this);
}

void LiveClient::setServer(const QString &host, quint16 port)
{
    m_host = host;
    m_port = port;
}

void LiveClient::setLogFolder(const QString &folder)
{
    m_log.setFolder(folder);
}

QString LiveClient::logFolder() const
{
    return m_log.folder();
}

void LiveClient::setClock(Clock clock)
{
    m_clock = std::move(clock);
}

void LiveClient::setIdleTimeout(int ms)
{
    // A negative value counts as 0, which turns the watchdog off; on a live connection a new value
    // restarts the wait at once.
    m_idleTimeoutMs = std::max(ms, 0);
    if (m_idleTimeoutMs == 0)
        m_idleTimer->stop();
    else if (m_socket->state() == QAbstractSocket::ConnectedState)
        m_idleTimer->start(m_idleTimeoutMs);
}

void LiveClient::setAutoReconnect(bool on)
{
    m_autoReconnect = on;
    // Turning reconnection off also cancels a retry already waiting.
    if (!on)
        m_retryTimer->stop();
}

bool LiveClient::reconnectPending() const
{
    return m_retryTimer->isActive();
}

int LiveClient::retryRemainingMs() const
{
    // The clamp keeps the result at zero or above, whatever remainingTime returns.
    return m_retryTimer->isActive() ? std::max(m_retryTimer->remainingTime(), 0) : 0;
}

void LiveClient::connectToServer()
{
    m_wanted = true;
    // An explicit connect starts the back-off over from the first delay.
    m_retryMs = m_firstRetryMs;
    m_retryTimer->stop();
    startAttempt();
}

void LiveClient::startAttempt()
{
    m_idleTimer->stop();
    // Bytes an old connection already delivered are turned into frames before the abort; queued
    // frames are handled later, from the event loop.
    if (m_socket->state() != QAbstractSocket::UnconnectedState) {
        drainSocket();
        m_socket->abort();
        if (!m_pending.empty())
            schedulePump();
    }
    // This also picks up bytes left by a connection that ended by itself; only then does the reset
    // drop an unfinished frame.
    drainSocket();
    m_deframer.reset(); // a new connection starts outside any frame
    m_sticky = Sticky::None;
    m_socketError.clear();
    m_socket->connectToHost(m_host, m_port, QIODevice::ReadOnly);
    emit stateChanged(socketState());
}

void LiveClient::disconnectFromServer()
{
    m_wanted = false;
    m_retryTimer->stop();
    m_idleTimer->stop();
    drainSocket();
    m_socket->abort();
    m_deframer.reset();
    m_sticky = Sticky::None;
    m_socketError.clear();
    if (!m_pending.empty())
        schedulePump();
    emit stateChanged(socketState());
}

LiveClient::State LiveClient::socketState() const
{
    // A recorded error or peer close wins over the socket's own state until the next attempt or
    // disconnect clears it.
    if (m_sticky == Sticky::Error)
        return Error;
    if (m_sticky == Sticky::PeerClosed)
        return PeerClosing;
    switch (m_socket->state()) {
    case QAbstractSocket::UnconnectedState:
        return Closed;
    case QAbstractSocket::HostLookupState:
        return ResolvingHost;
    case QAbstractSocket::ConnectingState:
        return Connecting;
    case QAbstractSocket::ConnectedState:
        return Connected;
    case QAbstractSocket::BoundState:
        return Open;
    case QAbstractSocket::ListeningState:
        return Listening;
    case QAbstractSocket::ClosingState:
        return PeerClosing;
    }
    // Reached only for a state value outside the cases above.
    return Closed;
}

QString LiveClient::stateText(State state)
{
    const auto i = static_cast<std::size_t>(state);
    // A state outside the table gives an empty text.
    return i < StateTexts.size() ? QString::fromLatin1(StateTexts[i]) : QString();
}

void LiveClient::onConnected()
{
    m_socket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    // The descriptor exists only once connected, so the kernel's keep-alive timing is set here;
    // the setsockopt results are not checked.
    const auto fd = static_cast<int>(m_socket->socketDescriptor());
    if (fd >= 0) {
        ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &KeepAliveIdleS, sizeof KeepAliveIdleS);
        ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &KeepAliveIntervalS, sizeof KeepAliveIntervalS);
        ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &KeepAliveProbes, sizeof KeepAliveProbes);
    }
    if (m_idleTimeoutMs > 0)
        m_idleTimer->start(m_idleTimeoutMs);
}

void LiveClient::onReadyRead()
{
    if (m_idleTimeoutMs > 0 && m_socket->state() == QAbstractSocket::ConnectedState)
        m_idleTimer->start(m_idleTimeoutMs);
    // A connection that delivers is a good one: the next loss is tried again quickly.
    m_retryMs = m_firstRetryMs;
    pump();
}

void LiveClient::onIdle()
{
    // A timeout that outlived its connection does nothing.
    if (m_socket->state() != QAbstractSocket::ConnectedState)
        return;
    const QString reason = QStringLiteral("no data from the server for %1").arg(durationText(m_idleTimeoutMs));
    drainSocket();
    m_socket->abort();
    if (!m_pending.empty())
        schedulePump();
    // Set after the abort, whose own stateChanged still reports Closed, so the stateChanged that
    // follows reports Error with the idle reason.
    m_sticky = Sticky::Error;
    m_socketError = reason;
    emit stateChanged(socketState());
    lose(reason);
}

void LiveClient::lose(const QString &reason)
{
    m_idleTimer->stop();
    // Without a wish to stay connected, or with auto reconnect off, the loss is reported with
    // delay -1 and no retry is scheduled.
    if (!m_wanted || !m_autoReconnect) {
        emit connectionLost(reason, -1);
        return;
    }
    // A loss reported while a retry already waits changes neither the timer nor the delay and is
    // not announced again.
    if (m_retryTimer->isActive())
        return;
    const int delay = m_retryMs;
    // With a first delay of 1000 and a longest of 30000, retries wait 1000, 2000, 4000, 8000,
    // 16000 and then 30000 each time.
    m_retryMs = std::min(m_retryMs * 2, m_longestRetryMs);
    m_retryTimer->start(delay);
    emit connectionLost(reason, delay);
}

void LiveClient::onSocketStateChanged(QAbstractSocket::SocketState state)
{
    if (state == QAbstractSocket::UnconnectedState) {
        // Keep what the server sent before it went away; a frame it left unfinished is dropped at the
        // next connectToServer().
        drainSocket();
        if (!m_pending.empty())
            schedulePump();
    }
    emit stateChanged(socketState());
}

void LiveClient::onSocketError(QAbstractSocket::SocketError error)
{
    // A server closing the connection is kept apart from other errors, for both the state and the
    // reason.
    m_sticky = error == QAbstractSocket::RemoteHostClosedError ? Sticky::PeerClosed : Sticky::Error;
    m_socketError = m_socket->errorString();
    emit stateChanged(socketState());
    lose(m_sticky == Sticky::PeerClosed ? QStringLiteral("the server closed the connection") : m_socketError);
}

void LiveClient::schedulePump()
{
    // At most one queued run at a time; the flag is cleared when that run starts.
    if (m_pumpQueued)
        return;
    m_pumpQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_pumpQueued = false;
            pump();
        },
        Qt::QueuedConnection);
}

void LiveClient::drainSocket()
{
    // Reads until the socket holds nothing more; frames only go to m_pending and are not handled
    // here.
    while (readChunk()) { }
}

bool LiveClient::readChunk()
{
    if (m_socket->bytesAvailable() <= 0)
        return false;
    const QByteArray data = m_socket->read(ReadChunkBytes);
    if (data.isEmpty())
        return false;
    // The deframer's view is valid only during the call, so each frame is copied into the queue;
    // m_pendingBytes adds up the raw sizes queued.
    m_deframer.feed(data, [this](QByteArrayView frame) {
        m_pending.emplace_back(frame.toByteArray());
        m_pendingBytes += frame.size();
    });
    return true;
}

void LiveClient::setHeld(bool held)
{
    m_held = held;
    // Releasing resumes handling from the event loop, not within this call.
    if (!held)
        schedulePump();
}

void LiveClient::pump()
{
    // A slot of frameDecoded or logFailed may open a modal dialog whose event loop brings the next
    // readyRead here again; the outer run picks those bytes up.
    if (m_pumping || m_held)
        return;
    m_pumping = true;
    QElapsedTimer slice;
    slice.start();
    bool yielded = false;
    while (!yielded) {
        // A new socket chunk is read only once the queue is empty, so frames are handled chunk by
        // chunk.
        if (m_pending.empty() && !readChunk())
            break;
        while (!m_pending.empty()) {
            const QByteArray frame = std::move(m_pending.front());
            m_pending.pop_front();
            m_pendingBytes -= frame.size();
            handleFrame(frame);
            // The time is checked after each frame, so every run handles at least one and may run
            // over the slice by one frame's handling.
            if (slice.elapsed() >= TimeSliceMs) {
                yielded = true;
                break;
            }
        }
    }
    m_pumping = false;
    if (yielded)
        schedulePump();
}

void LiveClient::handleFrame(const QByteArray &rawFrame)
{
    // frame[0] is the command byte, so frame.size() - 1 is the content length in the checks below.
    const QByteArray frame = undoKissEscapes(rawFrame);
    // Content shorter than MinContentLength is only counted: it is neither decoded nor logged.
    if (frame.size() - 1 < MinContentLength) {
        ++m_ignored;
        return;
    }

    // Beyond the reporter's limit the frame goes only to the reporter's count: it is neither
    // decoded nor logged.
    if (frame.size() - 1 > OversizeReporter::MaxContentLength) {
        m_oversized->dropped(); // a flood: not worth the disk, and no frame
        return;
    }
    const QDateTime now = m_clock();
    // Content longer than MaxContentLength but within the reporter's limit is logged and counted
    // in m_tooLong, but not decoded.
    if (frame.size() - 1 <= MaxContentLength) {
        // The frame takes its own time into the store; a recording loading meanwhile keeps its own.
        m_telemetry.timeLeft = FrameTime::at(now.toMSecsSinceEpoch(), TimeForm::Full);
        decodeFrame(m_telemetry, QByteArrayView(frame).sliced(1), m_telemetry.timeLeft);
        ++m_decoded;
        emit frameDecoded(m_telemetry.store.recordCount());
    } else {
        // No telemetry frame is that long: decoding it would only cost memory. The log keeps it.
        ++m_tooLong;
    }

    // The log gets the frame as received, escapes kept. frameLogged and frameNotLogged carry the
    // content without its command byte, and only for frames small enough to be decoded.
    const CaptureLogResult logged = m_log.append(now, rawFrame);
    if (logged.ok()) {
        emit logAppended(logged.bytes, logged.path);
        if (frame.size() - 1 <= MaxContentLength)
            emit frameLogged(frame.sliced(1), now.toMSecsSinceEpoch());
    } else {
        emit logFailed(logged.error, logged.path, logged.newEpisode);
        if (frame.size() - 1 <= MaxContentLength)
            emit frameNotLogged(frame.sliced(1), now.toMSecsSinceEpoch());
    }
}
