#pragma once

#include <filesystem>
#include <string>

#include "core/result.hpp"

namespace orvane::login {

// Launch at login as an XDG autostart entry: on exactly when the entry file is there. The system
// keeps the state; nothing is cached here.
class AutostartEntry {
  public:
    // The entry `<product>.desktop` in `$XDG_CONFIG_HOME/autostart` (an absolute
    // XDG_CONFIG_HOME, else ~/.config).
    static AutostartEntry for_user(std::string product);
    AutostartEntry(Result<std::filesystem::path> path, std::string product);

    // Never fails: a file that cannot be found or read, for whatever reason, means off, and so
    // does an entry the desktop switched off in place (Hidden=true).
    bool is_on() const;
    // Creates the missing folders and writes the entry beside its final name, then renames it into
    // place, replacing what was there (a symbolic link is replaced, never followed). Fails with the
    // path and the system's text when a folder or the file cannot be written.
    Status switch_on(const std::filesystem::path& executable) const;
    // Removes the entry (a symbolic link itself, never its target); done when there is none.
    Status switch_off() const;

    const Result<std::filesystem::path>& path() const { return path_; }

  private:
    Result<std::filesystem::path> path_;
    std::string product_;
};

}  // namespace orvane::login
