/*
 * Swaps an installed program for a new one in a single rename. The callbacks supply the content:
 * `write` fills a new file in a working folder, `check` sees the finished bytes through a
 * read-only mapping, and only then does the file get its permissions, reach the disk and take over
 * the installed name. A failure before the rename returns with the old program untouched. Lookups
 * and the rename go through one open folder descriptor, so they keep to the same folder even if
 * its path changes meanwhile.
 */
#include "update/program_replacement.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "core/dev_log.hpp"
#include "core/unique_fd.hpp"

namespace orvane::update {

namespace {

std::mutex replacing;

// Read-only view of a file's whole contents; unmapped once.
class FileView {
  public:
    FileView() = default;
    ~FileView() {
        if (data_ != nullptr) {
            ::munmap(data_, size_);
        }
    }
    FileView(const FileView&) = delete;
    FileView& operator=(const FileView&) = delete;

    // errno on failure.
    int map(int fd, std::size_t size) {
        // mmap refuses a zero length, so an empty file is shown as an empty span; data_ stays null
        // and nothing is unmapped.
        if (size == 0) {
            return 0;
        }
        void* p = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (p == MAP_FAILED) {
            return errno;
        }
        // A view can hold one mapping: a second successful call would overwrite the only record of
        // the first.
        data_ = p;
        size_ = size;
        return 0;
    }
    std::span<const std::uint8_t> bytes() const {
        return {static_cast<const std::uint8_t*>(data_), size_};
    }

  private:
    void* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace

std::string os_error_text(int error_number) {
    return system_error_text(error_number) + " (os error " + std::to_string(error_number) + ")";
}

Status replace_program(const std::string& installed_path, const WriteProgram& write,
                       const CheckProgram& check) {
    const std::filesystem::path installed(installed_path);
    if (!installed.is_absolute() || !installed.has_filename() || !installed.has_parent_path()) {
        return make_error("cannot replace \"" + log_excerpt(installed_path) +
                          "\": not the absolute path of a file");
    }
    // Refuses instead of waiting. Declared before the working folder, the lock is released after
    // that folder has ended.
    std::unique_lock lock(replacing, std::try_to_lock);
    if (!lock.owns_lock()) {
        return make_error("an update is already being installed");
    }
    const std::string name = installed.filename();
    const std::filesystem::path folder = installed.parent_path();

    UniqueFd folder_fd(::open(folder.c_str(), O_DIRECTORY | O_RDONLY | O_CLOEXEC));
    if (!folder_fd.valid()) {
        return make_error("cannot open the program's folder " + folder.string() + ": " +
                          os_error_text(errno));
    }
    struct stat old_program {};
    // A symbolic link is examined itself and so fails the regular-file test below; renameat would
    // replace the link and leave its target as it was.
    if (::fstatat(folder_fd.get(), name.c_str(), &old_program, AT_SYMLINK_NOFOLLOW) != 0) {
        return make_error("cannot find the installed program " + installed_path + ": " +
                          os_error_text(errno));
    }
    if (!S_ISREG(old_program.st_mode)) {
        return make_error("the installed program " + installed_path + " is not a regular file");
    }

    auto work = WorkingFolder::make(folder_fd.get(), folder);
    if (!work) {
        return make_error("cannot prepare the update beside " + installed_path + ": " +
                          work.error());
    }
    const int work_fd = work.value()->fd();
    // Read access is needed for the mapping below, and mode 0600 keeps the file from being
    // executable until `check` has accepted it.
    UniqueFd file(
        ::openat(work_fd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file.valid()) {
        return make_error("cannot write the update beside " + installed_path + ": " +
                          os_error_text(errno));
    }
    if (Status written = write(file.get()); !written) {
        return written;
    }
    struct stat new_program {};
    if (::fstat(file.get(), &new_program) != 0) {
        return make_error("cannot read the downloaded update: " + os_error_text(errno));
    }
    {
        FileView view;
        if (const int e = view.map(file.get(), static_cast<std::size_t>(new_program.st_size));
            e != 0) {
            return make_error("cannot read the downloaded update: " + os_error_text(e));
        }
        if (Status accepted = check(view.bytes()); !accepted) {
            return accepted;
        }
    }
    // Only the nine permission bits carry over: 04755 becomes 0755. Unlike the mode given to
    // openat, this one is not reduced by the umask.
    if (::fchmod(file.get(), old_program.st_mode & 0777) != 0) {
        return make_error("cannot give the update the program's permissions: " +
                          os_error_text(errno));
    }
    // The contents must reach the disk before the rename, or a power cut could leave the installed
    // name on an incomplete file.
    if (::fsync(file.get()) != 0) {
        return make_error("cannot write the update beside " + installed_path + ": " +
                          os_error_text(errno));
    }
    if (::renameat(work_fd, name.c_str(), folder_fd.get(), name.c_str()) != 0) {
        return make_error("cannot replace " + installed_path + ": " + os_error_text(errno));
    }
    // The new name must survive a power cut; the program is replaced either way.
    ::fsync(folder_fd.get());
    return ok_status();
}

}  // namespace orvane::update
