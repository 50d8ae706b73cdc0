/*
 * Parses a server address text into host and optional port and prints one back, bracketing any
 * host that holds a colon. Bracketed text is read as host plus optional ":port"; otherwise exactly
 * one colon splits host and port, and two or more mean a bare IPv6 host.
 */
#include "settings/serveraddress.h"

std::optional<quint16> parsePortNumber(QStringView text)
{
    // Five digits at most keep the value within int, at most 99999, before the range check;
    // "08001" gives 8001 and "0" is refused.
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

QString ServerAddress::hostText() const
{
    return host.contains(u':') ? u'[' + host + u']' : host;
}

QString ServerAddress::text() const
{
    return port ? hostText() + u':' + QString::number(*port) : hostText();
}

std::optional<ServerAddress> parseServerAddress(QStringView text)
{
    ServerAddress address;
    if (text.startsWith(u'[')) {
        const qsizetype close = text.indexOf(u']');
        // Refuses "[]", where close is 1, and a text with no ']', where close is -1.
        if (close < 2)
            return std::nullopt;
        address.host = text.sliced(1, close - 1).toString();
        const QStringView rest = text.sliced(close + 1);
        if (!rest.isEmpty()) {
            if (!rest.startsWith(u':'))
                return std::nullopt;
            address.port = parsePortNumber(rest.sliced(1));
            if (!address.port)
                return std::nullopt;
        }
        return address;
    }
    const qsizetype colons = text.count(u':');
    // "localhost:" and "host:abc" fail on the port, and ":8001" fails below on its empty host.
    if (colons == 1) {
        const qsizetype colon = text.indexOf(u':');
        address.host = text.first(colon).toString();
        address.port = parsePortNumber(text.sliced(colon + 1));
        if (!address.port)
            return std::nullopt;
    } else {
        address.host = text.toString();
    }
    if (address.host.isEmpty())
        return std::nullopt;
    return address;
}
