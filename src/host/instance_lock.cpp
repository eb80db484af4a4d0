#include "host/instance_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "core/dev_log.hpp"
#include "core/file_write.hpp"
#include "core/user_temp_dir.hpp"

namespace orvane {

namespace {

std::mutex slot_mutex;
int slot_fd = -1;

void store_in_slot(int fd) {
    std::lock_guard<std::mutex> lock(slot_mutex);
    if (slot_fd >= 0) {
        // Unlocked before it is closed: a process forked meanwhile may share the open file, and
        // the lock would then outlive our descriptor.
        ::flock(slot_fd, LOCK_UN);
        ::close(slot_fd);
    }
    slot_fd = fd;
}

}  // namespace

LockOutcome acquire_instance_lock(const std::string& path) {
    const bool shared = shared_with_other_users(std::filesystem::path(path).parent_path());
    const auto without_lock = [&path](const std::string& why) {
        dev_log("instance lock " + log_excerpt(path) + " not used (" + why +
                "): running without the single-instance check");
    };
    const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
    int fd = ::open(path.c_str(), flags, shared ? 0600 : 0666);
    if (fd < 0) {
        without_lock(system_error_text(errno));
        return LockOutcome::Unavailable;
    }
    if (shared) {
        struct stat st {};
        const bool ours = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
        if (ours && (st.st_mode & 077) != 0) {
            // Ours, but left open to others by an earlier run, so another user may hold its
            // lock: only the name is shared, so a fresh private file takes its place.
            ::close(fd);
            fd = -1;
            if (::unlink(path.c_str()) == 0 || errno == ENOENT)
                fd = ::open(path.c_str(), flags | O_EXCL, 0600);
            if (fd < 0) {
                without_lock(system_error_text(errno));
                return LockOutcome::Unavailable;
            }
            st.st_mode = S_IFREG | 0600;
        }
        if (!ours || (st.st_mode & 077) != 0) {
            ::close(fd);
            char mode[8];
            std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
            without_lock("in a folder other users share, the file is not this user's own: owner " +
                         std::to_string(st.st_uid) + ", mode " + mode);
            return LockOutcome::Untrusted;
        }
    }
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        ::close(fd);
        return LockOutcome::HeldElsewhere;
    }
    // The content is only a hint for people; failing to write it does not give the lock up.
    if (::ftruncate(fd, 0) == 0) {
        (void)write_all(fd, std::to_string(::getpid()) + "\n");
    }
    store_in_slot(fd);
    return LockOutcome::Acquired;
}

void release_instance_lock() {
    store_in_slot(-1);
}

}  // namespace orvane
