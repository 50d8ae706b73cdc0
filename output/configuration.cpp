/*
 * Reads conf.ini as KEY=VALUE lines. Keys are case-insensitive, blank and '#' lines are skipped,
 * and a later line overrides an earlier one. Host and port are kept as text so serverText can show
 * them even when the port is invalid. A missing file gives a default Configuration.
 */
#include "output/configuration.h"

#include "core/passes.h"

#include <QDir>
#include <QFile>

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
    return text.sliced(begin, end - begin);
}

std::optional<quint16> parsePort(QStringView text)
{
    // Only one to five decimal digits are accepted: no sign, no blanks. Example: "08080" gives
    // 8080, while "0", "70000" and "80a" give no port.
    if (text.isEmpty() || text.size() > 5)
        return std::nullopt;
    int port = 0;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        port = port * 10 + (c.unicode() - u'0');
    }
    if (port < 1 || port > 65535)
        return std::nullopt;
    return static_cast<quint16>(port);
}

} // namespace

QString Configuration::imageFolderOr(const QString &programFolder) const
{
    if (imageFolder)
        return *imageFolder;
    // Makes sure the folder ends in '/', so a file name can be appended directly.
    return programFolder.endsWith(u'/') ? programFolder : programFolder + u'/';
}

Configuration parseConfiguration(QByteArrayView bytes)
{
    Configuration config;
    QString hostSoFar;
    QString portSoFar;

    qsizetype start = 0;
    while (start < bytes.size()) {
        // Lines split on LF; a final line without one is still read, and a trailing CR is dropped.
        qsizetype end = bytes.indexOf('\n', start);
        if (end < 0)
            end = bytes.size();
        QByteArrayView raw = bytes.sliced(start, end - start);
        start = end + 1;

        if (raw.endsWith('\r'))
            raw.chop(1);
        // Only a '#' in the first column marks a comment.
        if (raw.isEmpty() || raw.front() == '#')
            continue;

        const QString line = QString::fromLatin1(raw);
        const qsizetype equals = line.indexOf(u'=');
        if (equals < 0)
            continue;
        // Blanks around the key and the value are trimmed. The key is upper-cased, and so is the
        // value used for TCP_SERVER, TCP_PORT and SCREENSHOT.
        const QString key = trimSpaces(QStringView(line).first(equals)).toString().toUpper();
        const QStringView value = trimSpaces(QStringView(line).sliced(equals + 1));
        const QString upperValue = value.toString().toUpper();

        if (key == u"IMAGE_PATH") {
            config.imageFolder = value.toString();
        } else if (key == u"TCP_SERVER") {
            hostSoFar = upperValue;
            config.host = upperValue;
            // Rebuilt from both parts so far, whichever key comes first. Example: TCP_PORT=5000
            // then TCP_SERVER=host gives "[HOST:5000]".
            config.serverText = u'[' + hostSoFar + u':' + portSoFar + u']';
        } else if (key == u"TCP_PORT") {
            portSoFar = upperValue;
            // An invalid port leaves port empty while serverText still shows the text as given.
            config.port = parsePort(upperValue);
            config.serverText = u'[' + hostSoFar + u':' + portSoFar + u']';
        } else if (key == u"SCREENSHOT") {
            config.screenshotShown = upperValue == u"YES";
        } else if (key == u"PASS_GAP") {
            config.passGapMs = parsePassGapMinutes(value);
        }
    }
    return config;
}

Configuration readConfigurationFile(const QString &folder)
{
    QFile file(QDir(folder).filePath(QStringLiteral("conf.ini")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return parseConfiguration(file.readAll());
}
