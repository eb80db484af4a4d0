/*
 * Keeps launch at login as a desktop entry file in the user's autostart folder. The path is worked
 * out once, from the environment or the password database, and every later call asks or changes
 * the file itself. Switching on checks the program, builds the text, makes the folders and then
 * replaces the file, so each stage runs only when the one before it succeeded. Switching off
 * removes the file.
 */
#include "login/autostart_entry.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "core/dev_log.hpp"
#include "core/file_write.hpp"
#include "core/unique_fd.hpp"
#include "login/desktop_entry.hpp"

namespace orvane::login {

namespace fs = std::filesystem;

namespace {

// Upper bound on what is_on reads into memory, whatever the size of the file.
constexpr size_t kMaxEntryBytes = 64 * 1024;

Error system_failure(const fs::path& path, int error_number) {
    return make_error(path.string() + ": " + system_error_text(error_number));
}

Result<fs::path> home_folder() {
    const char* home = std::getenv("HOME");
    // An unset, empty or relative HOME falls through to the password database.
    if (home != nullptr && home[0] == '/')
        return fs::path(home);
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr && found->pw_dir != nullptr && found->pw_dir[0] == '/') {
        // pw_dir points into the local buffer, so the path takes its own copy before the buffer
        // goes away.
        return fs::path(found->pw_dir);
    }
    return make_error("no home folder for this user");
}

Result<fs::path> config_folder() {
    // The base-directory rules ignore a relative value.
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && config[0] == '/')
        return fs::path(config);
    auto home = home_folder();
    if (!home)
        return make_error(home.error());
    return home.value() / ".config";
}

// Like `mkdir -p`, with 0700 for the folders it makes, as the base-directory rules ask.
Status make_folders(const fs::path& folder) {
    fs::path partial;
    for (const auto& part : folder) {
        // Grows by one component a turn: for /home/u/.config the calls are for /, /home, /home/u
        // and /home/u/.config. Folders that exist already answer EEXIST and keep their mode.
        partial /= part;
        if (::mkdir(partial.c_str(), 0700) == 0 || errno == EEXIST)
            continue;
        return system_failure(partial, errno);
    }
    // EEXIST also comes back for a plain file of that name, so the end result is checked to be a
    // folder. stat follows links, so a link to a folder will do.
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0)
        return system_failure(folder, errno);
    if (!S_ISDIR(st.st_mode))
        return system_failure(folder, ENOTDIR);
    return ok_status();
}

// Readers see the old entry or the new one, never half of one.
Status write_entry(const fs::path& target, std::string_view text) {
    // The result is set only on failure, and names the path that failed along with its errno.
    if (auto failed = replace_file(target, text, {.mode = 0644, .sync = true}))
        return system_failure(failed->path, failed->error);
    return ok_status();
}

}  // namespace

AutostartEntry AutostartEntry::for_user(std::string product) {
    auto config = config_folder();
    // A missing home folder does not fail here. The error is kept in path_; is_on then answers
    // false, and both switches return the error.
    Result<fs::path> path =
        config ? Result<fs::path>(config.value() / "autostart" / (product + ".desktop"))
               : Result<fs::path>(make_error(config.error()));
    return AutostartEntry(std::move(path), std::move(product));
}

AutostartEntry::AutostartEntry(Result<fs::path> path, std::string product)
    : path_(std::move(path)), product_(std::move(product)) {}

bool AutostartEntry::is_on() const {
    if (!path_)
        return false;
    // Asking follows a link, as the session does when it reads the entry; writing never does.
    // Non-blocking, so that a pipe planted at the name cannot hold the caller.
    UniqueFd fd(::open(path_.value().c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    struct stat st {};
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    // Entries are a few hundred bytes; only the beginning of anything larger is read.
    std::string text(kMaxEntryBytes, '\0');
    size_t got = 0;
    // A read may deliver less than asked, so reading goes on until the end of the file or a full
    // buffer.
    while (got < text.size()) {
        const ssize_t n = ::read(fd.get(), text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    text.resize(got);
    return !desktop_entry_hidden(text);
}

Status AutostartEntry::switch_on(const fs::path& executable) const {
    if (!path_)
        return make_error(path_.error());
    // A relative path would depend on the working directory of whatever starts the entry.
    if (!executable.is_absolute())
        return make_error("the executable path is not absolute: " +
                          log_excerpt(executable.string()));
    struct stat st {};
    if (::stat(executable.c_str(), &st) != 0)
        return system_failure(executable, errno);
    if (!S_ISREG(st.st_mode))
        return make_error(executable.string() + ": not a program file");
    // The text is built before anything is written, so a path the entry format refuses leaves no
    // new folders behind.
    auto text = autostart_desktop_entry(product_, executable.string());
    if (!text)
        return make_error(text.error());
    if (auto made = make_folders(path_.value().parent_path()); !made)
        return made;
    return write_entry(path_.value(), text.value());
}

Status AutostartEntry::switch_off() const {
    if (!path_)
        return make_error(path_.error());
    // ENOENT counts as success, so switching off twice is harmless.
    if (::unlink(path_.value().c_str()) != 0 && errno != ENOENT)
        return system_failure(path_.value(), errno);
    return ok_status();
}

}  // namespace orvane::login
