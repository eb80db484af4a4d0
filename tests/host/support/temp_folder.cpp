/*
 * Makes a uniquely named folder and, at the end, gives the owner rights back from the top down so
 * that removal can reach what it holds.
 */
#include "support/temp_folder.hpp"

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace orvane::test {

namespace fs = std::filesystem;

TempFolder::TempFolder(const std::string& prefix) {
    // mkdtemp writes the chosen name over the six X, so it needs a writable string.
    std::string pattern = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make a folder like " + pattern + ": " +
                                 std::strerror(errno));
    path_ = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    // A folder without write or search rights would keep what it holds.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    for (auto it = fs::recursive_directory_iterator(path_, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored)) {
        // The iterator enters a folder only on the next increment, after its rights are restored.
        // Links are skipped because permissions would follow them.
        if (it->is_directory(ignored) && !it->is_symlink(ignored))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    fs::remove_all(path_, ignored);
}

}  // namespace orvane::test
