#include "core/owned_temp_paths.hpp"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <vector>

#include "core/dev_log.hpp"

namespace orvane {

namespace {

std::mutex& registry_mutex() {
    static std::mutex m;
    return m;
}

// Never destroyed: a signal's or a late worker's clean-up may run while statics go away.
std::vector<std::string>& registry() {
    static auto* paths = new std::vector<std::string>();
    return *paths;
}

}  // namespace

void own_temp_path(const std::string& path) {
    std::lock_guard lock(registry_mutex());
    auto& paths = registry();
    if (std::find(paths.begin(), paths.end(), path) == paths.end())
        paths.push_back(path);
}

void disown_temp_path(const std::string& path) {
    std::lock_guard lock(registry_mutex());
    auto& paths = registry();
    paths.erase(std::remove(paths.begin(), paths.end(), path), paths.end());
}

void remove_owned_temp_paths() {
    std::vector<std::string> paths;
    {
        std::lock_guard lock(registry_mutex());
        paths.swap(registry());
    }
    for (const std::string& path : paths) {
        std::error_code error;
        // remove_all removes a symbolic link itself, never what it points at.
        std::filesystem::remove_all(path, error);
        if (error)
            dev_log("cannot remove " + log_excerpt(path) + ": " + error.message());
    }
}

}  // namespace orvane
