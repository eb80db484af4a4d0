/*
 * Creates an install's folder and removes it when its owner is destroyed. make() clears leftovers,
 * creates the directory relative to parent_fd and then opens it. path_ doubles as the mark of
 * ownership: while it is empty, the destructor removes nothing.
 */
#include "update/working_folder.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "update/program_replacement.hpp"

namespace orvane::update {

namespace {

// Errors are dropped here; in make() a leftover that stays in place makes mkdirat fail instead.
void remove_folder(const std::filesystem::path& folder) {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

}  // namespace

Result<std::unique_ptr<WorkingFolder>> WorkingFolder::make(int parent_fd,
                                                           const std::filesystem::path& parent) {
    const std::string name(kWorkingFolderName);
    std::unique_ptr<WorkingFolder> folder(new WorkingFolder());
    folder->path_ = parent / name;
    remove_folder(folder->path_);
    if (::mkdirat(parent_fd, name.c_str(), 0700) != 0) {
        const int error = errno;
        folder->path_.clear();  // someone else's: not ours to remove
        return make_error(os_error_text(error));
    }
    folder->fd_.reset(
        ::openat(parent_fd, name.c_str(), O_DIRECTORY | O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    // Returning here destroys the object with path_ still set, so the directory just made is
    // removed again.
    if (!folder->fd_.valid()) {
        return make_error(os_error_text(errno));
    }
    return folder;
}

WorkingFolder::~WorkingFolder() {
    if (!path_.empty()) {
        remove_folder(path_);
    }
}

}  // namespace orvane::update
