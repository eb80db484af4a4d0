#include "update/install_preparation.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "core/dev_log.hpp"
#include "update/program_replacement.hpp"

namespace orvane::update {

namespace {

bool ordinary_name(const std::filesystem::path& name) {
    return !name.empty() && name != "." && name != "..";
}

// The process environment is shared by every thread: a change that cannot be made leaves the
// process in a state nobody planned for.
void set_tmpdir(const std::optional<std::string>& value) {
    const int failed = value ? ::setenv("TMPDIR", value->c_str(), 1) : ::unsetenv("TMPDIR");
    if (failed != 0) {
        dev_log("cannot set TMPDIR for the update: " + system_error_text(errno));
        std::abort();
    }
}

}  // namespace

std::optional<std::string> find_app_bundle(std::string_view executable_path) {
    std::filesystem::path p(executable_path);
    if (!ordinary_name(p.filename())) {
        return std::nullopt;
    }
    for (int level = 0; level < 3; ++level) {
        if (!p.has_relative_path() || p == p.root_path()) {
            return std::nullopt;
        }
        p = p.parent_path();
        if (!ordinary_name(p.filename())) {
            return std::nullopt;
        }
    }
    const std::filesystem::path name = p.filename();
    if (name.extension() != ".app" || name.stem().empty() || name.stem() == ".app") {
        return std::nullopt;
    }
    return p.string();
}

std::unique_ptr<InstallPreparation> InstallPreparation::begin(const std::string& bundle_path) {
    const std::filesystem::path bundle(bundle_path);
    if (!bundle.has_parent_path() || !ordinary_name(bundle.filename())) {
        return nullptr;
    }
    const std::filesystem::path folder = bundle.parent_path() / std::string(kWorkingFolderName);
    // What an install that was killed left behind goes first. Private to the user: whoever
    // could write here could swap a download between its check and its use.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    if (::mkdir(folder.c_str(), 0700) != 0) {
        return nullptr;
    }
    std::unique_ptr<InstallPreparation> prepared(new InstallPreparation());
    prepared->folder_ = folder.string();
    if (const char* old = std::getenv("TMPDIR"); old != nullptr) {
        prepared->previous_tmpdir_ = old;
    }
    set_tmpdir(prepared->folder_);
    return prepared;
}

InstallPreparation::~InstallPreparation() {
    set_tmpdir(previous_tmpdir_);
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

}  // namespace orvane::update
