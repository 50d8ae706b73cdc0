/*
 * Runs a throwaway influxd for one test, entirely under a temporary directory and on loopback
 * ports. The constructor only picks two ports; start() writes a configuration naming those ports
 * and folders, launches the process and polls /ping until it answers. request() is the single
 * blocking HTTP path that createDatabase(), query() and countPoints() all build on. The destructor
 * calls stop(), so the process ends with the object, and because the folder outlives stop(), a
 * later start() finds the same data again.
 */
#pragma once
// A real InfluxDB 1.x (Debian's influxd) started for a test: its own configuration, data, meta and WAL
// folders in a temporary directory, HTTP and RPC on free ports of 127.0.0.1. Never the system's service.
// Shared by the tests that write to InfluxDB (the line protocol export, forwarding).

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QUrlQuery>

class InfluxServer
{
public:
    // Empty when influxd is not on the PATH, so a test can check this before constructing a
    // server.
    static QString program() { return QStandardPaths::findExecutable(QStringLiteral("influxd")); }

    // Ports are chosen once and reused by every start(), so URLs handed out earlier stay valid
    // across restarts.
    InfluxServer()
    {
        m_httpPort = freePort();
        m_rpcPort = freePort();
    }
    ~InfluxServer() { stop(); }

    /** Starts influxd and waits until /ping answers 204. Its data stays across stop() and start(). */
    bool start()
    {
        const QString dir = m_dir.path();
        QFile config(dir + QStringLiteral("/influxdb.conf"));
        if (!config.open(QIODevice::WriteOnly))
            return false;
        // The placeholders are numbered to match the arg() calls that follow: %1 is the RPC port,
        // %2 the HTTP port and %3 the temporary folder, which holds meta, data and WAL.
        config.write(QStringLiteral("reporting-disabled = true\n"
                                    "bind-address = \"127.0.0.1:%1\"\n"
                                    "[meta]\n  dir = \"%3/meta\"\n"
                                    "[data]\n  dir = \"%3/data\"\n  wal-dir = \"%3/wal\"\n"
                                    "  query-log-enabled = false\n"
                                    "[http]\n  enabled = true\n  bind-address = \"127.0.0.1:%2\"\n"
                                    "  log-enabled = false\n"
                                    "[monitor]\n  store-enabled = false\n"
                                    "[continuous_queries]\n  enabled = false\n"
                                    "[logging]\n  level = \"warn\"\n")
                         .arg(m_rpcPort)
                         .arg(m_httpPort)
                         .arg(dir)
                         .toUtf8());
        config.close();
        // Standard error passes through to the test's own output, while standard output is thrown
        // away.
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.start(program(), { QStringLiteral("-config"), config.fileName() });
        if (!m_process.waitForStarted(10'000))
            return false;
        // Polls every 100 ms for up to 30 s. While influxd is still binding, request() returns
        // status 0 and the loop goes on. A process that has already exited ends the wait with
        // false at once.
        QDeadlineTimer deadline(30'000);
        while (!deadline.hasExpired()) {
            if (request("GET", QStringLiteral("/ping"), {}).first == 204)
                return true;
            if (m_process.state() == QProcess::NotRunning)
                return false;
            QThread::msleep(100);
        }
        return false;
    }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        // Sends a polite termination first and waits 15 s, then kills the process and waits
        // another 5 s.
        m_process.terminate();
        if (!m_process.waitForFinished(15'000)) {
            m_process.kill();
            m_process.waitForFinished(5'000);
        }
    }

    quint16 port() const { return m_httpPort; }
    QUrl writeUrl(const QString &db) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1/write?db=%2&precision=ns").arg(m_httpPort).arg(db));
    }

    bool createDatabase(const QString &db)
    {
        // The statement travels as a form body, which is why request() sets the form Content-Type.
        return request("POST", QStringLiteral("/query"), "q=" + QUrl::toPercentEncoding("CREATE DATABASE " + db)).first
            == 200;
    }

    /** The first result of an InfluxQL query on db; an object with "error" when it fails. */
    QJsonObject query(const QString &db, const QString &statement)
    {
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("db"), db);
        query.addQueryItem(QStringLiteral("q"), statement);
        const auto [status, body] = request("GET", QStringLiteral("/query?") + query.toString(QUrl::FullyEncoded), {});
        if (status != 200)
            return { { QStringLiteral("error"),
                QStringLiteral("HTTP %1: %2").arg(status).arg(QString::fromUtf8(body)) } };
        // Only results[0] is returned, so a query with several statements yields just the first
        // one's result.
        return QJsonDocument::fromJson(body).object()[QStringLiteral("results")][0].toObject();
    }

    /** Points of the measurement (the largest count of any field), -1 when the query fails. */
    qint64 countPoints(const QString &db, const QString &measurement = QStringLiteral("korvex7"))
    {
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("db"), db);
        query.addQueryItem(QStringLiteral("q"), QStringLiteral("SELECT count(*) FROM \"%1\"").arg(measurement));
        const auto [status, body] = request("GET", QStringLiteral("/query?") + query.toString(QUrl::FullyEncoded), {});
        if (status != 200)
            return -1;
        const QJsonObject result = QJsonDocument::fromJson(body).object()[QStringLiteral("results")][0].toObject();
        // When the measurement holds no points, the result has no "series" key, and that counts as
        // 0.
        if (!result.contains(QStringLiteral("series")))
            return 0;
        const QJsonArray values = result[QStringLiteral("series")][0][QStringLiteral("values")][0].toArray();
        qint64 most = 0;
        // The row is [time, count_a, count_b, ...]. Index 0 is the time, so it is skipped. For
        // example, [0, 5, 7] gives 7.
        for (qsizetype i = 1; i < values.size(); ++i)
            most = std::max<qint64>(most, values[i].toInteger());
        return most;
    }

    /** A blocking HTTP request to the server: status (0 when none) and body. */
    std::pair<int, QByteArray> request(const QByteArray &method, const QString &target, const QByteArray &body)
    {
        // A fresh manager per call leaves no connection state behind between requests.
        QNetworkAccessManager network;
        QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_httpPort).arg(target)));
        if (!body.isEmpty())
            request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
        // The transfer timeout makes a stalled request finish, so the nested loop below always
        // ends.
        request.setTransferTimeout(10'000);
        QNetworkReply *reply = network.sendCustomRequest(request, method, body);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        // When no HTTP reply arrived at all, such as a refused connection, the attribute is absent
        // and this reads 0.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QByteArray answer = reply->readAll();
        delete reply;
        return { status, answer };
    }

private:
    static quint16 freePort()
    {
        // Asks the system for any free loopback port and releases it when the probe goes out of
        // scope, so influxd can bind it.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        return probe.serverPort();
    }

    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_httpPort = 0;
    quint16 m_rpcPort = 0;
};
