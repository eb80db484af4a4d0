/*
 * Writes bytes to descriptors and replaces whole files by way of a temporary neighbour, and finds
 * the path of the running program. The replacement runs write, mode, sync, close and rename in
 * that order; the first failure skips the remaining steps and removes the temporary file.
 */
#include "core/file_write.hpp"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/dev_log.hpp"
#include "core/unique_fd.hpp"

namespace orvane {

int write_all_or_errno(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        // Without this a write that makes no progress would loop forever.
        if (n == 0)
            return EIO;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

Status write_all(int fd, std::string_view bytes) {
    if (const int error = write_all_or_errno(fd, bytes); error != 0)
        return make_error(system_error_text(error));
    return ok_status();
}

std::optional<FileFailure> replace_file(const std::filesystem::path& target, std::string_view bytes,
                                        ReplaceOptions options) {
    // It lies in the target's own folder because rename cannot cross file systems. For "/a/b.json"
    // the template is "/a/.b.json.XXXXXX", and mkostemp puts the real name into temp.
    std::string temp = target.parent_path() / ("." + target.filename().string() + ".XXXXXX");
    UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (!fd.valid())
        return FileFailure{target.parent_path(), errno};
    int failure = write_all_or_errno(fd.get(), bytes);
    if (failure == 0 && options.mode && ::fchmod(fd.get(), *options.mode) != 0)
        failure = errno;
    if (failure == 0 && options.sync && ::fsync(fd.get()) != 0)
        failure = errno;
    // Closing can report a late write error, so it is checked before the rename.
    if (failure == 0 && ::close(fd.release()) != 0)
        failure = errno;
    if (failure != 0) {
        ::unlink(temp.c_str());
        return FileFailure{temp, failure};
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        // Saved first because unlink may change errno.
        failure = errno;
        ::unlink(temp.c_str());
        return FileFailure{target, failure};
    }
    return std::nullopt;
}

Result<std::string> running_executable() {
    char buffer[PATH_MAX + 1];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, PATH_MAX);
    if (n < 0)
        return make_error("the running program's path is unknown: " + system_error_text(errno));
    std::string path(buffer, static_cast<std::size_t>(n));
    // Linux appends this suffix to the link's text once the file has been unlinked.
    if (path.ends_with(" (deleted)"))
        return make_error("the running program's file is gone: " + path);
    return path;
}

}  // namespace orvane
