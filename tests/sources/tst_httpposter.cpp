// The poster against a server of the test on 127.0.0.1 (plain TCP, and TLS with a certificate the test
// makes): answers read back whole however they are split, connections kept alive and bounded, and
// every way a post can fail named.

#include "sources/httpposter.h"
#include "tests/support/testtls.h"

#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

// Tests the HTTP answer parser and the poster against a local test server whose behaviour for each
// request can be chosen. Peer accepts plain or TLS connections and keeps a byte buffer for each
// one. It cuts complete requests out of that buffer using the header end and Content-Length, then
// answers each with a 201 echo of the body or misbehaves as `act` decides. The parser cases are
// fed whole and then cut at every shorter prefix. The poster cases send many posts, or two in
// turn, and compare each tag's outcome string, along with the peer's request and connection
// counts.
Q_DECLARE_METATYPE(HttpAnswerParse)

namespace {

/** What the server does with a request. */
enum class Act { Answer, AnswerInHalves, Close, Silent, Garbage };

// Counts every accepted connection, the connections open now and their peak, and every request
// parsed across all connections, so tests can check how the poster used connections.
struct Peer : QObject {
    /** The act for the n-th request (from 1), and whether its connection carried one before. */
    std::function<Act(int n, bool reused)> act = [](int, bool) { return Act::Answer; };
    // Holds either a QSslServer or a plain QTcpServer; failuresAreNamed closes it directly after
    // getting the port so that later connects are refused.
    std::unique_ptr<QTcpServer> server;
    int connections = 0;
    int open = 0;
    int mostOpen = 0;
    int requests = 0;

    // Returns the bound port, or 0 if listening fails, which the tests reject with QVERIFY.
    quint16 listen(const QSslConfiguration *tls = nullptr)
    {
        if (tls) {
            auto secure = std::make_unique<QSslServer>();
            secure->setSslConfiguration(*tls);
            server = std::move(secure);
        } else {
            server = std::make_unique<QTcpServer>();
        }
        connect(server.get(), &QTcpServer::pendingConnectionAvailable, this, [this] {
            // Drains every pending connection, since one signal may stand for several accepted
            // sockets.
            while (QTcpSocket *socket = server->nextPendingConnection()) {
                ++connections;
                mostOpen = std::max(mostOpen, ++open);
                // Shared pointers give each connection its own buffer and served-count, which
                // outlive the individual readyRead calls because the lambda captures them by
                // value.
                auto buffer = std::make_shared<QByteArray>();
                auto served = std::make_shared<int>(0);
                connect(socket, &QTcpSocket::readyRead, this, [=, this] { onData(socket, *buffer, *served); });
                connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                    --open;
                    // Deleted later rather than now because the socket is still emitting
                    // `disconnected`.
                    socket->deleteLater();
                });
            }
        });
        return server->listen(QHostAddress::LocalHost) ? server->serverPort() : 0;
    }

    // Appends what arrived, then loops so that one read carrying several requests gets one answer
    // per request; a partial request stays in the buffer for the next readyRead.
    void onData(QTcpSocket *socket, QByteArray &buffer, int &served)
    {
        buffer += socket->readAll();
        for (;;) {
            const qsizetype end = buffer.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            // Lowercased so any spelling of Content-Length matches. The value runs from 15 bytes
            // past "content-length:" to the next CR, so "content-length: 7\r" yields " 7" and then
            // 7. If it is the last header there is no CR, the count goes negative, and mid takes
            // the rest of the header. With no such header the body length is 0.
            const QByteArray head = buffer.left(end).toLower();
            const qsizetype at = head.indexOf("content-length:");
            const qsizetype length
                = at < 0 ? 0 : head.mid(at + 15, head.indexOf('\r', at) - at - 15).trimmed().toLongLong();
            if (buffer.size() < end + 4 + length)
                return;
            const QByteArray body = buffer.mid(end + 4, length);
            // The request is removed before answering so that the loop moves on to any request
            // queued behind it.
            buffer.remove(0, end + 4 + length);
            ++requests;
            // Echoes the body with a matching Content-Length, which is why the tests expect "201 "
            // followed by exactly what was posted.
            const QByteArray answer = "HTTP/1.1 201 Created\r\nContent-Length: " + QByteArray::number(body.size())
                + "\r\nContent-Type: text/plain\r\n\r\n" + body;
            // `requests` counts across all connections, while `served++ > 0` tells act whether
            // this connection had already carried a request.
            switch (act(requests, served++ > 0)) {
            case Act::Answer:
                socket->write(answer);
                break;
            case Act::AnswerInHalves: {
                socket->write(answer.left(answer.size() / 2));
                // The first half goes out now. The rest follows 30 ms later on a timer tied to the
                // socket, so it is dropped if the socket is destroyed first.
                socket->flush();
                QTimer::singleShot(30, socket, [socket, rest = answer.mid(answer.size() / 2)] { socket->write(rest); });
                break;
            }
            case Act::Close:
                socket->disconnectFromHost();
                // Returns at once so no queued request on a closing connection is answered.
                return;
            case Act::Silent:
                break;
            case Act::Garbage:
                // Has a header end but no status line.
                socket->write("hello\r\n\r\n");
                break;
            }
        }
    }
};

/** What a post came back with: "201 <body>" or the error. */
QString outcome(const HttpAnswer &answer)
{
    // A nonzero status means an HTTP answer arrived; for example status 201 with body "frame=4"
    // gives "201 frame=4". A zero status uses the error text instead.
    return answer.status ? QString::number(answer.status) + u' ' + QString::fromUtf8(answer.body) : answer.error;
}

} // namespace

class TstHttpPoster : public QObject
{
    Q_OBJECT

private slots:
    // m_dir receives the certificate files that serverTls writes for the TLS cases.
    void initTestCase() { QVERIFY2(m_dir.isValid(), "no temporary folder"); }

    // Each row gives the raw answer bytes, the expected parse result and, for complete answers,
    // the status, the body and whether the connection may carry another answer.
    void answersAreReadHoweverTheyAreSplit_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<HttpAnswerParse>("result");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("keepAlive");

        const auto complete = HttpAnswerParse::Complete;
        QTest::newRow("a length") << QByteArray("HTTP/1.1 201 Created\r\nContent-Length: 5\r\n\r\nhello") << complete
                                  << 201 << QByteArray("hello") << true;
        QTest::newRow("chunks with an extension and a trailer")
            << QByteArray("HTTP/1.1 400 Bad Request\r\nTransfer-Encoding: chunked\r\n\r\n"
                          "5;x=1\r\nbad f\r\n4\r\nrame\r\n0\r\nX-Trailer: 1\r\n\r\n")
            << complete << 400 << QByteArray("bad frame") << true;
        QTest::newRow("an interim answer first")
            << QByteArray("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 201 Created\r\ncontent-length: 0\r\n\r\n") << complete
            << 201 << QByteArray() << true;
        QTest::newRow("no content") << QByteArray("HTTP/1.1 204 No Content\r\n\r\n") << complete << 204 << QByteArray()
                                    << true;
        QTest::newRow("connection close")
            << QByteArray("HTTP/1.1 503 Busy\r\nConnection: close\r\nContent-Length: 2\r\n\r\nno") << complete << 503
            << QByteArray("no") << false;
        QTest::newRow("HTTP/1.0 closes unless asked") << QByteArray("HTTP/1.0 201 Created\r\nContent-Length: 0\r\n\r\n")
                                                      << complete << 201 << QByteArray() << false;
        QTest::newRow("HTTP/1.0 kept alive")
            << QByteArray("HTTP/1.0 201 Created\r\nConnection: Keep-Alive\r\nContent-Length: 0\r\n\r\n") << complete
            << 201 << QByteArray() << true;
        // Complete only because rows that are not kept alive are parsed with the second argument
        // true.
        QTest::newRow("no length: the body ends with the connection")
            << QByteArray("HTTP/1.1 500 Oops\r\n\r\nit broke") << complete << 500 << QByteArray("it broke") << false;
        QTest::newRow("not HTTP") << QByteArray("SSH-2.0-OpenSSH\r\n\r\n") << HttpAnswerParse::Malformed << 0
                                  << QByteArray() << false;
        QTest::newRow("a bad chunk size")
            << QByteArray("HTTP/1.1 201 Created\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n")
            << HttpAnswerParse::Malformed << 0 << QByteArray() << false;
        QTest::newRow("two lengths") << QByteArray(
            "HTTP/1.1 201 Created\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab")
                                     << HttpAnswerParse::Malformed << 0 << QByteArray() << false;
        QTest::newRow("a chunk without its line end")
            << QByteArray("HTTP/1.1 201 Created\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nabc\r\n0\r\n\r\n")
            << HttpAnswerParse::Malformed << 0 << QByteArray() << false;
    }

    void answersAreReadHoweverTheyAreSplit()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(HttpAnswerParse, result);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, keepAlive);

        // Followed by the start of another answer, which must be left alone.
        const QByteArray in = bytes + (keepAlive ? QByteArray("HTTP/1.1 2") : QByteArray());
        HttpAnswer answer;
        qsizetype consumed = -1;
        // Starts opposite to the expected value, so the later comparison proves the parser set it.
        bool alive = !keepAlive;
        // `!keepAlive` doubles as the second argument. The no-length row depends on this: with
        // false, as in the prefix loop, its body has no end.
        QCOMPARE(parseHttpAnswer(in, !keepAlive, answer, consumed, alive), result);
        if (result != HttpAnswerParse::Complete)
            return;
        QCOMPARE(answer.status, status);
        QCOMPARE(answer.body, body);
        QCOMPARE(alive, keepAlive);
        // consumed must stop at this answer's end, leaving the appended "HTTP/1.1 2" for the next
        // parse.
        QCOMPARE(consumed, bytes.size());
        // Every piece that stops short of the end is incomplete, never a wrong answer.
        for (qsizetype cut = 0; cut < bytes.size(); ++cut) {
            HttpAnswer part;
            qsizetype partConsumed = -1;
            bool partAlive = false;
            // Prefixes are parsed with false, and even the empty one at cut 0 must be Incomplete.
            QVERIFY2(
                parseHttpAnswer(bytes.left(cut), false, part, partConsumed, partAlive) == HttpAnswerParse::Incomplete,
                qPrintable(QStringLiteral("cut at %1").arg(cut)));
        }
    }

    void onlyTheFirstBytesOfALongBodyAreKept()
    {
        // 1000 bytes over the cap: the kept body is trimmed to BodyKept, yet consumed still covers
        // the whole input so a following answer would start in the right place.
        const QByteArray body(HttpPoster::BodyKept + 1000, 'x');
        const QByteArray in
            = "HTTP/1.1 400 Bad\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
        HttpAnswer answer;
        qsizetype consumed = 0;
        bool keepAlive = false;
        QCOMPARE(parseHttpAnswer(in, false, answer, consumed, keepAlive), HttpAnswerParse::Complete);
        QCOMPARE(answer.body.size(), HttpPoster::BodyKept);
        QCOMPARE(consumed, in.size());
    }

    void postsShareAFewKeptAliveConnections_data()
    {
        QTest::addColumn<bool>("tls");
        QTest::newRow("http") << false;
        QTest::newRow("https") << true;
    }

    // 300 posts are queued at once, with the poster's last constructor argument set to 6. Every
    // tag must get back its own echoed body, the peer must see exactly 300 requests, and no more
    // than 6 connections may have been accepted over the whole run.
    void postsShareAFewKeptAliveConnections()
    {
        QFETCH(bool, tls);
        Peer peer;
        // Every third answer comes in two pieces, 30 ms apart.
        peer.act = [](int n, bool) { return n % 3 == 0 ? Act::AnswerInHalves : Act::Answer; };
        QSslCertificate certificate;
        const QSslConfiguration serverSide
            = tls ? serverTls(m_dir, QStringLiteral("IP:127.0.0.1"), &certificate) : QSslConfiguration();
        // The default SSL configuration is process-wide; the test's certificate is added as a CA
        // so the poster trusts it, and the previous configuration is put back after the posts
        // finish.
        const QSslConfiguration before = QSslConfiguration::defaultConfiguration();
        if (tls) {
            QSslConfiguration trusting = before;
            trusting.addCaCertificate(certificate);
            QSslConfiguration::setDefaultConfiguration(trusting);
        }
        const quint16 port = peer.listen(tls ? &serverSide : nullptr);
        QVERIFY(port != 0);

        HttpPoster poster(
            QUrl(QStringLiteral("%1://127.0.0.1:%2/api/telemetry/?x=1").arg(tls ? "https" : "http").arg(port)),
            "application/x-www-form-urlencoded", "korvex7-test", 6);
        QHash<qint64, QString> outcomes;
        connect(&poster, &HttpPoster::answered, this,
            [&](qint64 tag, const HttpAnswer &answer) { outcomes.insert(tag, outcome(answer)); });
        constexpr int Posts = 300;
        for (int n = 0; n < Posts; ++n)
            poster.post(n, "frame=" + QByteArray::number(n));
        // Waits for all 300 outcomes with a 30 s ceiling, since every third answer arrives 30 ms
        // late.
        QTRY_COMPARE_WITH_TIMEOUT(outcomes.size(), Posts, 30'000);
        QSslConfiguration::setDefaultConfiguration(before);
        for (int n = 0; n < Posts; ++n)
            QCOMPARE(outcomes.value(n), QStringLiteral("201 frame=%1").arg(n));
        QCOMPARE(poster.pending(), 0);
        QCOMPARE(peer.requests, Posts);
        // `connections` counts every accept during the test, so staying within 6 shows connections
        // were reused rather than opened per post.
        QVERIFY2(peer.connections <= 6, qPrintable(QString::number(peer.connections)));
    }

    void failuresAreNamed_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("outcomes");
        QTest::addColumn<int>("requests");

        const QString closed = QStringLiteral("the peer closed the connection");
        QTest::newRow("refused") << "refused" << QStringList { "connection refused", "connection refused" } << 0;
        // A close on a fresh connection fails that post without a resend, so 2 posts give 2
        // requests.
        QTest::newRow("closed on a new connection: not sent again") << "close" << QStringList { closed, closed } << 2;
        // Post 1 is answered on a new connection (request 1). Post 2 goes on that kept-alive
        // connection and is closed (request 2), then is sent again on a new one (request 3).
        QTest::newRow("closed on a kept-alive one: once more on a new one")
            << "closeReused" << QStringList { "201 post=1", "201 post=2" } << 3;
        QTest::newRow("silent") << "silent" << QStringList { "no answer in time", "no answer in time" } << 2;
        QTest::newRow("not HTTP") << "garbage"
                                  << QStringList { "the peer's answer is not HTTP/1.1",
                                         "the peer's answer is not HTTP/1.1" }
                                  << 2;
        const QString untrusted = QStringLiteral("TLS handshake failed (certificate not trusted?)");
        // Here the default configuration is not changed, so the handshake fails and the peer never
        // parses a request.
        QTest::newRow("untrusted certificate") << "untrusted" << QStringList { untrusted, untrusted } << 0;
    }

    void failuresAreNamed()
    {
        QFETCH(QString, kind);
        QFETCH(QStringList, outcomes);
        QFETCH(int, requests);

        Peer peer;
        peer.act = [kind](int, bool reused) {
            if (kind == QLatin1String("close") || (kind == QLatin1String("closeReused") && reused))
                return Act::Close;
            if (kind == QLatin1String("silent"))
                return Act::Silent;
            if (kind == QLatin1String("garbage"))
                return Act::Garbage;
            return Act::Answer;
        };
        QSslCertificate certificate;
        const bool tls = kind == QLatin1String("untrusted");
        const QSslConfiguration serverSide
            = tls ? serverTls(m_dir, QStringLiteral("IP:127.0.0.1"), &certificate) : QSslConfiguration();
        const quint16 port = peer.listen(tls ? &serverSide : nullptr);
        QVERIFY(port != 0);
        if (kind == QLatin1String("refused"))
            peer.server->close();

        HttpPoster poster(QUrl(QStringLiteral("%1://127.0.0.1:%2/").arg(tls ? "https" : "http").arg(port)),
            "application/x-www-form-urlencoded", "korvex7-test", 6);
        // A short timeout lets the silent case fail quickly instead of waiting out the default.
        poster.setTimeout(300);
        QStringList seen;
        connect(&poster, &HttpPoster::answered, this,
            [&](qint64, const HttpAnswer &answer) { seen.append(outcome(answer)); });
        // One after the other: the second may go on the first one's connection.
        for (int n = 1; n <= 2; ++n) {
            poster.post(n, "post=" + QByteArray::number(n));
            QTRY_COMPARE_WITH_TIMEOUT(seen.size(), n, 10'000);
        }
        QCOMPARE(seen, outcomes);
        QCOMPARE(peer.requests, requests);
        // Nothing may stay queued after a failure.
        QCOMPARE(poster.pending(), 0);
    }

private:
    QTemporaryDir m_dir;
};

QTEST_GUILESS_MAIN(TstHttpPoster)
#include "tst_httpposter.moc"
