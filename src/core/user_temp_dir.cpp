/*
 * Picks a temporary folder from the environment, with an empty variable counting as unset, and
 * judges by mode bits and owner whether others could write to a folder.
 */
#include "core/user_temp_dir.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace orvane {

std::string user_temp_dir() {
    for (const char* var : {"TMPDIR", "XDG_RUNTIME_DIR"}) {
        const char* v = std::getenv(var);
        if (v != nullptr && *v != '\0')
            return v;
    }
    return "/tmp";
}

bool shared_with_other_users(const std::string& dir) {
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0)
        return false;
    return (st.st_mode & (S_IWGRP | S_IWOTH)) != 0 || st.st_uid != ::geteuid();
}

}  // namespace orvane
