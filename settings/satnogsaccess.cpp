/*
 * Resolves which SatNOGS DB root a fetch uses and which API key it sends, turning away whatever
 * would expose the key. satnogsToken chooses the key in a fixed order, token file, environment,
 * conf.ini, and passes each through checked so that only visible ASCII reaches an HTTP header.
 * satnogsDbUrl accepts https, or plain http to a loopback host alone. satnogsAccess joins both
 * answers, and a URL error takes the place of a key error.
 */
#include "settings/satnogsaccess.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace {

const QUrl DefaultDbUrl(QStringLiteral("https://db.satnogs.org/api/"));

/** A key goes into an HTTP header as it is: visible ASCII only, so it cannot break the request. */
bool isSendable(const QByteArray &key)
{
    // Bytes of 0x80 and above fail whether char is signed, being negative, or unsigned, being
    // above 0x7E; blanks and control characters fail on the first test.
    return std::all_of(key.begin(), key.end(), [](char c) { return c > ' ' && c < 0x7F; });
}

SatnogsToken checked(SatnogsToken token)
{
    if (!token.key.isEmpty() && !isSendable(token.key)) {
        token.error = QStringLiteral("The API key from %1 holds blanks or control characters; it is not sent.")
                          .arg(token.source);
        // The key is cleared but source is kept, so the error can still name where it came from.
        token.key.clear();
    }
    return token;
}

bool isThisMachine(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    // Matches 127 followed by three dot-separated groups of one to three digits.
    static const QRegularExpression loopbackV4(QStringLiteral(R"(^127(\.\d{1,3}){3}$)"));
    // QUrl::host returns an IPv6 address without brackets, hence the bare "::1".
    return host == u"::1" || loopbackV4.match(host).hasMatch();
}

} // namespace

SatnogsToken readTokenFile(const QString &path)
{
    SatnogsToken token;
    token.source = path;
    const QFileInfo info(path);
    if (!info.exists()) {
        token.error = QStringLiteral("The token file %1 does not exist.").arg(path);
        return token;
    }
    // The size is checked before opening, so a large file is never read at all.
    if (!info.isFile() || info.size() > MaxTokenFileBytes) {
        token.error = QStringLiteral("The token file %1 is not a small regular file holding the API key.").arg(path);
        return token;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        token.error = QStringLiteral("The token file %1 cannot be read: %2.").arg(path, file.errorString());
        return token;
    }
    const QByteArray bytes = file.read(MaxTokenFileBytes);
    const qsizetype end = bytes.indexOf('\n');
    // Only the first line counts, with its surrounding whitespace, a '\r' included, removed.
    token.key = (end < 0 ? bytes : bytes.left(end)).trimmed();
    if (token.key.isEmpty()) {
        token.error = QStringLiteral("The token file %1 holds no API key on its first line.").arg(path);
        return token;
    }
    if (info.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther))
        token.warning
            = QStringLiteral("The token file %1 may be read by other users; make it private with: chmod 600 %1")
                  .arg(path);
    return checked(std::move(token));
}

// A named token file wins even when it fails: its error is returned and neither the environment
// nor conf.ini is tried.
SatnogsToken satnogsToken(const Configuration &config, const QByteArray &environmentKey, const QString &tokenFile)
{
    SatnogsToken token;
    if (!tokenFile.isEmpty()) {
        token = readTokenFile(tokenFile);
    } else if (!environmentKey.trimmed().isEmpty()) {
        token.key = environmentKey.trimmed();
        token.source = QString::fromLatin1(SatnogsTokenVariable);
        token = checked(std::move(token));
    } else if (!config.satnogsToken.isEmpty()) {
        token.key = config.satnogsToken;
        token.source = QStringLiteral("SATNOGS_TOKEN in conf.ini");
        token = checked(std::move(token));
    }
    // The file exposes the key whether or not it is the one used now.
    if (!config.tokenWarning.isEmpty())
        token.warning = token.warning.isEmpty() ? config.tokenWarning : token.warning + u'\n' + config.tokenWarning;
    return token;
}

SatnogsDbUrl satnogsDbUrl(const std::optional<QString> &given, const Configuration &config)
{
    SatnogsDbUrl result;
    // A given URL, even an empty one, replaces SATNOGS_DB_URL; only the absence of both gives the
    // default.
    const std::optional<QString> text = given ? given : config.satnogsDbUrl;
    if (!text) {
        result.url = DefaultDbUrl;
        return result;
    }
    const QUrl url(text->trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // Display text drops user info; text that does not parse is shown as written.
    const QString shown = url.isValid() ? url.toDisplayString(QUrl::RemoveUserInfo) : *text;
    if (!url.isValid() || url.host().isEmpty() || (scheme != u"https" && scheme != u"http")) {
        result.error = QStringLiteral("The SatNOGS DB URL \"%1\" is not an https:// address.").arg(shown);
    } else if (!url.userInfo().isEmpty()) {
        result.error = QStringLiteral("The SatNOGS DB URL \"%1\" holds a user name or password; the API key is "
                                      "the only credential sent.")
                           .arg(shown);
    } else if (scheme == u"http" && !isThisMachine(url.host())) {
        result.error = QStringLiteral("The SatNOGS DB URL \"%1\" is not encrypted; the API key would cross the "
                                      "network in clear. Use https://.")
                           .arg(shown);
    } else {
        result.url = url;
    }
    return result;
}

SatnogsAccess satnogsAccess(
    const Configuration &config, const std::optional<QString> &givenUrl, const QString &tokenFile)
{
    SatnogsAccess access;
    const SatnogsDbUrl url = satnogsDbUrl(givenUrl, config);
    access.url = url.url;
    access.token = satnogsToken(config, qgetenv(SatnogsTokenVariable), tokenFile);
    access.urlRefused = !url.ok();
    // The URL's error comes first; the token's error shows only when the URL is usable.
    access.error = url.ok() ? access.token.error : url.error;
    return access;
}
