/*
 * Reads the day capture logs as the forwarding queue and keeps each destination's cursor in two
 * alternating copies. readLog scans one log block by block, pairs each valid timestamp entry with
 * the frame after it, and returns the offset just past the last whole entry.
 * CaptureLogFrames::read chains it across logs in name order, and countAfter and firstAtOrAfter
 * build on read. CursorFiles turns a cursor into text lines with a serial and a short SHA-256,
 * saves them to copy 1 and copy 2 in turn, and loads the valid copy with the higher serial. load
 * must run first, because it opens the folder descriptor that save writes through.
 */
#include "sources/logcursor.h"

#include "core/filenames.h"
#include "core/receptiontime.h"
#include "sources/kissframing.h"
#include "sources/liveclient.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QRegularExpression>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char Fend = char(Kiss::Fend);

bool isLogName(const QString &name)
{
    // The anchored pattern admits only a bare day log name with no folder part, so names from the
    // folder listing or from a cursor file never point outside the folder.
    static const QRegularExpression pattern(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d_korvex7\\.kss$"));
    return pattern.match(name).hasMatch();
}

/** A log opened for reading as the capture log opens it: no link followed, regular files only. */
struct LogFile {
    int fd = -1;
    qint64 size = 0;
    LogFile(const QString &folder, const QString &name)
    {
        if (name.isEmpty())
            return;
        // An empty name leaves fd at -1 and size at 0, so readLog reads nothing. O_NOFOLLOW makes
        // the open fail on a symbolic link.
        fd = ::open(fileNameBytes(folder + QLatin1Char('/') + name).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        struct stat info {
        };
        // A directory, FIFO or anything else that is not a regular file is closed and treated as
        // missing, with size 0.
        if (fd >= 0 && (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))) {
            ::close(fd);
            fd = -1;
        }
        // The size is taken once, at open; bytes appended later are seen only by a later LogFile.
        size = fd >= 0 ? qint64(info.st_size) : 0;
    }
    ~LogFile()
    {
        if (fd >= 0)
            ::close(fd);
    }
    LogFile(const LogFile &) = delete;
    LogFile &operator=(const LogFile &) = delete;
    QByteArray readAt(qint64 offset, qint64 length) const
    {
        QByteArray bytes(length, Qt::Uninitialized);
        qint64 got = 0;
        // pread may return fewer bytes than asked, so it loops. It retries on EINTR and stops at
        // end of file or on an error, which returns a shorter array.
        while (got < length) {
            const ssize_t n = ::pread(fd, bytes.data() + got, std::size_t(length - got), offset + got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += n;
        }
        bytes.truncate(got);
        return bytes;
    }
};

/**
 * Reads frames of one log from offset on, block bytes at a time, up to maxFrames into frames; returns
 * where reading goes on (just past the last whole entry read or passed over).
 */
qint64 readLog(
    const LogFile &log, const QString &name, qint64 offset, qint64 block, int maxFrames, std::vector<LogFrame> &frames)
{
    // safe only moves by whole entries, so a later call started from the returned offset never
    // begins inside an entry.
    qint64 safe = offset; // everything before it is read or passed over for good
    while (log.fd >= 0 && safe < log.size && int(frames.size()) < maxFrames) {
        const QByteArray bytes = log.readAt(safe, std::min(block, log.size - safe));
        if (bytes.isEmpty())
            break;
        // When the block reaches the file's size, an unclosed entry at its end may still be being
        // written rather than damaged.
        const bool toTheEnd = safe + bytes.size() >= log.size;
        qsizetype at = 0;
        qsizetype consumed = 0; // in bytes: read or passed over for good
        qint64 stamp = NoReceptionTime; // the timestamp waiting for its frame
        qsizetype stampStart = 0;
        while (int(frames.size()) < maxFrames) {
            const qsizetype begin = at;
            // Leading FENDs are skipped, since an entry's opening FEND follows the previous one's
            // closing FEND. begin keeps the position before them, and that position becomes a
            // frame's start.
            while (at < bytes.size() && bytes.at(at) == Fend)
                ++at;
            const qsizetype close = bytes.indexOf(Fend, at);
            if (close < 0)
                break; // no closing FEND yet: the next block, or a later read
            const QByteArrayView raw = QByteArrayView(bytes).sliced(at, close - at);
            at = close + 1;
            // An entry of timestamp shape whose text does not parse falls through and is handled
            // as a frame entry.
            if (raw.size() == ReceptionTimeTextLength + 1 && std::uint8_t(raw.front()) == Kiss::TimestampCommand) {
                const qint64 ms = parseReceptionTime(QString::fromLatin1(raw.sliced(1)));
                if (ms != NoReceptionTime) {
                    // A timestamp with no frame after it is passed over.
                    consumed = begin;
                    stamp = ms;
                    stampStart = begin;
                    continue;
                }
            }
            // A frame; without a timestamp before it (damage) it cannot be placed in time and is passed over.
            if (stamp != NoReceptionTime) {
                const QByteArray frame = undoKissEscapes(raw);
                // length leaves out the command byte. For example, 126 unescaped bytes give 125,
                // which is kept; frames outside 87..1024 are passed over but still consumed.
                const qsizetype length = frame.size() - 1;
                if (length >= LiveClient::MinContentLength && length <= LiveClient::MaxContentLength)
                    frames.push_back(LogFrame { stamp, frame.sliced(1), LogPosition { name, safe + stampStart },
                        LogPosition { name, safe + at } });
            }
            // Each timestamp serves one frame only, so a second frame after the same timestamp is
            // passed over.
            stamp = NoReceptionTime;
            consumed = at;
        }
        // consumed is 0 when no whole entry, not even a timestamp and its frame, fits in this
        // block.
        if (consumed == 0) {
            if (toTheEnd)
                break; // an entry still being written
            consumed = bytes.size(); // a whole block with no entry in it: damage, passed over
        }
        safe += consumed;
        // A remainder left at the file's end is an unfinished entry; otherwise the loop reads the
        // next block from safe.
        if (toTheEnd && consumed < bytes.size())
            break;
    }
    return safe;
}

} // namespace

quint32 RankCounter::next(qint64 receivedMs, const QByteArray &path)
{
    // Ranks restart at each new millisecond. For example, calls with (5,a), (5,a), (5,b) and (6,a)
    // return 0, 1, 0 and 0.
    if (receivedMs != ms) {
        ms = receivedMs;
        paths.clear();
    }
    for (auto &[known, count] : paths) {
        if (known == path)
            return count++;
    }
    paths.emplace_back(path, 1);
    return 0;
}

// An empty folder means the current one, and a block of at least 1 byte keeps every read moving
// forward.
CaptureLogFrames::CaptureLogFrames(QString folder, qint64 blockBytes)
    : m_folder(folder.isEmpty() ? QStringLiteral(".") : std::move(folder))
    , m_block(std::max<qint64>(blockBytes, 1))
{ }

QString CaptureLogFrames::fileFor(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).date().toString(QStringLiteral("yyyy-MM-dd"))
        + QStringLiteral("_korvex7.kss");
}

QStringList CaptureLogFrames::files() const
{
    QStringList names;
    // Name order is day order, because the pattern fixes the name's shape. QDir::System also lists
    // special files, and LogFile later rejects them.
    for (const QString &name : QDir(m_folder).entryList(QDir::Files | QDir::System, QDir::Name)) {
        if (isLogName(name))
            names << name;
    }
    return names;
}

CaptureLogFrames::Read CaptureLogFrames::read(const LogPosition &from, int maxFrames, const QString &newestFile) const
{
    Read result;
    LogPosition at = from;
    // The folder is listed at most once per read, and only when a later log is needed.
    std::optional<QStringList> names;
    const auto nextFile = [&](const QString &after) -> QString {
        if (!names)
            names = files();
        for (const QString &name : *names) {
            // This returns the first name that sorts after the given one; an empty name gives the
            // oldest log.
            if (name > after)
                return name;
        }
        return {};
    };
    if (at.file.isEmpty()) {
        at = LogPosition { nextFile(QString()), 0 };
        // With no log at all, next stays at from, so the caller tries again later from the same
        // place.
        if (at.file.isEmpty()) {
            result.next = from;
            return result;
        }
    }
    while (int(result.frames.size()) < maxFrames) {
        const LogFile log(m_folder, at.file);
        at.offset = readLog(log, at.file, at.offset, m_block, maxFrames, result.frames);
        // Reading stops when the frame budget is reached or the log was not read to its end. A log
        // that cannot be opened counts as ended, so reading moves on to the next one.
        if (int(result.frames.size()) >= maxFrames || (log.fd >= 0 && at.offset < log.size))
            break;
        // At this log's end: a later day's log goes on, when there is one.
        if (!newestFile.isEmpty() && at.file >= newestFile)
            break;
        const QString later = nextFile(at.file);
        if (later.isEmpty())
            break;
        at = LogPosition { later, 0 };
    }
    result.next = at;
    return result;
}

qint64 CaptureLogFrames::countAfter(const LogPosition &from) const
{
    qint64 count = 0;
    LogPosition at = from;
    for (;;) {
        // This reads in chunks of 8192 frames and stops at a chunk that yields nothing or does not
        // move the position.
        const Read part = read(at, 8192);
        count += qint64(part.frames.size());
        if (part.frames.empty() || part.next == at)
            return count;
        at = part.next;
    }
}

qint64 CaptureLogFrames::bytesAfter(const LogPosition &from) const
{
    qint64 bytes = 0;
    for (const QString &name : files()) {
        if (name < from.file)
            continue;
        const LogFile log(m_folder, name);
        // A missing log counts 0 bytes, and logs named before from's file are skipped.
        bytes += name == from.file ? std::max<qint64>(log.size - from.offset, 0) : log.size;
    }
    return bytes;
}

LogPosition CaptureLogFrames::latestWithin(const LogPosition &from, qint64 maxBytes) const
{
    if (bytesAfter(from) <= maxBytes)
        return from;
    const QStringList names = files();
    qint64 newer = 0;
    // Whole logs are added newest first. In the first log that does not fit, the cut leaves the
    // remaining budget. For example, with maxBytes 100, a newest log of 60 bytes and a next log of
    // 200 bytes, the cut is at 200 - 40 = 160.
    for (auto name = names.crbegin(); name != names.crend(); ++name) {
        const LogFile log(m_folder, *name);
        if (newer + log.size <= maxBytes) {
            newer += log.size;
            continue;
        }
        // Within this log: the first entry that starts after the cut.
        qint64 cut = log.size - (maxBytes - newer);
        for (; cut < log.size; cut += m_block) {
            // One extra byte is read so that an entry's two opening bytes split across two blocks
            // are still found.
            const QByteArray bytes = log.readAt(cut, std::min<qint64>(m_block + 1, log.size - cut));
            const qsizetype entry = bytes.indexOf(QByteArrayView("\xC0\x09", 2));
            if (entry >= 0)
                return LogPosition { *name, cut + entry };
        }
        // When no entry starts after the cut, the position is that log's end, and only newer logs
        // remain.
        return LogPosition { *name, log.size };
    }
    return from;
}

LogPosition CaptureLogFrames::end() const
{
    // With no log yet, every log that comes is logged from now on.
    const QStringList names = files();
    // An empty position sorts before every log, so each log created later is read from its start.
    if (names.isEmpty())
        return {};
    return LogPosition { names.last(), LogFile(m_folder, names.last()).size };
}

LogPosition CaptureLogFrames::firstAtOrAfter(qint64 ms) const
{
    const QString day = fileFor(ms);
    LogPosition at { day, 0 };
    for (;;) {
        // The read is bounded to the day of ms. When nothing there is recent enough, the result is
        // that log's end, or its offset 0 when the log is missing; later reads then go on to the
        // next log.
        const Read part = read(at, 4096, day);
        for (const LogFrame &frame : part.frames) {
            if (frame.receivedMs >= ms)
                return frame.start;
        }
        if (part.frames.empty() || part.next == at)
            return part.next;
        at = part.next;
    }
}

// The cursor's copies.

namespace {

QByteArray checksum(QByteArrayView text)
{
    // Only the first 16 hex digits are kept; this is enough to reject a copy cut short or damaged
    // on disk.
    return QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex().left(16);
}

QByteArray readSmallFile(int dirFd, const QByteArray &name, bool &regular, bool &exists)
{
    regular = true;
    exists = true;
    // O_NONBLOCK keeps a planted FIFO from blocking the open, and O_NOFOLLOW fails with ELOOP on a
    // link. exists is false only for ENOENT.
    const int fd = ::openat(dirFd, name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        exists = errno != ENOENT;
        regular = errno != ELOOP;
        return {};
    }
    struct stat info {
    };
    QByteArray text;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        text.resize(std::min<qint64>(info.st_size, 64 * 1024));
        // A single read of at most 64 KiB is made; a short result is caught by decode's checksum.
        const ssize_t n = ::pread(fd, text.data(), std::size_t(text.size()), 0);
        text.truncate(n < 0 ? 0 : n);
    } else {
        regular = false;
    }
    ::close(fd);
    return text;
}

} // namespace

CursorFiles::CursorFiles(QString folder, QString name)
    : m_folder(std::move(folder))
    , m_name(std::move(name))
{ }

CursorFiles::~CursorFiles()
{
    // Writes still waiting are flushed to disk before their descriptors close.
    sync();
    for (int &fd : m_dirty) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    if (m_dirFd >= 0)
        ::close(m_dirFd);
}

QString CursorFiles::path(int copy) const
{
    return m_folder + QLatin1Char('/') + m_name + QLatin1Char('.') + QString::number(copy);
}

QByteArray CursorFiles::encode(const ForwardCursor &cursor, quint64 serial)
{
    QByteArray text = "korvex7 cursor 1\n";
    text += "serial " + QByteArray::number(serial) + '\n';
    text += "file " + cursor.position.file.toUtf8() + '\n';
    text += "offset " + QByteArray::number(cursor.position.offset) + '\n';
    text += "since " + QByteArray::number(cursor.since) + '\n';
    for (const auto &[path, count] : cursor.ranks.paths)
        text += "rank " + QByteArray::number(cursor.ranks.ms) + ' ' + path.toHex() + ' ' + QByteArray::number(count)
            + '\n';
    text += "sha " + checksum(text) + '\n';
    return text;
}

std::optional<std::pair<ForwardCursor, quint64>> CursorFiles::decode(const QByteArray &text)
{
    const qsizetype sha = text.lastIndexOf("sha ");
    // The checksum covers all text before the last "sha ", so a copy cut short or edited fails
    // here.
    if (!text.startsWith("korvex7 cursor 1\n") || sha < 0 || text.mid(sha + 4).trimmed() != checksum(text.left(sha)))
        return std::nullopt;
    ForwardCursor cursor;
    quint64 serial = 0;
    bool fine = true;
    // mid(1) skips the header line. Empty lines are allowed, and any unknown line rejects the
    // whole copy.
    for (const QByteArray &line : text.left(sha).split('\n').mid(1)) {
        const QList<QByteArray> words = line.split(' ');
        bool ok = true;
        if (words.size() == 2 && words[0] == "serial")
            serial = words[1].toULongLong(&ok);
        else if (words.size() == 2 && words[0] == "file")
            cursor.position.file = QString::fromUtf8(words[1]);
        else if (words.size() == 1 && words[0] == "file")
            cursor.position.file.clear();
        else if (words.size() == 2 && words[0] == "offset")
            cursor.position.offset = words[1].toLongLong(&ok);
        else if (words.size() == 2 && words[0] == "since")
            cursor.since = words[1].toLongLong(&ok);
        else if (words.size() == 4 && words[0] == "rank") {
            bool countOk = false;
            cursor.ranks.ms = words[1].toLongLong(&ok);
            cursor.ranks.paths.emplace_back(QByteArray::fromHex(words[2]), words[3].toUInt(&countOk));
            ok = ok && countOk;
        } else if (!line.isEmpty())
            ok = false;
        fine = fine && ok;
    }
    // A negative offset, or a file that is not a log name, rejects the copy, so a cursor cannot
    // name a path outside the folder.
    if (!fine || cursor.position.offset < 0 || (!cursor.position.file.isEmpty() && !isLogName(cursor.position.file)))
        return std::nullopt;
    return std::pair { cursor, serial };
}

CursorFiles::Load CursorFiles::load()
{
    Load load;
    QDir().mkpath(m_folder);
    // The folder descriptor stays open for save's openat calls; O_NOFOLLOW rejects a link in place
    // of the folder.
    m_dirFd = ::open(fileNameBytes(m_folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (m_dirFd < 0) {
        load.error
            = QStringLiteral("cannot use the folder %1: %2").arg(displayFileName(m_folder), qt_error_string(errno));
        return load;
    }
    bool anyExists = false;
    std::optional<std::pair<ForwardCursor, quint64>> best;
    for (int copy = 1; copy <= 2; ++copy) {
        bool regular = true;
        bool exists = true;
        const QByteArray text
            = readSmallFile(m_dirFd, (m_name + QLatin1Char('.') + QString::number(copy)).toUtf8(), regular, exists);
        anyExists = anyExists || exists;
        // The higher serial wins, so the copy one save behind is used only when the newer one does
        // not decode.
        if (const auto decoded = decode(text); decoded && (!best || decoded->second > best->second))
            best = decoded;
    }
    if (best) {
        load.cursor = best->first;
        m_serial = best->second;
    } else {
        // unreadable is set only when some copy exists but none decodes. With no copies at all,
        // the cursor stays empty.
        load.unreadable = anyExists;
    }
    return load;
}

QString CursorFiles::save(const ForwardCursor &cursor)
{
    if (m_dirFd < 0)
        return QStringLiteral("the folder %1 is not open").arg(displayFileName(m_folder));
    ++m_serial;
    // The copy is chosen by the serial's parity. A loaded serial of 1207 came from .2, so serial
    // 1208 gives copy 0 and overwrites .1, the older copy.
    const int copy = int(m_serial % 2);
    const QByteArray name = (m_name + QLatin1Char('.') + QString::number(copy + 1)).toUtf8();
    // The descriptor is kept open across saves, and sync flushes it.
    int &fd = m_dirty[copy];
    // A second attempt follows the removal of whatever was planted, so it can create a fresh
    // regular file.
    for (int attempt = 0; fd < 0 && attempt < 2; ++attempt) {
        fd = ::openat(m_dirFd, name.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0644);
        struct stat info {
        };
        if (fd >= 0 && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode))
            break;
        // Something planted under the copy's name (a link, a FIFO): taken away, never written through.
        if (fd >= 0)
            ::close(fd);
        fd = -1;
        if (errno != ENOENT)
            ::unlinkat(m_dirFd, name.constData(), 0);
    }
    if (fd < 0)
        return QStringLiteral("cannot write %1: %2").arg(displayFileName(path(copy + 1)), qt_error_string(errno));
    const QByteArray text = encode(cursor, m_serial);
    // The text is written in place from offset 0 and then truncated, so a longer earlier text
    // leaves no tail; it reaches the disk only at sync.
    if (::pwrite(fd, text.constData(), std::size_t(text.size()), 0) != text.size() || ::ftruncate(fd, text.size()) != 0)
        return QStringLiteral("cannot write %1: %2").arg(displayFileName(path(copy + 1)), qt_error_string(errno));
    return {};
}

void CursorFiles::sync()
{
    // Every descriptor kept open by save is flushed, whether or not it was written since the last
    // sync.
    for (const int fd : m_dirty) {
        if (fd >= 0)
            ::fdatasync(fd);
    }
}
