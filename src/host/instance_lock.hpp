#pragma once

#include <string>

namespace orvane {

enum class LockOutcome {
    Acquired,       // this process is the running copy; the lock is held until exit
    HeldElsewhere,  // another copy runs
    Unavailable,    // the file could not be opened: run without the lock
    Untrusted,      // in a folder other users share, a file that is not ours alone: run without
};

// Takes the single-instance lock on `path` without waiting. The file is opened for writing
// without following a link, without waiting on a pipe and without emptying it (mode 0666 before
// the umask, closed on exec); only once the lock is ours is it emptied and given our process id
// and a line feed. The file is never replaced or removed: the lock on it, not its existence,
// marks a running copy. On success the descriptor goes into the process-wide lock slot and stays
// open.
// In a folder other users can write to (the system-wide /tmp), anyone could make and hold the
// file and so silence every start: there the file is made 0600 and used only when it is a plain
// file that this user owns and nobody else can open. Otherwise, and whenever the file cannot be
// opened, one line on standard error says that the program runs without the lock.
LockOutcome acquire_instance_lock(const std::string& path);

// Releases the held lock, even where a forked process shares its descriptor, and closes the
// slot's descriptor. The program does this only just before an update starts it again.
void release_instance_lock();

}  // namespace orvane
