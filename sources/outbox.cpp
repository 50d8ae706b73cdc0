/*
 * Keeps a crash-tolerant queue on disk: append() writes a checksummed entry to the last segment
 * file, take() reads entries from a read cursor onward, and removeThrough() moves the persisted
 * head past accepted entries and deletes segments wholly before it. open() rebuilds the in-memory
 * list of segments by scanning each file, cutting off torn or damaged tails and reconciling the
 * list with the head file. The methods share m_segments (oldest first, the head lying in the front
 * one), the head id and offset, the read cursor, and m_handed, which records where each handed-out
 * entry ends so the head can be moved there. The other calls rely on the descriptors and segment
 * list that open() sets up.
 */
#include "sources/outbox.h"

#include <QDir>
#include <QLocale>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char Magic[4] = { 'K', 'X', 'O', 'B' };
// Entry header: magic, payload length and payload CRC, four bytes each.
constexpr qint64 HeaderBytes = 12;
// Head file: segment number and offset, eight bytes each, then the CRC-32 of those 16 bytes.
constexpr qint64 HeadFileBytes = 20;
// Reads fetch at least this much, so that runs of small entries come from one buffer.
constexpr qint64 ReadBlock = 1 << 20;
constexpr qint64 LargestSegment = 64 * 1024 * 1024;
// The rank sits in bits 48 and up, and the time in the low 48 bits; for example, TimeMask is 2^48
// - 1.
constexpr int RankShift = 48;
constexpr qint64 TimeMask = (qint64(1) << RankShift) - 1;

/** The time field of an entry: the time, and the rank above it where the time leaves room. */
qint64 timeField(qint64 receivedMs, quint32 rank)
{
    // Times before 1970 or past the mask are stored bare and keep no rank. The rank is clamped to
    // 15 bits so the sign bit stays clear; for example, time 1000 with rank 3 is stored as 1000 |
    // 3 << 48.
    if (receivedMs < 0 || receivedMs > TimeMask)
        return receivedMs;
    return receivedMs | qint64(std::min(rank, Outbox::MaxRank)) << RankShift;
}

/** Reads an entry's payload (time field and frame) into entry. */
void readPayload(const char *payload, qint64 length, OutboxEntry &entry)
{
    // A negative field is a bare time without a rank. Callers have checked that length is at least
    // 8.
    const qint64 field = qFromLittleEndian<qint64>(payload);
    entry.receivedMs = field < 0 ? field : field & TimeMask;
    entry.rank = field < 0 ? 0 : quint32(field >> RankShift);
    entry.bytes = QByteArray(payload + 8, length - 8);
}

const std::array<std::uint32_t, 256> &crcTable()
{
    // Built once, on first use, as a function-local static.
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t {};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    return table;
}

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

bool writeAll(int fd, const char *data, qint64 length)
{
    // write() may take fewer bytes than asked, so the loop continues from where it stopped. EINTR
    // is retried, and any other error leaves errno for the caller.
    while (length > 0) {
        const ssize_t n = ::write(fd, data, std::size_t(length));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        length -= n;
    }
    return true;
}

qint64 fileSize(const QString &path)
{
    struct stat st {
    };
    // Returns -1 when the file cannot be examined; open() treats that as size 0.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return st.st_size;
}

QString countText(qint64 n)
{
    QLocale english(QLocale::English);
    // Cleared options keep the group separators whatever the system locale, so 1204 reads as
    // "1,204".
    english.setNumberOptions({});
    return english.toString(n);
}

} // namespace

std::uint32_t crc32Of(QByteArrayView data, std::uint32_t crc)
{
    const auto &table = crcTable();
    // The inversion before and after lets a previous result be passed as crc to continue the
    // checksum over more data.
    crc = ~crc;
    for (const char ch : data)
        crc = table[(crc ^ std::uint8_t(ch)) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

// The limit is at least 4096 bytes. A segment is a sixteenth of the limit, between 1 KiB and 64
// MiB; the default limit of 2^30 gives 64 MiB segments.
Outbox::Outbox(QString folder, qint64 limitBytes)
    : m_folder(std::move(folder))
    , m_limit(std::max<qint64>(limitBytes, 4096))
    , m_segmentBytes(std::clamp<qint64>(m_limit / 16, 1024, LargestSegment))
{ }

Outbox::~Outbox()
{
    // Pending appends reach the disk before the descriptors close.
    sync();
    for (const int fd : { m_writeFd, m_readFd, m_headFd }) {
        if (fd >= 0)
            ::close(fd);
    }
}

QString Outbox::segmentPath(quint64 number) const
{
    // Numbers are zero-padded to 12 digits; for example, segment 7 becomes
    // "<folder>/000000000007.seg".
    return m_folder + QStringLiteral("/%1.seg").arg(number, 12, 10, QLatin1Char('0'));
}

void Outbox::tell(const QString &text) const
{
    if (m_message)
        m_message(text);
}

// Walks the entries from offset 0 and stops at the first bad magic, impossible length, short file
// or checksum mismatch; validBytes is where the last good entry ends. stopAt is the head offset of
// the front segment: entriesBefore counts the entries ending at or before it, and headOnBoundary
// tells whether one ends exactly there. A file that cannot be opened yields an empty scan.
Outbox::Scan Outbox::scanSegment(const QString &path, qint64 size, qint64 stopAt) const
{
    Scan scan;
    scan.headOnBoundary = stopAt == 0;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return scan;
    QByteArray buffer;
    qint64 bufferStart = 0;
    // Returns a pointer to [offset, offset + length), refilling the buffer with at least ReadBlock
    // bytes but never past size. It returns nullptr when the file holds fewer bytes than asked.
    auto at = [&](qint64 offset, qint64 length) -> const char * {
        if (offset >= bufferStart && offset + length <= bufferStart + buffer.size())
            return buffer.constData() + (offset - bufferStart);
        const qint64 want = std::min(std::max(length, ReadBlock), size - offset);
        if (want < length)
            return nullptr;
        buffer.resize(want);
        const ssize_t n = ::pread(fd, buffer.data(), std::size_t(want), offset);
        if (n < length)
            return nullptr;
        buffer.resize(n);
        bufferStart = offset;
        return buffer.constData();
    };
    qint64 pos = 0;
    qint64 lastAt = -1;
    qint64 lastLength = 0;
    while (pos < size) {
        const char *header = at(pos, HeaderBytes);
        if (!header || std::memcmp(header, Magic, 4) != 0)
            break;
        const qint64 length = qFromLittleEndian<quint32>(header + 4);
        const quint32 crc = qFromLittleEndian<quint32>(header + 8);
        // The payload must hold the 8-byte time plus at most MaxFrameBytes of frame, and must end
        // within the file.
        if (length < 8 || length > MaxFrameBytes + 8 || pos + HeaderBytes + length > size)
            break;
        const char *payload = at(pos + HeaderBytes, length);
        if (!payload || crc32Of(QByteArrayView(payload, length)) != crc)
            break;
        lastAt = pos + HeaderBytes;
        lastLength = length;
        pos += HeaderBytes + length;
        ++scan.entries;
        if (pos <= stopAt)
            scan.entriesBefore = scan.entries;
        if (pos == stopAt)
            scan.headOnBoundary = true;
    }
    // The buffer may have moved on to the next header that was tried, so the last entry is fetched
    // again.
    if (lastAt >= 0) {
        if (const char *payload = at(lastAt, lastLength)) {
            scan.last.emplace();
            readPayload(payload, lastLength, *scan.last);
        }
    }
    ::close(fd);
    scan.validBytes = pos;
    return scan;
}

bool Outbox::open()
{
    if (!QDir().mkpath(m_folder)) {
        m_error = QStringLiteral("Cannot create the outbox folder %1").arg(m_folder);
        return false;
    }
    const QString headPath = m_folder + QStringLiteral("/head");
    m_headFd = ::open(QFile::encodeName(headPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (m_headFd < 0) {
        m_error = QStringLiteral("Cannot open %1: %2").arg(headPath, systemError(errno));
        return false;
    }
    char head[HeadFileBytes] = {};
    const ssize_t headRead = ::pread(m_headFd, head, HeadFileBytes, 0);
    quint64 headSegment = 0;
    qint64 headOffset = 0;
    // A freshly created head file reads 0 bytes, and so does not count as valid.
    bool headValid
        = headRead == HeadFileBytes && crc32Of(QByteArrayView(head, 16)) == qFromLittleEndian<quint32>(head + 16);
    if (headValid) {
        headSegment = qFromLittleEndian<quint64>(head);
        headOffset = qint64(qFromLittleEndian<quint64>(head + 8));
    }

    std::vector<quint64> numbers;
    const QStringList names = QDir(m_folder).entryList({ QStringLiteral("*.seg") }, QDir::Files, QDir::Name);
    for (const QString &name : names) {
        bool ok = false;
        // For example, "000000000003.seg" gives 3. Names that are not numbers, and segment 0, are
        // ignored.
        const quint64 n = name.chopped(4).toULongLong(&ok);
        if (ok && n > 0)
            numbers.push_back(n);
    }
    std::sort(numbers.begin(), numbers.end());

    // Segments before the head were delivered; a kill between writing the head and deleting them left them.
    if (headValid) {
        // A head naming a segment that is not there cannot be trusted.
        if (std::find(numbers.begin(), numbers.end(), headSegment) == numbers.end()) {
            headValid = false;
        } else {
            while (numbers.front() != headSegment) {
                ::unlink(QFile::encodeName(segmentPath(numbers.front())).constData());
                numbers.erase(numbers.begin());
            }
        }
    }
    // The message is shown only when the head file had content and segments exist, so a new folder
    // opens silently.
    if (!headValid && headRead > 0 && !numbers.empty())
        tell(QStringLiteral("Outbox %1: its head record was damaged; the oldest entries will be sent again.")
                 .arg(m_folder));
    if (!headValid)
        headOffset = 0;

    m_segments.clear();
    m_lastBeforeOpen.reset();
    qint64 nextId = 0;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        const QString path = segmentPath(numbers[i]);
        const qint64 size = fileSize(path);
        // Only the front segment is scanned against the head offset.
        const Scan scan = scanSegment(path, std::max<qint64>(size, 0), i == 0 ? headOffset : 0);
        if (scan.last)
            m_lastBeforeOpen = scan.last; // a newest segment started but empty leaves the one before
        // When the head does not fall on the end of an entry, the whole front segment is sent
        // again.
        if (i == 0 && !scan.headOnBoundary) {
            tell(QStringLiteral("Outbox %1: its head does not lie on an entry; the oldest segment will be sent again.")
                     .arg(m_folder));
            headOffset = 0;
        }
        if (scan.validBytes < size) {
            if (i + 1 == numbers.size())
                tell(QStringLiteral("Outbox %1: cut off a torn last entry (%2 bytes).")
                         .arg(m_folder)
                         .arg(size - scan.validBytes));
            else
                tell(QStringLiteral(
                    "Outbox %1: segment %2 is damaged after %3 entries; the %4 bytes after them are lost.")
                         .arg(m_folder, path)
                         .arg(scan.entries)
                         .arg(size - scan.validBytes));
            // Cutting the file to its good bytes lets later appends follow whole entries.
            if (::truncate(QFile::encodeName(path).constData(), scan.validBytes) != 0) {
                m_error = QStringLiteral("Cannot repair %1: %2").arg(path, systemError(errno));
                return false;
            }
        }
        Segment segment;
        segment.number = numbers[i];
        segment.bytes = scan.validBytes;
        // Ids count from the head, which is 0. Entries of the front segment before the head get
        // negative ids: with the head after 3 entries, firstId is -3, and each later segment
        // continues where the previous one ended.
        segment.firstId = i == 0 ? -(headOffset > 0 ? scan.entriesBefore : 0) : nextId;
        segment.entries = scan.entries;
        nextId = segment.firstId + segment.entries;
        m_segments.push_back(segment);
    }
    if (m_segments.empty())
        m_segments.push_back(Segment { 1, 0, 0, 0 });

    m_headId = 0;
    m_headOffset = headOffset;
    // The writer goes to the last segment and the read cursor to the head. The head is then
    // rewritten to reflect any repairs, and compact() removes a front segment the head has passed.
    if (!openWriter())
        return false;
    rewind();
    if (!writeHead(m_segments.front().number, m_headOffset))
        return false;
    compact();
    return true;
}

bool Outbox::openWriter()
{
    if (m_writeFd >= 0)
        ::close(m_writeFd);
    const QString path = segmentPath(m_segments.back().number);
    // O_APPEND makes every write land at the current end of the segment.
    m_writeFd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (m_writeFd < 0) {
        m_error = QStringLiteral("Cannot open %1: %2").arg(path, systemError(errno));
        return false;
    }
    return true;
}

bool Outbox::startSegment()
{
    // sync() covers only the current write descriptor, so the old segment is flushed before
    // switching.
    sync();
    const Segment &last = m_segments.back();
    m_segments.push_back(Segment { last.number + 1, 0, last.firstId + last.entries, 0 });
    // On failure the new segment is forgotten and the writer reopens the previous one.
    if (!openWriter()) {
        m_segments.pop_back();
        openWriter();
        return false;
    }
    // The segment just left may already be fully delivered, and can then be deleted.
    compact();
    return true;
}

bool Outbox::append(qint64 receivedMs, QByteArrayView frame, quint32 rank)
{
    const qint64 entryBytes = EntryOverhead + frame.size();
    // Room is made before the segment rollover, so a new segment is started only when the last one
    // has reached m_segmentBytes.
    if (frame.size() > MaxFrameBytes || entryBytes > m_limit) {
        m_error = QStringLiteral("A frame of %1 bytes is larger than the outbox takes").arg(frame.size());
        return false;
    }
    if (receivedMs > TimeMask) {
        m_error = QStringLiteral("A frame received after the year 10889 cannot be queued");
        return false;
    }
    dropOldestFor(entryBytes);
    if (m_segments.back().bytes >= m_segmentBytes && !startSegment())
        return false;

    QByteArray entry(entryBytes, Qt::Uninitialized);
    char *out = entry.data();
    std::memcpy(out, Magic, 4);
    // The length counts the payload, the 8-byte time plus the frame, and the CRC covers the same
    // bytes; a 100-byte frame gives entryBytes 120 and length 108.
    qToLittleEndian<quint32>(quint32(entryBytes - HeaderBytes), out + 4);
    qToLittleEndian<qint64>(timeField(receivedMs, rank), out + HeaderBytes);
    if (!frame.isEmpty())
        std::memcpy(out + HeaderBytes + 8, frame.data(), std::size_t(frame.size()));
    qToLittleEndian<quint32>(crc32Of(QByteArrayView(out + HeaderBytes, entryBytes - HeaderBytes)), out + 8);

    Segment &last = m_segments.back();
    if (!writeAll(m_writeFd, entry.constData(), entryBytes)) {
        const int error = errno;
        // Take back what part of the entry reached the file, so the segment holds whole entries only.
        if (::ftruncate(m_writeFd, last.bytes) != 0) { }
        m_error = QStringLiteral("Cannot write to the outbox %1: %2").arg(m_folder, systemError(error));
        return false;
    }
    // The counters change only after the whole entry is written, and m_dirty leaves the flush to
    // sync().
    last.bytes += entryBytes;
    ++last.entries;
    m_dirty = true;
    return true;
}

void Outbox::dropOldestFor(qint64 incoming)
{
    const qint64 before = m_dropped;
    // Whole front segments are dropped until the entry fits. A lone segment is first followed by a
    // new one so it can be dropped, unless it holds only delivered bytes or the new segment cannot
    // be started.
    while (waitingBytes() + incoming > m_limit) {
        if (m_segments.size() == 1) {
            if (m_segments.front().bytes == m_headOffset || !startSegment())
                break;
        }
        dropFrontSegment();
    }
    if (m_dropped > before)
        tell(QStringLiteral("Outbox %1 is full (%2 bytes): dropped the %3 oldest entries.")
                 .arg(m_folder, countText(m_limit), countText(m_dropped - before)));
}

void Outbox::dropFrontSegment()
{
    const Segment &front = m_segments.front();
    // Only the front's entries still waiting, from m_headId on, are counted as dropped.
    m_dropped += front.firstId + front.entries - m_headId;
    m_headId = m_segments[1].firstId;
    moveHead(m_segments[1].number, 0);
    // Handed-out entries from the dropped segment can no longer be removed, so they are forgotten,
    // and a read cursor inside it jumps to the new front.
    while (!m_handed.empty() && m_handed.front().id < m_headId)
        m_handed.pop_front();
    if (m_readId < m_headId) {
        m_readId = m_headId;
        m_readSegment = m_segments.front().number;
        m_readOffset = 0;
    }
}

void Outbox::compact()
{
    // A head at the end of the front segment moves to the start of the next one, deleting the
    // front.
    while (m_segments.size() > 1 && m_headOffset >= m_segments.front().bytes)
        moveHead(m_segments[1].number, 0);
    if (m_readSegment < m_segments.front().number) {
        m_readSegment = m_segments.front().number;
        m_readOffset = 0;
    }
}

bool Outbox::moveHead(quint64 segment, qint64 offset)
{
    // The head is written before segments are deleted: a kill in between leaves a valid head and
    // segments open() deletes, never a head that names a deleted segment.
    const bool written = writeHead(segment, offset);
    while (m_segments.front().number < segment) {
        ::unlink(QFile::encodeName(segmentPath(m_segments.front().number)).constData());
        m_segments.pop_front();
    }
    m_headOffset = offset;
    return written;
}

bool Outbox::writeHead(quint64 segment, qint64 offset)
{
    char head[HeadFileBytes];
    qToLittleEndian<quint64>(segment, head);
    qToLittleEndian<quint64>(quint64(offset), head + 8);
    qToLittleEndian<quint32>(crc32Of(QByteArrayView(head, 16)), head + 16);
    // The record is overwritten in place at offset 0, and its CRC lets open() detect a torn write.
    if (::pwrite(m_headFd, head, HeadFileBytes, 0) != HeadFileBytes) {
        m_error = QStringLiteral("Cannot write the head of the outbox %1: %2").arg(m_folder, systemError(errno));
        return false;
    }
    return true;
}

const char *Outbox::readAt(qint64 offset, qint64 length)
{
    // Bytes are served from the buffer when it is of the read segment and covers the range.
    // Otherwise the file is reopened if the segment changed, and at least ReadBlock bytes are read
    // from offset. It returns nullptr on a short read.
    if (m_readFd >= 0 && m_readFdSegment == m_readSegment && offset >= m_readBufferStart
        && offset + length <= m_readBufferStart + m_readBuffer.size())
        return m_readBuffer.constData() + (offset - m_readBufferStart);
    if (m_readFd < 0 || m_readFdSegment != m_readSegment) {
        if (m_readFd >= 0)
            ::close(m_readFd);
        m_readFd = ::open(QFile::encodeName(segmentPath(m_readSegment)).constData(), O_RDONLY | O_CLOEXEC);
        m_readFdSegment = m_readSegment;
        m_readBuffer.clear();
        if (m_readFd < 0)
            return nullptr;
    }
    m_readBuffer.resize(std::max(length, ReadBlock));
    const ssize_t n = ::pread(m_readFd, m_readBuffer.data(), std::size_t(m_readBuffer.size()), offset);
    m_readBuffer.resize(std::max<ssize_t>(n, 0));
    m_readBufferStart = offset;
    return n >= length ? m_readBuffer.constData() : nullptr;
}

void Outbox::dropDamagedRest(std::size_t index, const QString &why)
{
    Segment &segment = m_segments[index];
    // Everything from the read cursor to the end of the segment is lost. The segment is cut there
    // and later segments' ids move down by the same count, so ids stay consecutive.
    const qint64 lost = segment.firstId + segment.entries - m_readId;
    tell(QStringLiteral("Outbox %1: %2 in %3; its last %4 entries are lost.")
             .arg(m_folder, why, segmentPath(segment.number), countText(lost)));
    segment.entries -= lost;
    segment.bytes = m_readOffset;
    if (::truncate(QFile::encodeName(segmentPath(segment.number)).constData(), m_readOffset) != 0) { }
    for (std::size_t i = index + 1; i < m_segments.size(); ++i)
        m_segments[i].firstId -= lost;
    // The buffer may hold the cut bytes, so it is cleared.
    m_readBuffer.clear();
}

std::vector<OutboxEntry> Outbox::take(int maxEntries)
{
    std::vector<OutboxEntry> entries;
    std::size_t index = 0;
    // The loop finds the position of the read segment in the deque.
    while (index < m_segments.size() && m_segments[index].number != m_readSegment)
        ++index;
    while (int(entries.size()) < maxEntries && index < m_segments.size()) {
        const Segment &segment = m_segments[index];
        // At the end of a segment reading moves on to the next one, and stops after the last.
        if (m_readOffset >= segment.bytes) {
            if (++index == m_segments.size())
                break;
            m_readSegment = m_segments[index].number;
            m_readOffset = 0;
            continue;
        }
        const char *header = readAt(m_readOffset, HeaderBytes);
        if (!header || std::memcmp(header, Magic, 4) != 0) {
            dropDamagedRest(index, QStringLiteral("an entry header is damaged"));
            continue;
        }
        const qint64 length = qFromLittleEndian<quint32>(header + 4);
        const quint32 crc = qFromLittleEndian<quint32>(header + 8);
        // The length is checked against the segment's known bytes before the payload is read.
        const char *payload = length >= 8 && m_readOffset + HeaderBytes + length <= segment.bytes
            ? readAt(m_readOffset + HeaderBytes, length)
            : nullptr;
        if (!payload || crc32Of(QByteArrayView(payload, length)) != crc) {
            dropDamagedRest(index, QStringLiteral("an entry fails its checksum"));
            continue;
        }
        OutboxEntry entry;
        entry.id = m_readId;
        readPayload(payload, length, entry);
        entries.push_back(std::move(entry));
        m_readOffset += HeaderBytes + length;
        // The end offset recorded here is where removeThrough() moves the head for this id.
        m_handed.push_back(Handed { m_readId, m_readSegment, m_readOffset });
        ++m_readId;
    }
    return entries;
}

void Outbox::rewind()
{
    // The read cursor returns to the head, and the entries handed out so far will be handed out
    // again.
    m_handed.clear();
    m_readId = m_headId;
    m_readSegment = m_segments.front().number;
    m_readOffset = m_headOffset;
}

bool Outbox::removeThrough(qint64 id)
{
    // Ids already removed or dropped, or not yet handed out, need nothing and count as success.
    if (id < m_headId || m_handed.empty() || m_handed.front().id > id)
        return true;
    Handed last = m_handed.front();
    // last ends at the newest handed-out entry whose id is at most id.
    while (!m_handed.empty() && m_handed.front().id <= id) {
        last = m_handed.front();
        m_handed.pop_front();
    }
    m_headId = last.id + 1;
    const bool written = moveHead(last.segment, last.end);
    compact();
    return written;
}

qint64 Outbox::count() const
{
    const Segment &last = m_segments.back();
    // This is the id after the newest entry minus the head id.
    return last.firstId + last.entries - m_headId;
}

qint64 Outbox::waitingBytes() const
{
    // The delivered part of the front segment is not counted.
    return diskBytes() - m_headOffset;
}

qint64 Outbox::diskBytes() const
{
    qint64 bytes = 0;
    for (const Segment &segment : m_segments)
        bytes += segment.bytes;
    return bytes;
}

void Outbox::sync()
{
    // m_dirty is cleared whether or not a flush ran.
    if (m_dirty && m_writeFd >= 0)
        ::fdatasync(m_writeFd);
    m_dirty = false;
}
