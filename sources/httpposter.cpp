/*
 * A small HTTP/1.1 POST client over plain TCP or TLS sockets. post() queues tagged bodies.
 * dispatch() hands each one to an idle connection, opening new ones up to m_maxConnections, and a
 * connection carries one request at a time. Answers are read by parseHttpAnswer; finish() emits
 * answered(tag, answer), keeps the connection only when the answer allows it, and dispatches
 * again. A single-shot timer for each connection bounds how long it may stay silent. A kept-alive
 * connection that the peer closes before sending anything has its post retried once on a new
 * connection.
 */
#include "sources/httpposter.h"

#include <QPointer>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <optional>

namespace {

// How many bytes may arrive without the blank line that ends a head before the input counts as
// malformed rather than incomplete.
constexpr qsizetype LongestHead = 64 * 1024;

bool allDigits(QByteArrayView text)
{
    // Empty text is not a number here.
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

// Reads one final answer from the start of in, skipping any 1xx answers before it. On Complete,
// answer holds the status, reason and at most BodyKept body bytes, consumed is the number of bytes
// used, and keepAlive tells whether the connection may carry another post. closed says whether the
// peer has ended the connection, which is what ends a body given no length.
HttpAnswerParse parseHttpAnswer(
    const QByteArray &in, bool closed, HttpAnswer &answer, qsizetype &consumed, bool &keepAlive)
{
    qsizetype at = 0;
    for (;;) {
        const qsizetype headEnd = in.indexOf("\r\n\r\n", at);
        if (headEnd < 0)
            return in.size() - at > LongestHead ? HttpAnswerParse::Malformed : HttpAnswerParse::Incomplete;
        const QByteArrayView head(in.constData() + at, headEnd - at);
        qsizetype statusEnd = head.indexOf("\r\n");
        // A head without a line break is only a status line.
        if (statusEnd < 0)
            statusEnd = head.size();
        // The status line needs "HTTP/1." then a space, three digits at 9 to 11 and, if it is
        // longer, a space at 12: "HTTP/1.1 201 Created" passes, while "HTTP/1.1 20 OK" fails
        // because "20 " is not three digits.
        const QByteArrayView statusLine = head.first(statusEnd);
        // "HTTP/1.1 201 Created"
        if (statusLine.size() < 12 || !statusLine.startsWith("HTTP/1.") || statusLine[8] != ' '
            || !allDigits(statusLine.sliced(9, 3)) || (statusLine.size() > 12 && statusLine[12] != ' '))
            return HttpAnswerParse::Malformed;
        const int status = statusLine.sliced(9, 3).toInt();
        // Only "HTTP/1.0" counts as 1.0; every other minor digit is treated like 1.1.
        const bool http10 = statusLine[7] == '0';
        std::optional<qint64> length;
        bool chunked = false;
        bool close = false;
        bool keepAliveAsked = false;
        // Header lines start after the status line's CRLF, and each one ends at the next CRLF or
        // at the end of the head.
        for (qsizetype line = statusEnd + 2; line < head.size();) {
            qsizetype end = head.indexOf("\r\n", line);
            if (end < 0)
                end = head.size();
            const QByteArrayView field = head.sliced(line, end - line);
            line = end + 2;
            const qsizetype colon = field.indexOf(':');
            // A line with no colon, or one that starts with a colon, is malformed.
            if (colon <= 0)
                return HttpAnswerParse::Malformed;
            // Names and values are compared in lower case; the value is trimmed of blanks.
            const QByteArray name = field.first(colon).toByteArray().toLower();
            const QByteArray value = field.sliced(colon + 1).toByteArray().trimmed().toLower();
            if (name == "content-length") {
                // A repeated Content-Length must be the same number. At most 15 digits keeps
                // toLongLong well short of overflow.
                if (!allDigits(value) || value.size() > 15 || (length && *length != value.toLongLong()))
                    return HttpAnswerParse::Malformed;
                length = value.toLongLong();
            } else if (name == "transfer-encoding") {
                // The last Transfer-Encoding line wins, and it is chunked only if its value ends
                // in "chunked".
                chunked = value.endsWith("chunked");
            } else if (name == "connection") {
                // close and keep-alive may appear anywhere in the comma-separated list.
                for (const QByteArray &token : value.split(',')) {
                    close = close || token.trimmed() == "close";
                    keepAliveAsked = keepAliveAsked || token.trimmed() == "keep-alive";
                }
            }
        }
        at = headEnd + 4;
        // An interim answer's head is used up and its fields are discarded; the loop then looks
        // for the next head in the same buffer.
        if (status < 200)
            continue; // an interim answer; the real one follows
        answer.status = status;
        // The reason is whatever follows "HTTP/1.1 201 ", trimmed; it is empty when the status
        // line has 12 or 13 bytes.
        answer.reason = statusLine.size() > 13 ? statusLine.sliced(13).toByteArray().trimmed() : QByteArray();
        answer.body.clear();
        // HTTP/1.1 stays open unless the peer says close; HTTP/1.0 stays open only if it asks for
        // keep-alive. "HTTP/1.0 200 OK" with no Connection field gives false.
        keepAlive = !close && (!http10 || keepAliveAsked);
        // 204 and 304 never carry a body, whatever their headers say.
        if (status == 204 || status == 304) {
            consumed = at;
            return HttpAnswerParse::Complete;
        }
        if (chunked) {
            for (;;) {
                const qsizetype sizeEnd = in.indexOf("\r\n", at);
                if (sizeEnd < 0)
                    return HttpAnswerParse::Incomplete;
                QByteArray sizeText = in.mid(at, sizeEnd - at);
                if (const qsizetype extension = sizeText.indexOf(';'); extension >= 0)
                    sizeText.truncate(extension);
                sizeText = sizeText.trimmed();
                bool ok = false;
                // The chunk size is hex and may carry an extension after ';': "1a;x=y" reads as
                // 26. More than 15 digits, or anything that is not hex, is malformed.
                const qint64 size = sizeText.size() <= 15 ? sizeText.toLongLong(&ok, 16) : -1;
                if (!ok || size < 0)
                    return HttpAnswerParse::Malformed;
                at = sizeEnd + 2;
                // The last chunk: any trailer lines are skipped up to the empty line, which ends
                // the answer.
                if (size == 0) {
                    // Trailer fields up to an empty line.
                    for (;;) {
                        const qsizetype end = in.indexOf("\r\n", at);
                        if (end < 0)
                            return HttpAnswerParse::Incomplete;
                        const bool last = end == at;
                        at = end + 2;
                        if (last) {
                            consumed = at;
                            return HttpAnswerParse::Complete;
                        }
                    }
                }
                // The chunk's data and its closing CRLF must both be in the buffer.
                if (in.size() - at < size + 2)
                    return HttpAnswerParse::Incomplete;
                if (in[at + size] != '\r' || in[at + size + 1] != '\n')
                    return HttpAnswerParse::Malformed;
                // Once BodyKept bytes are held, the rest of the chunks are still checked and
                // skipped but not kept.
                answer.body += in.mid(at, std::min<qint64>(size, HttpPoster::BodyKept - answer.body.size()));
                at += size + 2;
            }
        }
        // Only reached without chunked encoding: the chunked loop only ever returns, so chunked
        // takes precedence over Content-Length.
        if (length) {
            if (in.size() - at < *length)
                return HttpAnswerParse::Incomplete;
            // Only BodyKept bytes are kept, but consumed covers the whole length, so any bytes
            // after it belong to whatever follows the answer.
            answer.body = in.mid(at, std::min<qint64>(*length, HttpPoster::BodyKept));
            consumed = at + *length;
            return HttpAnswerParse::Complete;
        }
        // No length: the body runs to the end of the connection.
        keepAlive = false;
        // While the connection is open, such a body can never be complete.
        if (!closed)
            return HttpAnswerParse::Incomplete;
        answer.body = in.mid(at, HttpPoster::BodyKept);
        consumed = in.size();
        return HttpAnswerParse::Complete;
    }
}

// One socket and its state. request is set while a post is on its way, and in gathers the bytes of
// its answer.
struct HttpPoster::Connection {
    QAbstractSocket *socket = nullptr; ///< a QSslSocket for https
    QTimer *timer = nullptr; ///< the socket's child
    bool ready = false; ///< connected (and encrypted)
    bool reused = false; ///< has carried an answered post
    std::optional<Request> request; ///< the post on its way
    QByteArray in;
};

// Builds once the head every post shares, up to the Content-Length value; requestBytes() adds the
// length and the body for each post.
HttpPoster::HttpPoster(QUrl url, QByteArray contentType, QByteArray userAgent, int connections, QObject *parent)
    : QObject(parent)
    , m_url(std::move(url))
    , m_maxConnections(std::max(connections, 1))
{
    // An empty path is sent as "/", and any query is kept as encoded.
    QByteArray target = m_url.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty())
        target = "/";
    if (m_url.hasQuery())
        target += '?' + m_url.query(QUrl::FullyEncoded).toLatin1();
    QByteArray host = m_url.host(QUrl::FullyEncoded).toLatin1();
    // An IPv6 literal is bracketed in Host.
    if (host.contains(':'))
        host = '[' + host + ']';
    const bool https = m_url.scheme() == QLatin1String("https");
    if (m_url.port() != -1 && m_url.port() != (https ? 443 : 80))
        host += ':' + QByteArray::number(m_url.port());
    m_head = "POST " + target + " HTTP/1.1\r\nHost: " + host + "\r\nContent-Type: " + contentType
        + "\r\nUser-Agent: " + userAgent + "\r\nAccept: */*\r\nContent-Length: ";
}

HttpPoster::~HttpPoster()
{
    // drop() erases the connection from m_connections, so this loop ends.
    while (!m_connections.empty())
        drop(*m_connections.back());
}

void HttpPoster::post(qint64 tag, QByteArray body)
{
    // Requests go out in the order they were posted, and dispatching waits for the event loop.
    m_queue.push_back(Request { tag, std::move(body) });
    scheduleDispatch();
}

int HttpPoster::pending() const
{
    // Counts both queued posts and the posts now on their way.
    int onTheirWay = 0;
    for (const auto &connection : m_connections)
        onTheirWay += connection->request ? 1 : 0;
    return int(m_queue.size()) + onTheirWay;
}

void HttpPoster::scheduleDispatch()
{
    // Many posts in one event-loop turn lead to a single dispatch. The flag is cleared before
    // dispatch() runs, so dispatch can be scheduled again from inside it.
    if (m_dispatchScheduled)
        return;
    m_dispatchScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_dispatchScheduled = false;
        dispatch();
    });
}

void HttpPoster::dispatch()
{
    // The first idle connection is reused, otherwise a new one is opened. When all connections are
    // busy and the limit is reached, the rest stay queued until finish() or a dropped connection
    // dispatches again.
    while (!m_queue.empty()) {
        Connection *free = nullptr;
        for (const auto &connection : m_connections) {
            if (!connection->request) {
                free = connection.get();
                break;
            }
        }
        if (!free) {
            if (int(m_connections.size()) >= m_maxConnections)
                return;
            // A new connection is not ready yet: send() only starts its timer, and the ready
            // handler writes the request once the socket connects.
            free = open();
        }
        free->request = std::move(m_queue.front());
        m_queue.pop_front();
        send(*free);
    }
}

HttpPoster::Connection *HttpPoster::open()
{
    auto owned = std::make_unique<Connection>();
    Connection *connection = owned.get();
    const bool https = m_url.scheme() == QLatin1String("https");
    // The sockets are children of the poster, and the timer is the socket's child, so deleting the
    // socket takes the timer with it.
    QSslSocket *tls = https ? new QSslSocket(this) : nullptr;
    connection->socket = tls ? static_cast<QAbstractSocket *>(tls) : new QTcpSocket(this);
    QAbstractSocket *socket = connection->socket;
    connection->timer = new QTimer(socket);
    connection->timer->setSingleShot(true);
    m_connections.push_back(std::move(owned));

    // Writes the request that was assigned while the connection was still coming up.
    auto ready = [this, connection] {
        connection->ready = true;
        connection->socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        if (connection->request)
            send(*connection);
    };
    if (tls) {
        QSslConfiguration configuration = tls->sslConfiguration();
        // ALPN offers only http/1.1, which is all that parseHttpAnswer reads.
        configuration.setAllowedNextProtocols({ QByteArrayLiteral("http/1.1") });
        tls->setSslConfiguration(configuration);
        // The socket is the context object of every handler, so they are all disconnected once the
        // socket is deleted.
        connect(tls, &QSslSocket::encrypted, socket, ready);
    } else {
        connect(socket, &QAbstractSocket::connected, socket, ready);
    }
    connect(socket, &QAbstractSocket::readyRead, socket, [this, connection] { onReadable(*connection); });
    connect(socket, &QAbstractSocket::errorOccurred, socket,
        [this, connection] { onClosed(*connection, socketErrorText(*connection->socket)); });
    connect(socket, &QAbstractSocket::disconnected, socket,
        [this, connection] { onClosed(*connection, QStringLiteral("the peer closed the connection")); });
    // Silence for m_timeoutMs ends the post with an error and drops the connection.
    connect(connection->timer, &QTimer::timeout, socket, [this, connection] {
        HttpAnswer answer;
        answer.error = QStringLiteral("no answer in time");
        finish(*connection, answer, false);
    });

    // With no port in the URL, the scheme's default is used.
    const quint16 port = quint16(m_url.port(https ? 443 : 80));
    if (tls)
        tls->connectToHostEncrypted(m_url.host(), port);
    else
        socket->connectToHost(m_url.host(), port);
    return connection;
}

void HttpPoster::send(Connection &connection)
{
    // The timer covers connecting, writing and waiting; a socket that is not ready gets the bytes
    // from the ready handler instead.
    connection.in.clear();
    connection.timer->start(m_timeoutMs);
    if (connection.ready)
        connection.socket->write(requestBytes(connection.request->body));
}

QByteArray HttpPoster::requestBytes(const QByteArray &body) const
{
    QByteArray bytes;
    // The 24 spare bytes hold the length digits and the CRLFs.
    bytes.reserve(m_head.size() + 24 + body.size());
    bytes += m_head;
    bytes += QByteArray::number(body.size());
    bytes += "\r\n\r\n";
    bytes += body;
    return bytes;
}

void HttpPoster::onReadable(Connection &connection)
{
    connection.in += connection.socket->readAll();
    if (connection.in.isEmpty())
        return;
    // Bytes arriving while no post is on its way.
    if (!connection.request) {
        // Bytes nobody asked for: the connection cannot be trusted with the next post.
        drop(connection);
        scheduleDispatch();
        return;
    }
    // Any new bytes restart the deadline, so the timer measures silence, not the answer's total
    // time.
    connection.timer->start(m_timeoutMs);
    HttpAnswer answer;
    qsizetype consumed = 0;
    bool keepAlive = false;
    switch (parseHttpAnswer(connection.in, false, answer, consumed, keepAlive)) {
    case HttpAnswerParse::Complete:
        // The connection is kept only if the peer allows it and nothing follows the answer; extra
        // bytes get it dropped.
        finish(connection, std::move(answer), keepAlive && consumed == connection.in.size());
        return;
    case HttpAnswerParse::Incomplete:
        // An incomplete answer is waited for only up to LongestAnswer bytes, then treated as
        // malformed.
        if (connection.in.size() <= LongestAnswer)
            return;
        [[fallthrough]];
    case HttpAnswerParse::Malformed:
        answer = HttpAnswer {};
        answer.error = QStringLiteral("the peer's answer is not HTTP/1.1");
        finish(connection, answer, false);
        return;
    }
}

void HttpPoster::onClosed(Connection &connection, const QString &error)
{
    // The peer closed or failed an idle connection; dispatching again lets queued posts use a new
    // one.
    if (!connection.request) {
        drop(connection); // an idle connection the peer closed
        scheduleDispatch();
        return;
    }
    // With closed set, a body given no length is complete at this point.
    connection.in += connection.socket->readAll();
    HttpAnswer answer;
    qsizetype consumed = 0;
    bool keepAlive = false;
    if (!connection.in.isEmpty()
        && parseHttpAnswer(connection.in, true, answer, consumed, keepAlive) == HttpAnswerParse::Complete) {
        finish(connection, std::move(answer), false);
        return;
    }
    // Retried only once, only on a connection that has carried an answer before, and only if
    // nothing came back. It goes to the front of the queue to keep the posts in order.
    if (connection.in.isEmpty() && connection.reused && !connection.request->retried) {
        // A kept-alive connection the peer closed as the post went out: once more on a new one.
        Request request = std::move(*connection.request);
        request.retried = true;
        m_queue.push_front(std::move(request));
        drop(connection);
        scheduleDispatch();
        return;
    }
    // Anything else ends the post with the reason the caller gave.
    answer = HttpAnswer {};
    answer.error = error;
    finish(connection, answer, false);
}

void HttpPoster::finish(Connection &connection, HttpAnswer answer, bool keepOpen)
{
    // The tag is copied and the state reset before drop(), which destroys the connection, and
    // before the signal, so receivers see the connection as free.
    const qint64 tag = connection.request->tag;
    connection.request.reset();
    connection.in.clear();
    connection.timer->stop();
    connection.reused = true;
    if (!keepOpen)
        drop(connection);
    // QPointer tells whether a receiver deleted the poster during the signal.
    const QPointer<HttpPoster> alive(this);
    emit answered(tag, answer);
    if (alive) // a receiver may have ended the poster's owner
        dispatch();
}

void HttpPoster::drop(Connection &connection)
{
    QAbstractSocket *socket = connection.socket;
    // Disconnecting first keeps abort() from calling onClosed() again. deleteLater() is used
    // because this can run inside one of the socket's own signals.
    socket->disconnect();
    connection.timer->stop();
    socket->abort();
    socket->deleteLater();
    // This destroys the Connection, so callers must not touch it after drop().
    std::erase_if(m_connections, [&connection](const auto &owned) { return owned.get() == &connection; });
}

QString HttpPoster::socketErrorText(const QAbstractSocket &socket)
{
    // Common socket errors get short texts; any other error carries Qt's own error string.
    switch (socket.error()) {
    case QAbstractSocket::ConnectionRefusedError:
        return QStringLiteral("connection refused");
    case QAbstractSocket::RemoteHostClosedError:
        return QStringLiteral("the peer closed the connection");
    case QAbstractSocket::HostNotFoundError:
        return QStringLiteral("host not found");
    case QAbstractSocket::SocketTimeoutError:
        return QStringLiteral("no answer in time");
    case QAbstractSocket::SslHandshakeFailedError:
        return QStringLiteral("TLS handshake failed (certificate not trusted?)");
    default:
        return QStringLiteral("network error (%1)").arg(socket.errorString());
    }
}
