/*
 * Turns the bytes of conf.ini into a Configuration and reads them from disk only when the path
 * names a regular file of at most MaxConfigurationBytes. readConfigurationAt opens and checks the
 * file, then hands the bytes to parseConfiguration, which walks them line by line and stores each
 * recognised key in its own member. TCP_SERVER and TCP_PORT share the host and port text met so
 * far, so serverText reflects both whatever their order. The token's file mode is checked after
 * parsing, because only then is it known whether the file holds SATNOGS_TOKEN.
 */
#include "settings/configuration.h"

#include "core/passes.h"
#include "settings/serveraddress.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Only blanks are trimmed: a tab belongs to the key or value.
QStringView trimSpaces(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin] == u' ')
        ++begin;
    while (end > begin && text[end - 1] == u' ')
        --end;
    // For "  a b  " begin stops at 2 and end at 5, giving "a b"; an all-blank text gives an empty
    // view.
    return text.sliced(begin, end - begin);
}

// The forwarding keys whose values are kept as written.
/** CLOCK_TOLERANCE: seconds, 0 up to a day; nullopt for anything else. */
std::optional<double> parseClockToleranceSeconds(QStringView text)
{
    bool ok = false;
    const double seconds = QLocale::c().toDouble(text.trimmed(), &ok);
    // The negated comparison also turns NaN away; "2" passes and becomes 2000 milliseconds,
    // "86401" is refused.
    if (!ok || !(seconds >= 0) || seconds > 86'400.0)
        return std::nullopt;
    return seconds * 1000.0;
}

// Maps a forwarding key to the member it fills, so one branch in parseConfiguration handles all of
// them; nullptr for any other key, which the caller then ignores.
std::optional<QString> *forwardingValue(Configuration &config, const QString &key)
{
    if (key == u"NORAD_ID")
        return &config.noradId;
    if (key == u"CALLSIGN")
        return &config.callsign;
    if (key == u"LATITUDE")
        return &config.latitude;
    if (key == u"LONGITUDE")
        return &config.longitude;
    if (key == u"SIDS_URL")
        return &config.sidsUrl;
    if (key == u"INFLUX_URL")
        return &config.influxUrl;
    if (key == u"OUTBOX_LIMIT")
        return &config.outboxLimit;
    if (key == u"SIDS_RATE")
        return &config.sidsRate;
    if (key == u"FORWARD_SINCE")
        return &config.forwardSince;
    return nullptr;
}

} // namespace

Configuration parseConfiguration(QByteArrayView bytes)
{
    Configuration config;
    QString hostSoFar;
    QString portSoFar;

    qsizetype start = 0;
    while (start < bytes.size()) {
        // A last line without '\n' runs to the end of the bytes; start then passes the size and
        // ends the loop.
        qsizetype end = bytes.indexOf('\n', start);
        if (end < 0)
            end = bytes.size();
        QByteArrayView raw = bytes.sliced(start, end - start);
        start = end + 1;

        // Dropping the '\r' lets CR LF and lone LF lines parse alike; a '#' counts only as the
        // very first byte, before any blank.
        if (raw.endsWith('\r'))
            raw.chop(1);
        if (raw.isEmpty() || raw.front() == '#')
            continue;

        const QString line = QString::fromLatin1(raw);
        const qsizetype equals = line.indexOf(u'=');
        if (equals < 0)
            continue;
        // Keys are upper-cased so they match in any case; only the first '=' splits, so a value
        // may hold more '=' signs.
        const QString key = trimSpaces(QStringView(line).first(equals)).toString().toUpper();
        const QStringView value = trimSpaces(QStringView(line).sliced(equals + 1));
        // The upper-cased copy is what most keys store; keys whose case matters use value instead.
        const QString upperValue = value.toString().toUpper();

        if (key == u"IMAGE_PATH") {
            config.imageFolder = value.toString();
        } else if (key == u"LOG_PATH") {
            // An empty value gives the default folder back.
            config.logFolder = value.isEmpty() ? std::nullopt : std::optional(value.toString());
        } else if (key == u"TCP_SERVER") {
            // A host with its port sets both, like a TCP_SERVER line and a TCP_PORT line; anything
            // that is no address is kept as written, for the connection attempt to report.
            const std::optional<ServerAddress> address = parseServerAddress(upperValue);
            // With "localhost:8001" the upper-cased text gives host LOCALHOST and port 8001, and
            // serverText becomes "[LOCALHOST:8001]".
            if (address) {
                config.host = address->host;
                // Without a port in this line, config.port and portSoFar keep what an earlier
                // TCP_PORT set.
                hostSoFar = address->port ? address->hostText() : address->host;
                if (address->port) {
                    config.port = address->port;
                    portSoFar = QString::number(*address->port);
                }
            } else {
                // Text that parseServerAddress refuses still becomes the host; the port is left as
                // it was.
                config.host = upperValue;
                hostSoFar = upperValue;
            }
            config.serverText = u'[' + hostSoFar + u':' + portSoFar + u']';
        } else if (key == u"TCP_PORT") {
            portSoFar = upperValue;
            // A value that is no port 1..65535 unsets an earlier port, while serverText still
            // shows the text as written.
            config.port = parsePortNumber(upperValue);
            config.serverText = u'[' + hostSoFar + u':' + portSoFar + u']';
        } else if (key == u"SCREENSHOT") {
            // Any value other than YES in any case, an empty one included, hides the button.
            config.screenshotShown = upperValue == u"YES";
        } else if (key == u"PASS_GAP") {
            config.passGapMs = parsePassGapMinutes(value);
        } else if (key == u"CLOCK_TOLERANCE") {
            config.clockToleranceMs = parseClockToleranceSeconds(value);
        } else if (key == u"LIMITS_PATH" || key == u"ALARM_COMMAND") {
            // Paths and program names keep their case; an empty value means none.
            (key == u"LIMITS_PATH" ? config.limitsPath : config.alarmCommand)
                = value.isEmpty() ? std::nullopt : std::optional(value.toString());
        } else if (key == u"RECONNECT") {
            config.reconnect = upperValue == u"YES";
        } else if (key == u"SATNOGS_DB_URL") {
            config.satnogsDbUrl = value.isEmpty() ? std::nullopt : std::optional(value.toString());
        } else if (key == u"FETCH_MAX_ITEMS") {
            bool ok = false;
            const qint64 most = value.toLongLong(&ok);
            // Zero, negative or non-numeric values unset an earlier FETCH_MAX_ITEMS.
            config.fetchMaxItems = ok && most > 0 ? std::optional(most) : std::nullopt;
        } else if (key == u"SATNOGS_TOKEN") {
            // Kept as Latin-1 bytes with case intact; an empty value clears an earlier token.
            config.satnogsToken = value.toLatin1();
        } else if (key == u"SHARE") {
            config.share = upperValue == u"YES";
        } else if (std::optional<QString> *forwarding = forwardingValue(config, key)) {
            // An empty value unsets the key, as if the line were not there.
            *forwarding = value.isEmpty() ? std::nullopt : std::optional(value.toString());
            // NORAD_ID also feeds the fetch; an unusable number resets fetchNoradId, so the last
            // line decides both members.
            if (key == u"NORAD_ID") {
                bool ok = false;
                const int id = value.toInt(&ok);
                config.fetchNoradId = ok && id > 0 && id <= 999'999'999 ? std::optional(id) : std::nullopt;
            }
        }
    }
    return config;
}

Configuration readConfigurationAt(const QString &path)
{
    Configuration refused;
    // O_NONBLOCK: a FIFO under the name must not keep the program from starting.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // A missing file is silent, but a dangling link also fails with ENOENT, so isSymLink tells the
    // two apart.
    if (fd < 0) {
        // A link to nothing is a file the user meant to be read.
        if (errno != ENOENT || QFileInfo(path).isSymLink())
            refused.error = QStringLiteral("%1 could not be read: %2").arg(path, qt_error_string(errno));
        return refused;
    }
    QFile file;
    // The QFile takes ownership of fd, so every early return below closes it.
    file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
    struct stat info {
    };
    // fstat looks at the opened descriptor, so the checks cover the very file that is read, not
    // whatever the path names later.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        refused.error = QStringLiteral("%1 is not a regular file; it is not read").arg(path);
        return refused;
    }
    if (info.st_size > MaxConfigurationBytes) {
        refused.error = QStringLiteral("%1 is larger than 1 MiB; it is not read").arg(path);
        return refused;
    }
    // The file may grow while it is read: never take more than the limit.
    const QByteArray bytes = file.read(MaxConfigurationBytes + 1);
    if (bytes.size() > MaxConfigurationBytes) {
        refused.error = QStringLiteral("%1 is larger than 1 MiB; it is not read").arg(path);
        return refused;
    }
    if (file.error() != QFileDevice::NoError) {
        refused.error = QStringLiteral("%1 could not be read: %2").arg(path, file.errorString());
        return refused;
    }
    Configuration config = parseConfiguration(bytes);
    // The warning needs both a token and a group or other read bit; a private file or one without
    // a token gets none.
    if (!config.satnogsToken.isEmpty() && (info.st_mode & (S_IRGRP | S_IROTH)) != 0)
        config.tokenWarning = QStringLiteral("%1 holds SATNOGS_TOKEN and other users may read it; "
                                             "make it private with: chmod 600 %1")
                                  .arg(path);
    return config;
}

Configuration readConfigurationFile(const QString &folder)
{
    // Joins folder and "conf.ini" with one separator.
    return readConfigurationAt(QDir(folder).filePath(QStringLiteral("conf.ini")));
}
