#pragma once
// Temporary output files that must not outlive the program: removed when it is stopped by SIGINT,
// SIGTERM or SIGHUP, and found and removed when an earlier run was killed outright.

#include <QByteArray>

/**
 * Creates a temporary file beside an output and keeps its name where a signal handler can reach it
 * until release(). While any is held, SIGINT, SIGTERM and SIGHUP whose action is the default one
 * (ending the program) are caught: the handler removes every temporary held, restores the default
 * action and raises the signal again, so the program still ends as it would have. A signal that is
 * ignored or handled by the program itself is left alone.
 *
 * The file is locked (flock) while it is held, which tells a live temporary of another running
 * export from a stale one.
 */
class PendingTemporary final
{
public:
    PendingTemporary() = default;
    ~PendingTemporary() { release(); }
    PendingTemporary(const PendingTemporary &) = delete;
    PendingTemporary &operator=(const PendingTemporary &) = delete;

    /**
     * Creates "<output>.korvex7-tmp.XXXXXX" (O_CLOEXEC, mode 0600) and returns its descriptor, or
     * -1 with errno set.
     */
    int create(const QByteArray &output);

    /** The temporary's name (valid after a successful create). */
    const char *name() const;

    /** Stops guarding the name (after it was renamed over the output or removed). */
    void release();

private:
    int m_slot = -1;
};

/** The pattern of the temporaries of output: its name followed by this and six characters. */
inline constexpr char TemporaryMarker[] = ".korvex7-tmp.";

/**
 * Removes the temporaries a killed run left of exactly this output: regular files of this user
 * named "<output>.korvex7-tmp." and six characters that no running program holds locked. Returns
 * how many were removed.
 */
int removeStaleTemporaries(const QByteArray &output);
