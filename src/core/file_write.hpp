#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace orvane {

// Writes all of `bytes` to `fd`, through short writes and interruptions; the system's text on
// failure.
Status write_all(int fd, std::string_view bytes);
// The same, answering 0 or the errno, for callers that word the failure themselves.
int write_all_or_errno(int fd, std::string_view bytes);

// Where writing a file failed: the path concerned (the folder, the temporary file or the target)
// and the errno.
struct FileFailure {
    std::filesystem::path path;
    int error = 0;
};

struct ReplaceOptions {
    std::optional<mode_t> mode;  // left at 0600 when not given
    bool sync = false;           // fsync before the rename
};

// Writes `bytes` to a fresh file beside `target` and renames it over `target`: a reader sees the
// old file or the new one, never half of one, and a link at `target` is replaced, not followed.
// The temporary file is made with O_EXCL, so a name planted beforehand cannot be taken over.
std::optional<FileFailure> replace_file(const std::filesystem::path& target, std::string_view bytes,
                                        ReplaceOptions options = {});

// The running program's file, resolved; refused when it was removed or replaced under us, since
// a path that names another file (or none) is no use to start or replace.
Result<std::string> running_executable();

}  // namespace orvane
