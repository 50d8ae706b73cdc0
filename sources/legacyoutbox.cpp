/*
 * Reads an outbox folder without changing it to find the reception time of its oldest waiting
 * entry, and removes the folder's known files. readLegacyOutbox collects the segment numbers whose
 * names are in the exact twelve-digit form and sorts them. It takes the starting segment and
 * offset from a head whose CRC checks out, then walks forward with entryTime until a whole entry
 * turns up. Every file read goes through readPart, which refuses links and anything that is not a
 * regular file.
 */
#include "sources/legacyoutbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <zlib.h>

#include <algorithm>
#include <vector>

namespace {

constexpr qint64 HeaderBytes = 12; // "KXOB", length, CRC-32
// Segment number (8 bytes), offset (8 bytes) and the CRC-32 of those 16 bytes.
constexpr qint64 HeadFileBytes = 20;
// Upper bound on an entry's length field: 8 bytes of time plus 16 MiB of frame; a larger length
// means no whole entry starts there, and nothing is read for it.
constexpr qint64 LargestPayload = 8 + 16 * 1024 * 1024;

quint32 crc32Of(const QByteArray &data)
{
    // Plain zlib CRC-32, started from the value zlib returns for no data.
    return quint32(
        ::crc32(::crc32(0, nullptr, 0), reinterpret_cast<const Bytef *>(data.constData()), uInt(data.size())));
}

QString segmentName(quint64 number)
{
    // Twelve zero-padded decimal digits: 1 gives 000000000001.seg; the same text checks listed
    // names.
    return QStringLiteral("%1.seg").arg(number, 12, 10, QChar(u'0'));
}

/** The regular file's bytes from offset on (at most maxBytes); links and other files are never read through. */
std::optional<QByteArray> readPart(const QString &path, qint64 offset, qint64 maxBytes, QString &error)
{
    const QFileInfo info(path);
    if (info.isSymLink() || !info.isFile())
        return std::nullopt;
    QFile file(path);
    // A short or empty read is not an error here; callers compare the size they got.
    if (!file.open(QIODevice::ReadOnly) || !file.seek(offset)) {
        error = QStringLiteral("Cannot read %1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    return file.read(maxBytes);
}

/** The reception time of the entry at offset, none when there is no whole entry there. */
std::optional<qint64> entryTime(const QString &path, qint64 offset, QString &error)
{
    const std::optional<QByteArray> header = readPart(path, offset, HeaderBytes, error);
    // Fewer than 12 bytes or another magic means no whole entry at this offset.
    if (!header || header->size() < HeaderBytes || !header->startsWith("KXOB"))
        return std::nullopt;
    const qint64 length = qFromLittleEndian<quint32>(header->constData() + 4);
    // The payload must at least hold the 8-byte time.
    if (length < 8 || length > LargestPayload)
        return std::nullopt;
    const std::optional<QByteArray> payload = readPart(path, offset + HeaderBytes, length, error);
    // A payload cut short, or one whose CRC differs from the header's, is a torn entry.
    if (!payload || payload->size() < length
        || crc32Of(*payload) != qFromLittleEndian<quint32>(header->constData() + 8))
        return std::nullopt;
    // Example: stored = (3 << 48) | 1600000000000 gives 1600000000000; a negative time is returned
    // as it is.
    const qint64 stored = qFromLittleEndian<qint64>(payload->constData());
    // Bits 48-62 of a time after 1970 hold the entry's rank.
    return stored >= 0 ? stored & ((qint64(1) << 48) - 1) : stored;
}

} // namespace

LegacyOutboxRead readLegacyOutbox(const QString &folder)
{
    LegacyOutboxRead result;
    const QDir dir(folder);
    // A missing folder, or a link to one, gives found == false and no error.
    if (!QFileInfo(folder).isDir() || QFileInfo(folder).isSymLink())
        return result;
    result.found = true;
    std::vector<quint64> numbers;
    for (const QString &name : dir.entryList({ QStringLiteral("*.seg") }, QDir::Files)) {
        bool ok = false;
        // Comparing with segmentName rejects names that parse but are not the exact form, such as
        // 1.seg.
        const quint64 number = name.chopped(4).toULongLong(&ok);
        if (ok && name == segmentName(number))
            numbers.push_back(number);
    }
    std::sort(numbers.begin(), numbers.end());
    if (numbers.empty())
        return result;

    // Without a usable head the walk starts at offset 0 of the lowest segment, so that whole
    // segment counts as waiting.
    auto at = numbers.begin();
    qint64 offset = 0;
    const std::optional<QByteArray> head
        = readPart(dir.filePath(QStringLiteral("head")), 0, HeadFileBytes, result.error);
    if (head && head->size() == HeadFileBytes
        && crc32Of(head->left(16)) == qFromLittleEndian<quint32>(head->constData() + 16)) {
        // A head naming a segment that is not listed is ignored like a damaged one.
        const auto found = std::find(numbers.begin(), numbers.end(), qFromLittleEndian<quint64>(head->constData()));
        if (found != numbers.end()) {
            at = found;
            offset = qint64(qFromLittleEndian<quint64>(head->constData() + 8));
        }
    }
    // Past the end of a segment (all of it accepted) or on a torn entry, the next segment goes on.
    for (; at != numbers.end(); ++at, offset = 0) {
        // entryTime fails both past a segment's end and on a torn entry, and either way the walk
        // goes on at offset 0 of the next segment. No entry anywhere leaves oldestWaitingMs empty;
        // a read error is kept in error but does not stop the walk.
        if (const std::optional<qint64> ms = entryTime(dir.filePath(segmentName(*at)), offset, result.error)) {
            result.oldestWaitingMs = ms;
            break;
        }
    }
    return result;
}

QString removeLegacyOutbox(const QString &folder)
{
    QDir dir(folder);
    QStringList failed;
    for (const QString &name :
        dir.entryList({ QStringLiteral("*.seg"), QStringLiteral("head"), QStringLiteral("running") }, QDir::Files)) {
        // Every file is tried even after one fails, so the error names all that stayed.
        if (!dir.remove(name))
            failed << dir.filePath(name);
    }
    if (!failed.isEmpty())
        return QStringLiteral("Cannot remove %1").arg(failed.join(QStringLiteral(", ")));
    const QString parent = QFileInfo(folder).path();
    // rmdir removes only an empty directory, so a folder still holding other files stays; its
    // result is not checked.
    QDir().rmdir(folder);
    if (QFileInfo(parent).fileName() == QLatin1String("outbox"))
        QDir().rmdir(parent);
    return {};
}
