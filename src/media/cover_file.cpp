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
#include "core/owned_temp_paths.hpp"
#include "core/unique_fd.hpp"

namespace orvane::media {

namespace {

bool url_path_byte(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~' || c == '/' || c == ':';
}

Status write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return make_error(system_error_text(errno));
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return ok_status();
}

}  // namespace

std::string cover_file_name(std::string_view key, std::string_view extension,
                            std::uint64_t serial) {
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
    if (::lstat(final_path.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
        return make_error(final_path + " is taken by something other than a file");
    }
    // mkostemp creates with O_EXCL: a name planted beforehand makes it pick another.
    std::string temp = dir + "/.orvane-os-cover-XXXXXX";
    std::vector<char> buffer(temp.begin(), temp.end());
    buffer.push_back('\0');
    UniqueFd fd(::mkostemp(buffer.data(), O_CLOEXEC));
    if (!fd.valid()) {
        return make_error("cannot create a file in " + dir + ": " + system_error_text(errno));
    }
    temp.assign(buffer.data());
    auto written = write_all(fd.get(), bytes);
    if (written && ::close(fd.release()) != 0) {
        written = make_error(system_error_text(errno));
    }
    if (!written) {
        ::unlink(temp.c_str());
        return make_error("cannot write " + temp + ": " + written.error());
    }
    if (::rename(temp.c_str(), final_path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        return make_error("cannot rename into " + final_path + ": " + system_error_text(error));
    }
    own_temp_path(final_path);
    return final_path;
}

void remove_cover_file(const std::string& path) {
    disown_temp_path(path);
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        dev_log("cannot remove " + log_excerpt(path) + ": " + system_error_text(errno));
    }
}

}  // namespace orvane::media
