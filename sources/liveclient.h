#pragma once
// The live KISS client: receives frames from a KISS server over TCP, decodes them and logs them.
//
// The server sends a byte stream of KISS frames, e.g. a data frame and a timestamp frame:
//   C0 00 <125 frame bytes, C0 as DB DC, DB as DB DD> C0  C0 09 <8 bytes of ms since 1970> C0
// One read from the socket can hold part of a frame or many frames; the client cuts the stream into
// frames itself. Frames whose content (after the command byte, escapes undone) is shorter than
// 87 bytes are ignored, so timestamp frames never reach the decoder or the log; those longer than
// MaxContentLength are logged as received but not decoded, and those over 4 KiB (a peer flooding the
// disk: no real frame comes near) are neither, only counted and reported once a minute. The client
// never writes to the socket.
//
// A peer that vanishes without closing (cable pulled, NAT state dropped) is noticed by TCP keep-alive
// and by an idle watchdog: no byte for idleTimeout() closes the connection with an "Error". With
// automatic reconnection switched on, a failed or lost connection is tried again after 1 s, 2 s, 4 s
// ... up to 30 s; the wait goes back to 1 s once a connection has delivered data.

#include "core/telemetry.h"
#include "sources/capturelog.h"
#include "sources/floodguard.h"
#include "sources/kissframing.h"
#include "sources/utcclock.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QObject>
#include <QString>

#include <deque>

class QTcpSocket;
class QTimer;

/** The waits before a new attempt: firstMs, doubled after every failed attempt up to longestMs. */
struct LiveRetryDelays {
    int firstMs = 1000;
    int longestMs = 30000;
};

class LiveClient final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LiveClient)

public:
    /** The connection states the window shows: the number is what socketState() returns. */
    enum State {
        Closed = 0,
        Open = 1,
        Listening = 2,
        ConnectionPending = 3,
        ResolvingHost = 4,
        HostResolved = 5,
        Connecting = 6,
        Connected = 7,
        PeerClosing = 8,
        Error = 9,
    };

    /** Content bytes (after the command byte) a frame needs to be decoded. */
    static constexpr qsizetype MinContentLength = 87;
    /** Content bytes beyond which a frame is logged as received but not decoded (no telemetry frame). */
    static constexpr qsizetype MaxContentLength = 1024;
    /** A frame longer than this without a closing FEND is dropped. */
    static constexpr qsizetype MaxFrameLength = 64 * 1024;
    /** Without a byte from the server for this long the connection is taken as lost (10 minutes). */
    static constexpr int DefaultIdleTimeoutMs = 10 * 60 * 1000;
    /** The first wait before trying again, doubled after every failed attempt up to LongestRetryMs. */
    static constexpr int FirstRetryMs = LiveRetryDelays {}.firstMs;
    static constexpr int LongestRetryMs = LiveRetryDelays {}.longestMs;

    explicit LiveClient(Telemetry &telemetry, QObject *parent = nullptr, LiveRetryDelays retryDelays = {});
    ~LiveClient() override;

    void setServer(const QString &host, quint16 port);
    QString host() const { return m_host; }
    quint16 port() const { return m_port; }

    /** Folder of the daily capture logs (the program's folder in the window, --log-dir headless). */
    void setLogFolder(const QString &folder);
    QString logFolder() const;
    /** The clock that stamps frames and names the logs (tests inject one). */
    void setClock(Clock clock);

    /** Idle watchdog in ms (0 switches it off): a connection silent for this long is closed as lost. */
    void setIdleTimeout(int ms);
    int idleTimeout() const { return m_idleTimeoutMs; }

    /**
     * Whether a failed or lost connection is tried again by itself, with the back-off above, until
     * disconnectFromServer(). Off by default: the user tries again.
     */
    void setAutoReconnect(bool on);
    bool autoReconnect() const { return m_autoReconnect; }
    /** True while a new attempt is waiting; retryRemainingMs() says how long it still waits. */
    bool reconnectPending() const;
    int retryRemainingMs() const;

    /** Starts a connection attempt with a fresh deframer; clears an "Error" shown from before. */
    void connectToServer();
    /** Closes the connection in any state and stops any retries. Frames received whole are still handled. */
    void disconnectFromServer();
    /**
     * While held, frames received wait (in the socket and here) instead of being decoded and logged;
     * releasing handles them in order. For a merge that reads the store on another thread.
     */
    void setHeld(bool held);

    /**
     * The state as a number 0..9 (State). A socket error shows as Error and a connection closed by the
     * server as PeerClosing, each until the next connectToServer() or disconnectFromServer().
     */
    State socketState() const;
    /** "Closed", "Connecting", "Connected", ... for socketState(). */
    QString socketStateText() const { return stateText(socketState()); }

    static QString stateText(State state);

    /** The last socket error in the system's words (empty while there is none). */
    QString lastSocketError() const { return m_socketError; }

    qint64 framesDecoded() const { return m_decoded; }
    qint64 framesIgnored() const { return m_ignored; }
    /** Frames longer than MaxContentLength: logged, not decoded. */
    qint64 framesTooLong() const { return m_tooLong; }
    /** Frames over OversizeReporter::MaxContentLength: neither logged nor decoded. */
    qint64 framesOversized() const { return m_oversized->total(); }
    /** Reports the oversized frames (its interval can be set). */
    OversizeReporter &oversizeReporter() { return *m_oversized; }
    /** Frames dropped because they grew beyond MaxFrameLength without a closing FEND. */
    qint64 framesDropped() const { return m_deframer.droppedFrames(); }
    /** Bytes held by the client: the frame being collected and whole frames not yet handled. */
    qint64 bufferedBytes() const { return m_deframer.pendingBytes() + m_pendingBytes; }

signals:
    /** A frame has been decoded into record recordIndex (the newest); emitted before it is logged. */
    void frameDecoded(int recordIndex);
    /** The frame's log entry is on disk: bytes of the frame as received (FENDs included) and the file. */
    void logAppended(qint64 bytes, const QString &path);
    /**
     * A telemetry frame (content after the command byte, escapes undone) is in the capture log, received
     * at receivedMs (ms since 1970-01-01 UTC); emitted after logAppended. This is what may leave the
     * station: frames the log could not take, and frames too long to decode, are not announced.
     */
    void frameLogged(const QByteArray &content, qint64 receivedMs);
    /** A telemetry frame the capture log could not take (content as for frameLogged); emitted after logFailed. */
    void frameNotLogged(const QByteArray &content, qint64 receivedMs);
    /**
     * The frame could not be logged. message is "File Not Found", "File Already Open", "Disk Not Ready"
     * or the system's reason; newEpisode is true for the first failure after a success, the one
     * occasion for a message box. Decoding goes on either way.
     */
    void logFailed(const QString &message, const QString &path, bool newEpisode);
    /** socketState() may have changed. */
    void stateChanged(LiveClient::State state);
    /**
     * The connection failed or was lost (reason in the system's words, or "the server closed the
     * connection", or the idle watchdog's) and, with automatic reconnection, a new attempt follows
     * in delayMs; without it delayMs is -1.
     */
    void connectionLost(const QString &reason, int delayMs);
    /** count frames over 4 KiB were dropped since the last report (at most one a minute). */
    void oversizedFramesDropped(qint64 count);

private:
    void onReadyRead();
    void onSocketStateChanged(QAbstractSocket::SocketState state);
    void onSocketError(QAbstractSocket::SocketError error);
    void schedulePump();
    void pump();
    bool readChunk();
    void drainSocket();
    void handleFrame(const QByteArray &rawFrame);
    void startAttempt();
    void onConnected();
    void onIdle();
    void lose(const QString &reason);

    enum class Sticky { None, PeerClosed, Error };

    Telemetry &m_telemetry;
    QTcpSocket *m_socket;
    KissDeframer m_deframer { MaxFrameLength };
    CaptureLog m_log;
    Clock m_clock;
    QString m_host;
    quint16 m_port = 0;
    Sticky m_sticky = Sticky::None;
    QString m_socketError;

    std::deque<QByteArray> m_pending; // whole frames received, not yet handled
    qint64 m_pendingBytes = 0;
    bool m_pumping = false;
    bool m_held = false;
    bool m_pumpQueued = false;

    QTimer *m_idleTimer;
    int m_idleTimeoutMs = DefaultIdleTimeoutMs;
    QTimer *m_retryTimer;
    bool m_autoReconnect = false;
    bool m_wanted = false; // between connectToServer() and disconnectFromServer()
    int m_firstRetryMs;
    int m_longestRetryMs;
    int m_retryMs;

    qint64 m_decoded = 0;
    qint64 m_ignored = 0;
    qint64 m_tooLong = 0;
    OversizeReporter *m_oversized;
};
