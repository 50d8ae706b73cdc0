#pragma once
// A small HTTP/1.1 server on 127.0.0.1 standing in for a peer the forwarder posts to (the SatNOGS DB
// fetch tests have their own, httpstandin.h, that serves pages): it parses each
// request (keep-alive and pipelined ones too) and answers what the responder returns. It can run on its
// own thread (move it there, then call listen() through a queued call); the responder is then called
// on that thread.

#include "tests/support/httphead.h"

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

#include <functional>

struct PostRequest {
    QByteArray method;
    QByteArray target; ///< path and query
    QHash<QByteArray, QByteArray> headers; ///< names in lower case
    QByteArray body;

    /** The form fields of an application/x-www-form-urlencoded body. */
    QHash<QString, QString> form() const
    {
        QHash<QString, QString> fields;
        QByteArray plusless = body;
        plusless.replace('+', ' ');
        for (const QByteArray &pair : plusless.split('&')) {
            const qsizetype eq = pair.indexOf('=');
            if (eq > 0)
                fields.insert(QString::fromUtf8(QByteArray::fromPercentEncoding(pair.left(eq))),
                    QString::fromUtf8(QByteArray::fromPercentEncoding(pair.mid(eq + 1))));
        }
        return fields;
    }
};

struct PostAnswer {
    int status = 200;
    QByteArray body;
    QByteArray headers; ///< more header lines, each ending in CR LF
    int dripMs = 0; ///< > 0: the answer goes one byte every dripMs (a peer that stalls)
};

class HttpPostStandIn : public QObject
{
    Q_OBJECT

public:
    using Responder = std::function<PostAnswer(const PostRequest &)>;

    explicit HttpPostStandIn(Responder responder, QObject *parent = nullptr)
        : QObject(parent)
        , m_server(this)
        , m_responder(std::move(responder))
    {
        connect(&m_server, &QTcpServer::newConnection, this, &HttpPostStandIn::onConnection);
    }

    /** Listens on 127.0.0.1 (port 0: any free one); the port it got, 0 on failure. */
    Q_INVOKABLE quint16 listen(quint16 port = 0)
    {
        if (!m_server.isListening() && !m_server.listen(QHostAddress::LocalHost, port))
            return 0;
        return m_server.serverPort();
    }
    /** Stops listening and drops every connection (a peer gone down). */
    Q_INVOKABLE void close()
    {
        m_server.close();
        const auto sockets = findChildren<QTcpSocket *>();
        for (QTcpSocket *socket : sockets)
            socket->abort();
    }

private:
    void onConnection()
    {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            socket->setParent(this);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onData(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    }

    void onData(QTcpSocket *socket)
    {
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        QByteArray out;
        for (;;) {
            const qsizetype end = buffer.indexOf("\r\n\r\n");
            if (end < 0)
                break;
            PostRequest request;
            readHttpHead(buffer.left(end), request);
            const qsizetype length = request.headers.value("content-length", "0").toLongLong();
            if (buffer.size() < end + 4 + length)
                break;
            request.body = buffer.mid(end + 4, length);
            buffer.remove(0, end + 4 + length);
            const PostAnswer answer = m_responder(request);
            const QByteArray whole = "HTTP/1.1 " + QByteArray::number(answer.status)
                + " Stand-in\r\nContent-Length: " + QByteArray::number(answer.body.size())
                + "\r\nContent-Type: text/plain\r\n" + answer.headers + "\r\n" + answer.body;
            if (answer.dripMs > 0) {
                drip(socket, whole, answer.dripMs);
                continue;
            }
            out += whole;
        }
        if (!out.isEmpty())
            socket->write(out);
    }

    void drip(QTcpSocket *socket, QByteArray rest, int everyMs)
    {
        auto *timer = new QTimer(socket);
        connect(timer, &QTimer::timeout, socket, [socket, timer, rest]() mutable {
            if (rest.isEmpty()) {
                timer->stop();
                return;
            }
            socket->write(rest.left(1));
            rest.remove(0, 1);
        });
        timer->start(everyMs);
    }

    QTcpServer m_server;
    Responder m_responder;
    QHash<QTcpSocket *, QByteArray> m_buffers;
};
