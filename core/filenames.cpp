/*
 * Converts file names between the bytes the system uses and QString. fileNameFromBytes decodes
 * valid UTF-8 and keeps every other byte as one code point in the escape range. fileNameBytes
 * turns that range back into the same bytes for the native calls, and displayFileName writes each
 * escaped byte as \xNN. A path's bytes come back unchanged only if the path came from
 * fileNameFromBytes or holds no escaped character.
 */
#include "core/filenames.h"

#include <QUrl>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Only bytes 0x80..0xFF get escaped, because each byte below 0x80 is valid UTF-8 on its own. For
// example, 0xE9 becomes 0xDC80 + 0xE9 - 0x80 = U+DCE9.
constexpr char16_t EscapeBase = 0xDC80;

bool isEscapedByte(QChar c)
{
    return c.unicode() >= EscapeBase && c.unicode() <= EscapeBase + 0x7F;
}

/** Length of the valid UTF-8 sequence at the start of s, or 0 when it is not one. */
qsizetype validSequence(QByteArrayView s)
{
    const auto b0 = static_cast<unsigned char>(s[0]);
    if (b0 < 0x80)
        return 1;
    qsizetype length = 0;
    char32_t min = 0;
    char32_t code = 0;
    // Lead bytes 0xC0, 0xC1 and 0xF5..0xFF fall to the last branch. min refuses overlong forms of
    // the allowed lead bytes.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
        code = b0 & 0x1F;
        min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        code = b0 & 0x0F;
        min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        code = b0 & 0x07;
        min = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the name is not valid, so its lead byte is escaped alone.
    if (s.size() < length)
        return 0;
    for (qsizetype i = 1; i < length; ++i) {
        const auto b = static_cast<unsigned char>(s[i]);
        if ((b & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (b & 0x3F);
    }
    // Surrogates are refused, so decoded text never holds a code point of the escape range by
    // itself.
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

} // namespace

QString fileNameFromBytes(QByteArrayView bytes)
{
    QString out;
    out.reserve(bytes.size());
    qsizetype i = 0;
    while (i < bytes.size()) {
        const qsizetype n = validSequence(bytes.sliced(i));
        if (n == 0) {
            // Only the first byte of a bad sequence is escaped. Decoding restarts at the next
            // byte, so a valid sequence right after it still decodes.
            out.append(QChar(char16_t(EscapeBase + static_cast<unsigned char>(bytes[i]) - 0x80)));
            ++i;
            continue;
        }
        out.append(QString::fromUtf8(bytes.sliced(i, n)));
        i += n;
    }
    return out;
}

QByteArray fileNameBytes(const QString &path)
{
    if (!hasRawBytes(path))
        return path.toUtf8();
    QByteArray out;
    out.reserve(path.size());
    qsizetype start = 0;
    // The loop runs one step past the end so the text after the last escaped character is also
    // added as UTF-8. Each escaped character ends a slice and adds its single byte.
    for (qsizetype i = 0; i <= path.size(); ++i) {
        if (i < path.size() && !isEscapedByte(path[i]))
            continue;
        out.append(QStringView(path).sliced(start, i - start).toUtf8());
        if (i < path.size())
            out.append(static_cast<char>(path[i].unicode() - EscapeBase + 0x80));
        start = i + 1;
    }
    return out;
}

QString displayFileName(const QString &path)
{
    if (!hasRawBytes(path))
        return path;
    QString out;
    for (const QChar c : path) {
        if (isEscapedByte(c))
            out += QLatin1String("\\x") + QString::number(c.unicode() - EscapeBase + 0x80, 16).toUpper();
        else
            out += c;
    }
    return out;
}

QString fileNameFromUrl(const QUrl &url)
{
    // A URL that is not local, or names another host, is left to QUrl's own conversion.
    if (!url.isLocalFile() || !(url.host().isEmpty() || url.host() == u"localhost"))
        return url.toLocalFile();
    return fileNameFromBytes(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()));
}

bool hasRawBytes(const QString &path)
{
    for (const QChar c : path) {
        if (isEscapedByte(c))
            return true;
    }
    return false;
}

int openFileForReading(const QString &path)
{
    const int fd = ::open(fileNameBytes(path).constData(), O_RDONLY | O_CLOEXEC);
    struct stat info {
    };
    // open(2) with O_RDONLY succeeds on a folder, so fstat catches it and the call fails with
    // EISDIR.
    if (fd >= 0 && ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        ::close(fd);
        errno = EISDIR;
        return -1;
    }
    return fd;
}
