#include "sources/peertext.h"

#include "core/version.h"

#include <QRegularExpression>

namespace PeerText {

QString quoted(const QString &text, qsizetype limit)
{
    QString out;
    out.reserve(std::min(text.size(), limit) + 8);
    qsizetype shown = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (shown >= limit) {
            out += QChar(0x2026);
            return out;
        }
        const char16_t c = text.at(i).unicode();
        if (c == u'\\') {
            out += QLatin1String("\\\\");
        } else if (c == u'\n') {
            out += QLatin1String("\\n");
        } else if (c == u'\r') {
            out += QLatin1String("\\r");
        } else if (c == u'\t') {
            out += QLatin1String("\\t");
        } else if (c < 0x20 || (c >= 0x7f && c < 0xa0) || c == 0x2028 || c == 0x2029) {
            out += QStringLiteral("\\x%1").arg(unsigned(c), 2, 16, QLatin1Char('0'));
        } else {
            out += QChar(c);
        }
        ++shown;
    }
    return out;
}

QString quoted(QByteArrayView bytes, qsizetype limit)
{
    // Decoding more than the limit needs is wasted work on a large body: 4 bytes a character at most.
    const QByteArrayView head = bytes.first(std::min(bytes.size(), limit * 4 + 4));
    QString text = QString::fromUtf8(head);
    if (head.size() < bytes.size() && text.size() <= limit)
        text += QChar(0x2026); // cut in the bytes, not in the characters: say so all the same
    return quoted(text, limit);
}

QString withoutSecrets(QString text, const QStringList &secrets)
{
    for (const QString &secret : secrets) {
        if (!secret.isEmpty())
            text.replace(secret, QString(QChar(0x2026)));
    }
    // "Authorization: Token abc", "authorization:abc", "Bearer abc": the scheme names are written as
    // HTTP writes them, so that "the token is wrong" stays as it is.
    static const QRegularExpression credentials(QStringLiteral(
        R"(((?i:authorization)\s*:\s*(?:(?:Token|Bearer|Basic)\s+)?|\b(?:Token|Bearer)\s+)[^\s"'\\,;]+)"));
    text.replace(credentials, QStringLiteral("\\1") + QChar(0x2026));
    return text;
}

QByteArray userAgent()
{
    return QByteArrayLiteral("korvex7/") + Version::Number;
}

} // namespace PeerText
