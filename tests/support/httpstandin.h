#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for the tests and benchmarks of HTTP clients: each request is
// answered by a function of the test, over plain TCP or TLS (QSslServer with the test's certificate),
// keeping connections alive, and can be cut off or held back to show what the client does.

#include "tests/support/httphead.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSslConfiguration>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>

struct HttpRequest {
    QByteArray method;
    QByteArray target; ///< path and query as sent
    QHash<QByteArray, QByteArray> headers; ///< names in lower case

    QByteArray header(const QByteArray &name) const { return headers.value(name.toLower()); }
    QUrl url(const QUrl &base) const { return base.resolved(QUrl::fromEncoded(target)); }
};

struct HttpResponse {
    int status = 200;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    qsizetype cutAfter = -1; ///< >= 0: the connection is closed after this many bytes of the body
    int delayMs = 0; ///< the answer is sent this late
    bool announceLength = true; ///< false: no Content-Length, the body ends with the connection
    int dripMs = 0; ///< > 0: the body is sent one byte every dripMs milliseconds

    void addHeader(const QByteArray &name, const QByteArray &value) { headers.append({ name, value }); }

    static HttpResponse json(QByteArray body, int status = 200)
    {
        HttpResponse r;
        r.status = status;
        r.body = std::move(body);
        r.addHeader("Content-Type", "application/json");
        return r;
    }
};

class HttpStandIn final : public QObject
{
public:
    using Handler = std::function<HttpResponse(const HttpRequest &)>;

    /** Listens on 127.0.0.1 on a free port; with tls set, TLS with that configuration. */
    explicit HttpStandIn(Handler handler, const QSslConfiguration *tls = nullptr)
        : m_handler(std::move(handler))
    {
        if (tls) {
            auto server = std::make_unique<QSslServer>();
            server->setSslConfiguration(*tls);
            server->setHandshakeTimeout(5000);
            m_server = std::move(server);
        } else {
            m_server = std::make_unique<QTcpServer>();
        }
        connect(m_server.get(), &QTcpServer::pendingConnectionAvailable, this, &HttpStandIn::accept);
        m_server->listen(QHostAddress::LocalHost);
    }

    bool isListening() const { return m_server->isListening(); }
    quint16 port() const { return m_server->serverPort(); }
    QUrl url(const QString &path, bool https = false) const
    {
        return QUrl(QStringLiteral("%1://127.0.0.1:%2%3")
                        .arg(https ? QStringLiteral("https") : QStringLiteral("http"))
                        .arg(port())
                        .arg(path));
    }

    const QList<HttpRequest> &requests() const { return m_requests; }
    /** Whether requests() keeps every request (the default); a long run that measures memory keeps none. */
    void keepRequests(bool keep) { m_keepRequests = keep; }
    /** The most requests that were waiting for their answer at one time. */
    int mostInFlight() const { return m_mostInFlight; }

private:
    void accept()
    {
        while (QTcpSocket *socket = m_server->nextPendingConnection()) {
            socket->setParent(this);
            socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QObject::destroyed, this, [this, socket] { m_buffers.remove(socket); });
            readFrom(socket);
        }
    }

    void readFrom(QTcpSocket *socket)
    {
        QByteArray &buffer = m_buffers[socket];
        buffer.append(socket->readAll());
        for (qsizetype end; (end = buffer.indexOf("\r\n\r\n")) >= 0;) {
            HttpRequest request;
            readHttpHead(buffer.left(end), request);
            buffer.remove(0, end + 4);
            if (m_keepRequests)
                m_requests.append(request);
            m_mostInFlight = std::max(m_mostInFlight, ++m_inFlight);
            const HttpResponse response = m_handler(request);
            if (response.delayMs > 0)
                QTimer::singleShot(response.delayMs, socket, [this, socket, response] { answer(socket, response); });
            else
                answer(socket, response);
        }
    }

    void answer(QTcpSocket *socket, const HttpResponse &response)
    {
        --m_inFlight;
        QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reason(response.status) + "\r\n";
        for (const auto &[name, value] : response.headers)
            head += name + ": " + value + "\r\n";
        if (response.announceLength)
            head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
        else
            head += "Connection: close\r\n";
        head += "\r\n";
        if (response.dripMs > 0) {
            socket->write(head);
            drip(socket, response.body, response.dripMs);
            return;
        }
        if (response.cutAfter >= 0) {
            socket->write(head + response.body.left(response.cutAfter));
            socket->disconnectFromHost();
            return;
        }
        socket->write(head + response.body);
        if (!response.announceLength)
            socket->disconnectFromHost();
    }

    void drip(QTcpSocket *socket, QByteArray rest, int everyMs)
    {
        if (rest.isEmpty())
            return;
        QTimer::singleShot(everyMs, socket, [this, socket, rest, everyMs] {
            socket->write(rest.first(1));
            drip(socket, rest.sliced(1), everyMs);
        });
    }

    static QByteArray reason(int status)
    {
        switch (status) {
        case 200:
            return "OK";
        case 302:
            return "Found";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 429:
            return "Too Many Requests";
        case 500:
            return "Internal Server Error";
        case 503:
            return "Service Unavailable";
        default:
            return "Status";
        }
    }

    Handler m_handler;
    std::unique_ptr<QTcpServer> m_server;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QList<HttpRequest> m_requests;
    bool m_keepRequests = true;
    int m_inFlight = 0;
    int m_mostInFlight = 0;
};
