#pragma once
// TLS for the tests' servers on 127.0.0.1: a certificate made with openssl for the names given.

#include <QDebug>
#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTemporaryDir>

/** A self-signed certificate for the names in subjectAltName, made with openssl in dir. */
inline QSslConfiguration serverTls(const QTemporaryDir &dir, const QString &altNames, QSslCertificate *certificate)
{
    QProcess openssl;
    openssl.setWorkingDirectory(dir.path());
    openssl.start("openssl",
        { "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", "key.pem",
            "-out", "cert.pem", "-days", "2", "-subj", "/CN=korvex7 test", "-addext", "subjectAltName=" + altNames });
    if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0)
        qWarning() << "openssl:" << openssl.readAllStandardError();
    QFile cert(dir.filePath("cert.pem"));
    QFile key(dir.filePath("key.pem"));
    cert.open(QIODevice::ReadOnly);
    key.open(QIODevice::ReadOnly);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    *certificate = QSslCertificate(cert.readAll(), QSsl::Pem);
    tls.setLocalCertificate(*certificate);
    tls.setPrivateKey(QSslKey(key.readAll(), QSsl::Ec, QSsl::Pem));
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    return tls;
}
