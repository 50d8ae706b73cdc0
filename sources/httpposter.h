#pragma once
// Posts to one URL over HTTP/1.1 on a few keep-alive connections of its own, one request on each at a
// time (posts are not pipelined: a post is not repeated unless its connection broke before the answer).
// It runs in the caller's thread: a post costs a write and a read on its socket, and nothing crosses
// threads, which lets a backlog of small posts drain many times faster than through the network
// access manager. https is TLS with the system's certificate authorities (and those of the default
// TLS configuration), offered as http/1.1.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

#include <deque>
#include <memory>
#include <vector>

class QAbstractSocket;

/** What came back for one post. */
struct HttpAnswer {
    int status = 0; ///< 0: no answer; error says why
    QByteArray reason;
    QByteArray body; ///< its first BodyKept bytes
    QString error;
};

/** How far an answer in buffer goes. */
enum class HttpAnswerParse { Incomplete, Complete, Malformed };

/**
 * Reads one answer from the start of in (interim 1xx answers skipped). closed: the peer has closed
 * the connection, which ends a body sent without a length. On Complete, consumed is how many bytes
 * of in it took and keepAlive whether the connection may carry another request.
 */
HttpAnswerParse parseHttpAnswer(
    const QByteArray &in, bool closed, HttpAnswer &answer, qsizetype &consumed, bool &keepAlive);

class HttpPoster : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HttpPoster)

public:
    static constexpr qsizetype BodyKept = 64 * 1024;
    /** An answer longer than this is taken for a fault of the peer. */
    static constexpr qsizetype LongestAnswer = 1024 * 1024;

    HttpPoster(QUrl url, QByteArray contentType, QByteArray userAgent, int connections, QObject *parent = nullptr);
    ~HttpPoster() override;

    /** A post that gets no byte of answer for this long is given up with "no answer in time". */
    void setTimeout(int ms) { m_timeoutMs = ms; }

    /** Queues a post; answered(tag, ...) comes once for it, later, never from inside this call. */
    void post(qint64 tag, QByteArray body);
    /** Posts queued or on their way. */
    int pending() const;

signals:
    void answered(qint64 tag, const HttpAnswer &answer);

private:
    struct Request {
        qint64 tag = 0;
        QByteArray body;
        bool retried = false;
    };
    struct Connection;

    void dispatch();
    void scheduleDispatch();
    Connection *open();
    void send(Connection &connection);
    void onReadable(Connection &connection);
    void onClosed(Connection &connection, const QString &error);
    void finish(Connection &connection, HttpAnswer answer, bool keepOpen);
    void drop(Connection &connection);
    QByteArray requestBytes(const QByteArray &body) const;
    static QString socketErrorText(const QAbstractSocket &socket);

    QUrl m_url;
    QByteArray m_head; ///< the request up to the Content-Length value
    int m_maxConnections;
    int m_timeoutMs = 30'000;
    std::deque<Request> m_queue;
    std::vector<std::unique_ptr<Connection>> m_connections;
    bool m_dispatchScheduled = false;
};
