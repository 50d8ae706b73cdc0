/*
 * Keeps the forwarding state that SidsDestination and InfluxDestination share: a cursor in the
 * capture logs, a read position that runs ahead of it, frames kept in memory, and a deque of
 * handed-out frames in id order. open() picks the cursor from the saved copies, FORWARD_SINCE or
 * the old outbox, saves it and queues pump(). take() hands out frames from memory first, then from
 * the logs, and records each one in m_handed. done() advances the cursor only across a run of
 * finished frames at the front of that deque, so the saved cursor never passes a frame still
 * waiting for an answer. retryLater() and succeeded() run the back-off timer, whose timeout calls
 * pump() again.
 */
#include "sources/destination.h"

#include "core/filenames.h"
#include "core/framelayout.h"
#include "core/receptiontime.h"
#include "sources/legacyoutbox.h"
#include "sources/peerrequest.h"
#include "sources/peertext.h"

#include <QDateTime>
#include <QFile>
#include <QNetworkReply>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray pathOf(QByteArrayView frame)
{
    return FrameLayout::unpaddedPathText(frame).toUtf8(); // ranks count points of the same tags, the path unpadded
}

qint64 now()
{
    return QDateTime::currentMSecsSinceEpoch();
}

} // namespace

Destination::Destination(QString name, DestinationFiles files, QNetworkAccessManager &network, QObject *parent)
    : QObject(parent)
    , m_network(network)
    , m_name(std::move(name))
    , m_files(std::move(files))
    , m_logs(m_files.logFolder)
    , m_cursorFiles(m_files.cursorFolder, m_files.cursorName)
{
    m_retryTimer.setSingleShot(true);
    // The timer is single-shot, so one timeout ends the pause. Clearing m_nextTryMs first means
    // health() no longer shows a pending retry when pump() runs.
    connect(&m_retryTimer, &QTimer::timeout, this, [this] {
        m_nextTryMs = 0;
        emit healthChanged();
        pump();
    });
}

Destination::~Destination() = default;

void Destination::open()
{
    bool legacyOutbox = false;
    CursorFiles::Load load = m_cursorFiles.load();
    if (!load.ok()) {
        // Forwarding goes on without a kept cursor rather than stopping the station; saves fail, and say so.
        emit message(QStringLiteral("%1: %2; its cursor cannot be kept.").arg(m_name, load.error));
        // Marking a failed load as unreadable keeps it out of the first-start branch, so no legacy
        // outbox is read; it goes to one of the two branches for unreadable copies.
        load.unreadable = true;
    }
    const qint64 since = m_files.since;
    // A kept cursor is used as it stands only when no FORWARD_SINCE is set or it was made for the
    // same value. A new value falls through to the next branch.
    if (load.cursor && (since == 0 || load.cursor->since == since)) {
        m_cursor = *load.cursor;
    } else if (load.cursor || !load.unreadable) {
        // A first start goes on from now; FORWARD_SINCE, once for each new value, from that time (or from the
        // cursor, when that lies further back: nothing after it has been sent yet).
        m_cursor = ForwardCursor { since != 0 ? m_logs.firstAtOrAfter(since) : m_logs.end(), since, {} };
        // The older of the two positions wins, with its ranks. A cursor at file A, offset 100,
        // stays put even when FORWARD_SINCE points at a later file B, offset 0.
        if (load.cursor && load.cursor->position < m_cursor.position)
            m_cursor = ForwardCursor { load.cursor->position, since, load.cursor->ranks };
        if (since != 0)
            emit message(
                QStringLiteral("%1: sending the frames logged since %2.").arg(m_name, receptionTimeText(since)));
        if (!load.cursor)
            legacyOutbox = startAtLegacyOutbox();
    } else if (m_files.resumeFromDayStart) {
        // Offset 0 of the log file named for the current UTC day.
        m_cursor = ForwardCursor { LogPosition { CaptureLogFrames::fileFor(now()), 0 }, since, {} };
        emit message(QStringLiteral("%1: neither copy of its cursor (%2, %3) can be read; sending again from the start "
                                    "of today's log (points written before are written once more, unchanged).")
                         .arg(m_name, m_cursorFiles.path(1), m_cursorFiles.path(2)));
    } else {
        const LogPosition today { CaptureLogFrames::fileFor(now()), 0 };
        m_cursor = ForwardCursor { m_logs.end(), since, {} };
        // The frames after today's start minus those after the end, which is all of today's frames
        // so far. With 500 and 0, the message reports 500.
        const qint64 unsure = m_logs.countAfter(today) - m_logs.countAfter(m_cursor.position);
        emit message(QStringLiteral("%1: neither copy of its cursor (%2, %3) can be read; sharing goes on with the "
                                    "frames logged from now on. %4 frames logged today before now may not have been "
                                    "shared; they are not sent again, as the peer keeps every copy it gets.")
                         .arg(m_name, m_cursorFiles.path(1), m_cursorFiles.path(2))
                         .arg(unsure));
    }
    // Reading starts at the cursor with the same rank state, and every frame after it counts as
    // waiting.
    m_readAt = m_cursor.position;
    m_readRanks = m_cursor.ranks;
    m_logWaiting = m_logs.countAfter(m_cursor.position);
    // Saving here stores the chosen cursor before any frame is done. It also sets m_cursorFailing,
    // which the outbox removal below checks.
    saveCursor();
    // Once the cursor holds where the old outbox stood, the outbox goes.
    if (legacyOutbox && !m_cursorFailing) {
        if (const QString problem = removeLegacyOutbox(legacyOutboxFolder()); !problem.isEmpty())
            emit message(QStringLiteral("%1: %2.").arg(m_name, problem));
    }
    checkBehind();
    // A zero timer runs the subclass's pump() from the event loop after open() has returned.
    QTimer::singleShot(0, this, [this] { pump(); });
}

QString Destination::legacyOutboxFolder() const
{
    return m_files.logFolder + QStringLiteral("/outbox/") + m_files.cursorName;
}

bool Destination::startAtLegacyOutbox()
{
    // Versions up to 0.4 queued frames in an outbox of their own: what still waited there when the station
    // was upgraded is sent from the capture logs, which hold every frame it held.
    const LegacyOutboxRead legacy = readLegacyOutbox(legacyOutboxFolder());
    if (!legacy.ok())
        emit message(QStringLiteral("%1: %2; the frames that waited in its outbox of an earlier version may not be "
                                    "sent (FORWARD_SINCE sends them).")
                         .arg(m_name, legacy.error));
    if (legacy.oldestWaitingMs) {
        const LogPosition from = m_logs.firstAtOrAfter(*legacy.oldestWaitingMs);
        // The old outbox can only move the cursor back, never forward past frames not yet sent.
        if (from < m_cursor.position) {
            m_cursor = ForwardCursor { from, m_cursor.since, {} };
            emit message(QStringLiteral("%1: sending the frames that waited in the outbox of an earlier version, "
                                        "logged since %2.")
                             .arg(m_name, receptionTimeText(*legacy.oldestWaitingMs)));
        }
    }
    // True only when an outbox was found and read without error.
    return legacy.found && legacy.ok();
}

void Destination::checkBehind()
{
    // Only when quiet(), since forgetTaken() below requires it.
    if (m_files.behindLimit <= 0 || !quiet())
        return;
    const LogPosition from = m_cursor.position;
    // When the limit gives no position past the cursor, nothing is skipped.
    const LogPosition to = m_logs.latestWithin(from, m_files.behindLimit);
    if (to <= from)
        return;
    qint64 skipped = 0;
    // Counts the frames that start before to, reading up to 8192 at a time and never past to's
    // file. The loop stops on an empty read, a read that made no progress, or a read that reached
    // to.
    for (LogPosition at = from;;) {
        const CaptureLogFrames::Read part = m_logs.read(at, 8192, to.file);
        for (const LogFrame &frame : part.frames)
            skipped += frame.start < to ? 1 : 0;
        if (part.frames.empty() || part.next == at || !(part.frames.back().end < to))
            break;
        at = part.next;
    }
    forgetTaken();
    // Frames from memory handed out go back to wait for their turn again.
    for (auto handed = m_handed.rbegin(); handed != m_handed.rend(); ++handed) {
        if (!handed->end)
            m_memory.emplace_front(handed->receivedMs, handed->bytes);
    }
    m_handed.clear();
    m_memoryHanded = 0;
    m_logHanded = 0;
    // Cursor and read position both jump to to with fresh ranks. The frames handed out are
    // forgotten, so the counts of handed frames go to zero.
    m_cursor.position = to;
    m_cursor.ranks = {};
    m_readAt = to;
    m_readRanks = {};
    // Clamped at zero because skipped may count frames that were never included in m_logWaiting.
    m_logWaiting = std::max<qint64>(m_logWaiting - skipped, 0);
    m_skipped += skipped;
    saveCursor();
    emit message(QStringLiteral("%1: %2 frames were skipped: the peer has fallen more than OUTBOX_LIMIT (%3 bytes of "
                                "the capture logs) behind.")
                     .arg(m_name)
                     .arg(skipped)
                     .arg(m_files.behindLimit));
    emit countsChanged();
}

void Destination::logged(qint64 receivedMs)
{
    ++m_logWaiting;
    m_newestMs = std::max(m_newestMs, receivedMs);
    pump();
    emit countsChanged();
}

void Destination::notLogged(qint64 receivedMs, QByteArrayView frame)
{
    ++m_notLogged;
    // Memory is bounded at MemoryFrames by dropping the oldest frame. The post-increment makes the
    // message appear only at the first drop.
    if (m_memory.size() >= std::size_t(MemoryFrames)) {
        m_memory.pop_front();
        if (m_memoryDropped++ == 0)
            emit message(QStringLiteral("%1: more than %2 frames could not be logged and wait in memory; the oldest "
                                        "of them are dropped.")
                             .arg(m_name)
                             .arg(MemoryFrames));
    }
    m_memory.emplace_back(receivedMs, QByteArray(frame.data(), frame.size()));
    pump();
    emit countsChanged();
}

QString Destination::newestLog() const
{
    // The later of the newest logged frame and now, so a clock set behind a frame's date still
    // reads as far as that frame's file.
    return CaptureLogFrames::fileFor(std::max(m_newestMs, now()));
}

std::vector<QueuedFrame> Destination::take(int maxFrames)
{
    std::vector<QueuedFrame> frames;
    while (int(frames.size()) < maxFrames && !m_memory.empty()) {
        auto [ms, bytes] = std::move(m_memory.front());
        m_memory.pop_front();
        const QByteArray path = pathOf(bytes);
        const qint64 id = m_nextId++;
        // Memory frames rank with their own counter, separate from the log's m_readRanks.
        frames.push_back(QueuedFrame { id, ms, bytes, m_memoryRanks.next(ms, path) });
        m_handed.push_back(Handed { id, std::nullopt, ms, path, false, bytes });
        ++m_memoryHanded;
    }
    // The logs are read only while some frames counted as waiting have not been handed out yet.
    if (int(frames.size()) < maxFrames && m_logWaiting > m_logHanded) {
        CaptureLogFrames::Read read = m_logs.read(m_readAt, maxFrames - int(frames.size()), newestLog());
        // m_readAt moves on at once, so the next take() continues after these frames even before
        // any of them is done.
        m_readAt = read.next;
        for (LogFrame &frame : read.frames) {
            const QByteArray path = pathOf(frame.content);
            const qint64 id = m_nextId++;
            frames.push_back(
                QueuedFrame { id, frame.receivedMs, frame.content, m_readRanks.next(frame.receivedMs, path) });
            m_handed.push_back(Handed { id, frame.end, frame.receivedMs, path, false, {} });
            ++m_logHanded;
        }
        // The count is what the logs hold: frames written by another hand are sent all the same.
        if (read.frames.empty())
            m_logWaiting = m_logHanded;
        else
            m_logWaiting = std::max(m_logWaiting, m_logHanded);
    }
    return frames;
}

qint64 Destination::untaken() const
{
    // Clamped because m_logWaiting can drop below m_logHanded when a read finds nothing.
    return qint64(m_memory.size()) + std::max<qint64>(m_logWaiting - m_logHanded, 0);
}

void Destination::done(qint64 id)
{
    // Ids outside the deque are ignored; checkBehind() empties the deque.
    if (m_handed.empty() || id < m_handed.front().id || id > m_handed.back().id)
        return; // forgotten when the peer fell too far behind
    // m_handed holds consecutive ids in order, so an id's index is its distance from the front id.
    m_handed[std::size_t(id - m_handed.front().id)].done = true;
    bool moved = false;
    // Only a finished front run is removed. With ids 5, 6 and 7 handed out, done(6) changes
    // nothing until done(5) removes both 5 and 6.
    while (!m_handed.empty() && m_handed.front().done) {
        const Handed &handed = m_handed.front();
        if (handed.end) {
            m_cursor.position = *handed.end;
            // The ranks advance in the order take() gave them, so the cursor's rank state matches
            // its position.
            m_cursor.ranks.next(handed.receivedMs, handed.path);
            --m_logWaiting;
            --m_logHanded;
            moved = true;
        } else {
            --m_memoryHanded;
        }
        m_handed.pop_front();
    }
    // Saved only when log frames moved the cursor; memory frames leave it where it was.
    if (moved)
        saveCursor();
}

void Destination::saveCursor()
{
    const QString problem = m_cursorFiles.save(m_cursor);
    // Only the first failure of a run is reported; a later success resets m_cursorFailing.
    if (!problem.isEmpty() && !m_cursorFailing)
        emit message(
            QStringLiteral("%1: %2; frames sent since may be sent again after a restart.").arg(m_name, problem));
    m_cursorFailing = !problem.isEmpty();
}

void Destination::setRetryDelays(int firstMs, int longestMs)
{
    // The first pause is at least 1 ms and the longest at least the first. The next pause starts
    // short again.
    m_firstRetryMs = std::max(firstMs, 1);
    m_longestRetryMs = std::max(longestMs, m_firstRetryMs);
    m_nextRetryMs = m_firstRetryMs;
}

DestinationHealth Destination::health() const
{
    DestinationHealth health;
    health.name = m_name.section(QLatin1String(" ("), 0, 0);
    health.shared = m_accepted;
    health.waiting = waiting();
    health.refused = m_rejected;
    health.notLogged = m_notLogged;
    health.skipped = m_skipped;
    health.expired = m_expired;
    health.lastFailure = m_lastFailure;
    health.lastRefusal = m_lastRefusal;
    health.silentSinceMs = m_silentSinceMs;
    health.nextTryMs = m_nextTryMs;
    health.rejectsPath = m_files.rejectsPath;
    return health;
}

void Destination::noteRefusal(const QString &answer)
{
    m_lastRefusal = answer;
    emit healthChanged();
}

void Destination::noteExpired()
{
    ++m_expired;
    emit message(QStringLiteral("%1: a request got no answer within its deadline and was ended (%2 so far).")
                     .arg(m_name)
                     .arg(m_expired));
    emit healthChanged();
}

void Destination::succeeded()
{
    if (m_failing)
        emit message(QStringLiteral("%1: sending again, %2 waiting.").arg(m_name).arg(waiting()));
    // healthChanged is sent only when a failure, silence or pending retry was actually cleared.
    const bool changed = m_failing || !m_lastFailure.isEmpty() || m_silentSinceMs != 0;
    m_failing = false;
    m_lastFailure.clear();
    m_silentSinceMs = 0;
    m_nextTryMs = 0;
    m_nextRetryMs = m_firstRetryMs;
    if (changed)
        emit healthChanged();
}

void Destination::retryLater(const QString &reason, std::optional<int> delayMs)
{
    // While a pause runs, further failures are ignored: the reason is not recorded and the delay
    // is not doubled.
    if (m_retryTimer.isActive())
        return;
    if (!m_failing)
        emit message(
            QStringLiteral("%1: %2; the frames wait in the capture logs and are sent again.").arg(m_name, reason));
    m_failing = true;
    const int pause = delayMs.value_or(m_nextRetryMs);
    m_lastFailure = reason;
    // Keeps the time the first failure of the run began.
    if (m_silentSinceMs == 0)
        m_silentSinceMs = now();
    m_nextTryMs = now() + pause;
    m_retryTimer.start(pause);
    // A delay given by the caller is used once without doubling. Otherwise the pauses go 1000,
    // 2000, 4000 ms and so on, up to 300000 ms.
    if (!delayMs)
        m_nextRetryMs = int(std::min<qint64>(qint64(m_nextRetryMs) * 2, m_longestRetryMs));
    emit healthChanged();
}

void Destination::writeReject(const QString &answer, QByteArrayView content)
{
    const QString path = m_files.rejectsPath;
    const QByteArray name = fileNameBytes(path);
    QByteArray line = receptionTimeIsoText(now()).toUtf8();
    line += '\t';
    line += answer.left(400).toUtf8(); // made safe by the caller (PeerText::quoted)
    line += '\t';
    // Our own form or line: kept as it is unless something in it would break the line.
    const QByteArray text = QByteArray(content.data(), content.size()).trimmed();
    // A line with no control bytes is written as it is; anything else is quoted, up to 100000
    // bytes.
    const bool plain = std::none_of(text.cbegin(), text.cend(), [](char c) { return uchar(c) < 0x20 || c == 0x7f; });
    line += plain ? text : PeerText::quoted(QByteArrayView(text), 100'000).toUtf8();
    line += '\n';

    // Opens for appending without following a symbolic link. Anything other than a regular file is
    // closed and reported as EINVAL. The size is returned for the rotation check.
    const auto openFile = [&name] {
        const int fd
            = ::open(name.constData(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0644);
        struct stat info {
        };
        if (fd >= 0 && (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))) {
            ::close(fd);
            errno = EINVAL;
            return std::pair { -1, qint64(0) };
        }
        return std::pair { fd, fd >= 0 ? qint64(info.st_size) : qint64(0) };
    };
    auto [fd, size] = openFile();
    // Rotation happens only when a non-empty file would grow past the limit. A single line longer
    // than the limit is still written to an empty file. After the renames, reopening creates a new
    // file.
    if (fd >= 0 && size > 0 && size + line.size() > RejectsFileBytes) {
        // Rotated: the file before goes to .1, the one before that to .2, the oldest away.
        ::close(fd);
        ::rename(fileNameBytes(path + QStringLiteral(".1")).constData(),
            fileNameBytes(path + QStringLiteral(".2")).constData());
        ::rename(name.constData(), fileNameBytes(path + QStringLiteral(".1")).constData());
        std::tie(fd, size) = openFile();
    }
    // One write for the whole line; a short write counts as a failure. errno comes from that write
    // or from the open.
    if (fd < 0 || ::write(fd, line.constData(), std::size_t(line.size())) != line.size()) {
        emit message(QStringLiteral("%1: cannot write the rejects file %2: %3; refused: %4")
                         .arg(m_name, displayFileName(path), qt_error_string(errno), PeerText::quoted(answer)));
    }
    if (fd >= 0)
        ::close(fd);
}

QString Destination::shownUrl(const QUrl &url)
{
    // Drops the user info, query and fragment; the rest is shown in display form.
    return url.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment).toDisplayString();
}

QString Destination::describe(QNetworkReply &reply)
{
    return PeerRequest::failure(reply);
}
