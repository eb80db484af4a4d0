/*
 * Names cover files, writes and removes them, and turns their paths into file addresses. A written
 * path is registered with the program's owned temporary paths, and removal takes it off that list
 * again, so each write_cover_file() is paired with one remove_cover_file() or with the cleanup at
 * exit.
 */
#include "media/cover_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "core/dev_log.hpp"
#include "core/file_write.hpp"
#include "core/owned_temp_paths.hpp"
#include "core/unique_fd.hpp"

namespace orvane::media {

namespace {

bool url_path_byte(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~' || c == '/' || c == ':';
}

}  // namespace

std::string cover_file_name(std::string_view key, std::string_view extension,
                            std::uint64_t serial) {
    // Only 32 bits of the hash are kept, so two addresses may share one; the serial tells their
    // names apart. Eight hex digits and the terminator fill `hex` exactly.
    const auto hash = static_cast<std::uint32_t>(std::hash<std::string_view>{}(key));
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08x", hash);
    return "orvane-os-cover-" + std::string(hex) + "-" + std::to_string(serial) + "." +
           std::string(extension);
}

std::string file_url(std::string_view path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string url = path.starts_with('/') ? "file://" : "file:///";
    for (const char ch : path) {
        // Plain char may be signed: a byte from 0x80 up would then give a negative index into
        // kHex. The byte 0xC3 becomes "%C3", a space "%20".
        const auto c = static_cast<unsigned char>(ch);
        if (ch == '\\') {
            url += '/';
        } else if (url_path_byte(c)) {
            url += ch;
        } else {
            url += '%';
            url += kHex[c >> 4];
            url += kHex[c & 0x0F];
        }
    }
    return url;
}

Result<std::string> write_cover_file(const std::string& dir, const std::string& name,
                                     std::string_view bytes) {
    const std::string final_path = dir + "/" + name;
    struct stat existing {};
    // lstat looks at the name itself, so a symbolic link is seen as a link and not as the file it
    // points to. A name that does not exist yet passes.
    if (::lstat(final_path.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
        return make_error(final_path + " is taken by something other than a file");
    }
    if (auto failed = replace_file(final_path, bytes)) {
        return make_error("cannot write " + failed->path.string() + ": " +
                          system_error_text(failed->error));
    }
    own_temp_path(final_path);
    return final_path;
}

void remove_cover_file(const std::string& path) {
    disown_temp_path(path);
    // A file that is already gone counts as removed; other failures are only logged.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        dev_log("cannot remove " + log_excerpt(path) + ": " + system_error_text(errno));
    }
}

}  // namespace orvane::media
