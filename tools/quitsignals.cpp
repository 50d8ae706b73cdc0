/*
 * Turns SIGINT and SIGTERM into the Qt signal received() through a socket pair. The handler writes
 * the signal number as one byte into one end, a QSocketNotifier on the other end wakes the event
 * loop, and onReadable reads the byte and emits it. The pair and the saved previous handlers are
 * file-scope statics shared by every instance, so only the instance that created the pair installs
 * handlers; its destructor restores them and resets the pair for a later instance.
 */
#include "tools/quitsignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int s_fds[2] = { -1, -1 };
struct sigaction s_oldInt;
struct sigaction s_oldTerm;

extern "C" void onTerminationSignal(int signalNumber)
{
    const char byte = static_cast<char>(signalNumber);
    // write may change errno, and the interrupted code may be about to read it, so it is put back.
    const int saved = errno;
    [[maybe_unused]] const ssize_t n = ::write(s_fds[0], &byte, 1);
    errno = saved;
}

} // namespace

QuitSignals::QuitSignals(QObject *parent)
    : QObject(parent)
{
    // A pair that is already open means another instance owns it; this one then keeps a null
    // notifier and stays inactive.
    if (s_fds[0] != -1 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, s_fds) != 0)
        return;
    m_notifier = new QSocketNotifier(s_fds[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &QuitSignals::onReadable);

    struct sigaction action {
    };
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    // With SA_RESTART, system calls interrupted by the signal resume instead of failing with
    // EINTR.
    action.sa_flags = SA_RESTART;
    m_active = ::sigaction(SIGINT, &action, &s_oldInt) == 0 && ::sigaction(SIGTERM, &action, &s_oldTerm) == 0;
}

QuitSignals::~QuitSignals()
{
    if (!m_notifier) // another instance owns the handlers, or setting up failed
        return;
    ::sigaction(SIGINT, &s_oldInt, nullptr);
    ::sigaction(SIGTERM, &s_oldTerm, nullptr);
    delete m_notifier;
    m_notifier = nullptr;
    ::close(s_fds[0]);
    ::close(s_fds[1]);
    s_fds[0] = s_fds[1] = -1;
}

void QuitSignals::onReadable()
{
    char byte = 0;
    // Each signal leaves one byte, so two quick signals give two reads and two emits.
    if (::read(s_fds[1], &byte, 1) == 1)
        emit received(static_cast<unsigned char>(byte));
}
