#pragma once
// The head of an HTTP/1.1 request as the loopback stand-ins read it.

#include <QByteArray>
#include <QList>

/**
 * Reads head (the request line and the header lines, without the blank line that ends them) into
 * request's method, target and headers; header names are lower-cased, names and values trimmed.
 */
template <class Request> void readHttpHead(const QByteArray &head, Request &request)
{
    const QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.method = first.value(0);
    request.target = first.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
}
