/*
 * Runs the program named by ORVANE_XDOTOOL and waits for it to end: 0 for success, 1 for any other
 * end, and -1, with the test marked failed, when it could not be run.
 */
#include "support/xdotool.hpp"

#include <glib.h>
#include <gtest/gtest.h>

namespace orvane::test {

int xdotool(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    std::string program = ORVANE_XDOTOOL;
    argv.push_back(program.data());
    // The argument array needs writable strings.
    std::vector<std::string> copies = args;
    for (auto& a : copies)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    gint status = -1;
    GError* error = nullptr;
    if (!g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr,
                      nullptr, &status, &error)) {
        ADD_FAILURE() << "xdotool: " << error->message;
        g_error_free(error);
        return -1;
    }
    return g_spawn_check_wait_status(status, nullptr) ? 0 : 1;
}

}  // namespace orvane::test
