#include "sources/liveclient.h"

#include "core/framedecoder.h"

#include <QElapsedTimer>
#include <QTcpSocket>

#include <array>

namespace {

// Bytes taken from the socket at a time, and how long one turn of handling may keep the event loop
// waiting: a server that floods the client slows reception down, not the window.
constexpr qint64 ReadChunkBytes = 64 * 1024;
constexpr qint64 SocketBufferBytes = 256 * 1024;
constexpr qint64 TimeSliceMs = 40;

constexpr std::array<const char *, 10> StateTexts{
    "Closed",     "Open",          "Listening", "Connection pending", "Resolving host", "Host resolved",
    "Connecting", "Connected", "Peer is closing the connection", "Error",
};

} // namespace

LiveClient::LiveClient(Telemetry &telemetry, QObject *parent)
    : QObject(parent)
    , m_telemetry(telemetry)
    , m_socket(new QTcpSocket(this))
    , m_clock(systemClock())
{
    m_log.setClock(m_clock);
    m_socket->setReadBufferSize(SocketBufferBytes);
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
    m_log.setClock(m_clock);
}

void LiveClient::connectToServer()
{
    if (m_socket->state() != QAbstractSocket::UnconnectedState)
        disconnectFromServer();
    drainSocket();
    m_deframer.reset(); // a new connection starts outside any frame
    m_sticky = Sticky::None;
    m_socketError.clear();
    m_socket->connectToHost(m_host, m_port, QIODevice::ReadOnly);
    emit stateChanged(socketState());
}

void LiveClient::disconnectFromServer()
{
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
    return Closed;
}

QString LiveClient::stateText(State state)
{
    const auto i = static_cast<std::size_t>(state);
    return i < StateTexts.size() ? QString::fromLatin1(StateTexts[i]) : QString();
}

void LiveClient::onReadyRead()
{
    pump();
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
    m_sticky = error == QAbstractSocket::RemoteHostClosedError ? Sticky::PeerClosed : Sticky::Error;
    m_socketError = m_socket->errorString();
    emit stateChanged(socketState());
}

void LiveClient::schedulePump()
{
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
    while (readChunk()) { }
}

bool LiveClient::readChunk()
{
    if (m_socket->bytesAvailable() <= 0)
        return false;
    const QByteArray data = m_socket->read(ReadChunkBytes);
    if (data.isEmpty())
        return false;
    m_deframer.feed(data, [this](QByteArrayView frame) {
        m_pending.emplace_back(frame.toByteArray());
        m_pendingBytes += frame.size();
    });
    return true;
}

void LiveClient::pump()
{
    // A slot of frameDecoded or logFailed may open a modal dialog whose event loop brings the next
    // readyRead here again; the outer run picks those bytes up.
    if (m_pumping)
        return;
    m_pumping = true;
    QElapsedTimer slice;
    slice.start();
    bool yielded = false;
    while (!yielded) {
        if (m_pending.empty() && !readChunk())
            break;
        while (!m_pending.empty()) {
            const QByteArray frame = std::move(m_pending.front());
            m_pending.pop_front();
            m_pendingBytes -= frame.size();
            handleFrame(frame);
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
    const QByteArray frame = undoKissEscapes(rawFrame);
    if (frame.size() - 1 < MinContentLength) {
        ++m_ignored;
        return;
    }

    const QDateTime now = m_clock();
    const QString stamp = receptionTimeText(now);
    m_telemetry.store.setCurrentTimestamp(stamp);
    decodeFrame(m_telemetry, QByteArrayView(frame).sliced(1), stamp);
    ++m_decoded;
    emit frameDecoded(m_telemetry.store.recordCount());

    QByteArray wire;
    wire.reserve(rawFrame.size() + 2);
    wire.append(static_cast<char>(Kiss::Fend));
    wire.append(rawFrame);
    wire.append(static_cast<char>(Kiss::Fend));
    const CaptureLogResult logged = m_log.append(now, wire);
    if (logged.ok)
        emit logAppended(logged.bytes, logged.path);
    else
        emit logFailed(logged.error, logged.path, logged.newEpisode);
}
