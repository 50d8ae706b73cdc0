#pragma once
// Texts that come from a peer or name one, made safe to show, log or keep: control characters
// escaped, bodies cut short, secrets replaced; and the name every request of the program carries.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

namespace PeerText {

/** The longest part of a peer's body quoted in a message or a rejects file, in characters. */
inline constexpr qsizetype QuoteLimit = 200;

/**
 * A peer's bytes as one line of text: read as UTF-8, every control character (C0, DEL and C1,
 * line ends included) written as \n, \r, \t or \xNN, a backslash as \\, and cut to at most limit
 * characters, with "…" where it was cut. "HTTP/1.1 400 \x1b[31mBad" stays one harmless line.
 */
QString quoted(QByteArrayView bytes, qsizetype limit = QuoteLimit);
/** The same for a text already decoded (a status phrase, an error string). */
QString quoted(const QString &text, qsizetype limit = QuoteLimit);

/**
 * text with every occurrence of each non-empty secret (an API key, a token) replaced by "…", and
 * whatever follows "Authorization:" (or "Token ", "Bearer ") up to the end of its line or a quote
 * too, for an echo of a request whose secret the caller does not know.
 */
QString withoutSecrets(QString text, const QStringList &secrets = {});

/** "korvex7/<version>": the User-Agent of every request the program makes. */
QByteArray userAgent();

} // namespace PeerText
