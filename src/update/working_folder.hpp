#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

#include "core/result.hpp"
#include "core/unique_fd.hpp"

namespace orvane::update {

// The folder in which an install keeps its working files, beside what it replaces, so that the
// final rename never crosses devices. Private to the user (0700): whoever could write there could
// swap a download between its check and its use.
inline constexpr std::string_view kWorkingFolderName = ".orvane-update-tmp";

// A fresh working folder in the folder open as `parent_fd` at `parent`. Whatever an install that
// was killed left there goes first; the folder goes with everything in it when this ends. Links
// inside are removed, never followed.
class WorkingFolder {
  public:
    // Fails with the system's text and "(os error N)".
    static Result<std::unique_ptr<WorkingFolder>> make(int parent_fd,
                                                       const std::filesystem::path& parent);
    ~WorkingFolder();
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Opened without following a link.
    int fd() const { return fd_.get(); }

  private:
    WorkingFolder() = default;

    std::filesystem::path path_;
    UniqueFd fd_;
};

}  // namespace orvane::update
