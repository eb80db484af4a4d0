#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "update/working_folder.hpp"

namespace orvane::update {

// The application bundle that holds an executable laid out as ".../Name.app/Contents/MacOS/exe":
// three folders up, each an ordinary name, the last one "app" after a non-empty name. A bare
// executable, as on Linux, has none.
std::optional<std::string> find_app_bundle(std::string_view executable_path);

// While it lives, the working folder ".orvane-update-tmp" exists beside the bundle and TMPDIR
// names it; once it ends, TMPDIR holds its earlier value again (or is unset, as it was) and the
// folder is gone with all it held.
class InstallPreparation {
  public:
    // Nothing when the bundle has no containing folder or the working folder cannot be made,
    // which is not an error by itself.
    static std::unique_ptr<InstallPreparation> begin(const std::string& bundle_path);
    ~InstallPreparation();
    InstallPreparation(const InstallPreparation&) = delete;
    InstallPreparation& operator=(const InstallPreparation&) = delete;

  private:
    InstallPreparation() = default;

    // Ends after TMPDIR is restored, so that TMPDIR never names a folder that is gone.
    std::unique_ptr<WorkingFolder> folder_;
    std::optional<std::string> previous_tmpdir_;
};

}  // namespace orvane::update
