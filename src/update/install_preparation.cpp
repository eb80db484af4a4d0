/*
 * Finds the application bundle around an executable by walking up the path text, and points TMPDIR
 * at a working folder beside that bundle for the lifetime of one object. begin saves the old value
 * and sets the new one; the destructor puts the old one back. The process environment is the
 * shared state, so two such objects must not overlap.
 */
#include "update/install_preparation.hpp"

#include <fcntl.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "core/dev_log.hpp"
#include "core/unique_fd.hpp"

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
    // With /A/Name.app/Contents/MacOS/exe the three steps reach MacOS, Contents and Name.app; /exe
    // stops at the first, since its parent / has no filename.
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
    UniqueFd parent(::open(bundle.parent_path().c_str(), O_DIRECTORY | O_RDONLY | O_CLOEXEC));
    if (!parent.valid()) {
        return nullptr;
    }
    auto folder = WorkingFolder::make(parent.get(), bundle.parent_path());
    if (!folder) {
        return nullptr;
    }
    // Made only once the folder exists, because the destructor changes TMPDIR: the earlier returns
    // leave the environment alone.
    std::unique_ptr<InstallPreparation> prepared(new InstallPreparation());
    prepared->folder_ = std::move(folder).value();
    // Copied before set_tmpdir, since setenv may invalidate the pointer that getenv returned.
    if (const char* old = std::getenv("TMPDIR"); old != nullptr) {
        prepared->previous_tmpdir_ = old;
    }
    set_tmpdir(prepared->folder_->path().string());
    return prepared;
}

InstallPreparation::~InstallPreparation() {
    set_tmpdir(previous_tmpdir_);
}

}  // namespace orvane::update
