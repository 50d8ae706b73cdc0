/*
 * Keeps the names of temporary output files in eight static slots. While at least one slot is
 * held, handlers for SIGINT, SIGTERM and SIGHUP are installed; the handler unlinks every held
 * name, then re-raises the signal with its default action. s_held counts holders under s_mutex:
 * the first create installs the handlers and the last release restores them. Each file is flock-ed
 * exclusively by its creator. removeStaleTemporaries deletes matching files only when it can take
 * that lock itself, so temporaries still held open by a running export stay.
 */
#include "output/pendingtemporaries.h"

#include <QByteArrayView>

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <mutex>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// At most eight temporaries at once; one more create fails with EMFILE.
constexpr int Slots = 8;
constexpr std::array<int, 3> StopSignals { SIGINT, SIGTERM, SIGHUP };

// Preallocated, so the handler only reads memory that never moves or goes away.
struct Slot {
    // Stored with release after the name is copied and loaded with acquire in the handler, so a
    // slot seen as used has its name complete.
    std::atomic<bool> used { false };
    char name[PATH_MAX] {};
};
Slot s_slots[Slots];

std::mutex s_mutex; // guards installing and restoring the handlers (never taken in the handler)
int s_held = 0;
std::array<bool, StopSignals.size()> s_installed {};

void removeAndRaise(int signalNumber)
{
    // unlink and sigaction may change errno, and the interrupted code may still read it.
    const int savedErrno = errno;
    for (Slot &slot : s_slots) {
        if (slot.used.load(std::memory_order_acquire))
            ::unlink(slot.name);
    }
    struct sigaction defaultAction {
    };
    // The default action is set before raising, so the raised signal ends the program instead of
    // entering this handler again.
    defaultAction.sa_handler = SIG_DFL;
    ::sigemptyset(&defaultAction.sa_mask);
    ::sigaction(signalNumber, &defaultAction, nullptr);
    errno = savedErrno;
    ::raise(signalNumber); // delivered when the handler returns: the program ends as by the signal
}

void installHandlers()
{
    for (std::size_t i = 0; i < StopSignals.size(); ++i) {
        struct sigaction old {
        };
        // Only signals still at the default action are taken. An ignored signal or an SA_SIGINFO
        // handler is skipped, and its s_installed entry stays false, so restoreHandlers leaves it
        // alone.
        if (::sigaction(StopSignals[i], nullptr, &old) != 0 || (old.sa_flags & SA_SIGINFO) != 0
            || old.sa_handler != SIG_DFL)
            continue; // ignored, or the program's own: left as it is
        struct sigaction action {
        };
        action.sa_handler = removeAndRaise;
        ::sigemptyset(&action.sa_mask);
        // All three signals are blocked while the handler runs, so a second stop signal cannot
        // interrupt the unlinking.
        for (const int other : StopSignals)
            ::sigaddset(&action.sa_mask, other);
        s_installed[i] = ::sigaction(StopSignals[i], &action, nullptr) == 0;
    }
}

void restoreHandlers()
{
    for (std::size_t i = 0; i < StopSignals.size(); ++i) {
        // exchange clears the flag, so each handler installed is restored once.
        if (!std::exchange(s_installed[i], false))
            continue;
        struct sigaction current {
        };
        // Only our own handler is put back to the default: one the program set meanwhile stays.
        if (::sigaction(StopSignals[i], nullptr, &current) == 0 && current.sa_handler == removeAndRaise) {
            struct sigaction defaultAction {
            };
            defaultAction.sa_handler = SIG_DFL;
            ::sigemptyset(&defaultAction.sa_mask);
            ::sigaction(StopSignals[i], &defaultAction, nullptr);
        }
    }
}

} // namespace

int PendingTemporary::create(const QByteArray &output)
{
    release();
    const QByteArray pattern = output + TemporaryMarker + "XXXXXX";
    // memcpy below copies size + 1 bytes (the terminating nul) into name[PATH_MAX], hence the
    // check against PATH_MAX.
    if (pattern.size() >= PATH_MAX) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::lock_guard lock(s_mutex);
    int slot = -1;
    // Searched under the mutex, so two creates cannot pick the same slot.
    for (int i = 0; i < Slots && slot < 0; ++i) {
        if (!s_slots[i].used.load(std::memory_order_relaxed))
            slot = i;
    }
    if (slot < 0) {
        errno = EMFILE;
        return -1;
    }
    // The name is in the slot before the file exists: a signal at any moment finds it.
    Slot &s = s_slots[slot];
    std::memcpy(s.name, pattern.constData(), static_cast<std::size_t>(pattern.size()) + 1);
    s.used.store(true, std::memory_order_release);
    if (s_held++ == 0)
        installHandlers();
    m_slot = slot;
    // mkostemp replaces the six X's inside s.name itself, so the slot then holds the real name the
    // handler unlinks.
    const int fd = ::mkostemp(s.name, O_CLOEXEC);
    if (fd < 0) {
        // errno is saved because the undo steps below may change it before returning -1.
        const int error = errno;
        s.used.store(false, std::memory_order_release);
        if (--s_held == 0)
            restoreHandlers();
        m_slot = -1;
        errno = error;
        return -1;
    }
    ::flock(fd, LOCK_EX | LOCK_NB);
    return fd;
}

const char *PendingTemporary::name() const
{
    // An empty string while nothing is held.
    return m_slot >= 0 ? s_slots[m_slot].name : "";
}

void PendingTemporary::release()
{
    if (m_slot < 0)
        return;
    std::lock_guard lock(s_mutex);
    // Freed before the handlers go, so a later signal no longer unlinks this name, which by now
    // has been renamed or removed.
    s_slots[m_slot].used.store(false, std::memory_order_release);
    m_slot = -1;
    if (--s_held == 0)
        restoreHandlers();
}

int removeStaleTemporaries(const QByteArray &output)
{
    const qsizetype slash = output.lastIndexOf('/');
    // "." with no slash, "/" for a file right under the root such as "/out.csv", else everything
    // before the last slash.
    const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : output.left(slash);
    const QByteArray prefix = output.mid(slash + 1) + TemporaryMarker;
    const int dirFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return 0;
    DIR *dir = ::fdopendir(dirFd);
    if (dir == nullptr) {
        ::close(dirFd);
        return 0;
    }
    int removed = 0;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArrayView name(entry->d_name);
        // Exactly the prefix plus six characters, the length mkostemp's pattern gives.
        if (name.size() != prefix.size() + 6 || !name.startsWith(prefix))
            continue;
        struct stat info {
        };
        // Links are not followed, and only regular files of the effective user are considered.
        if (::fstatat(dirFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)
            || info.st_uid != ::geteuid())
            continue;
        // O_NOFOLLOW keeps a name that became a link since fstatat from being opened through it.
        const int fd = ::openat(dirFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            continue;
        // A temporary another export is writing is locked; one left by a killed run is not.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::unlinkat(dirFd, entry->d_name, 0) == 0)
            ++removed;
        ::close(fd);
    }
    ::closedir(dir);
    // Also 0 when the folder cannot be opened or read.
    return removed;
}
