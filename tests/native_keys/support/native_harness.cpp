/*
 * Lets a test wait on the GTK main loop and send input through xdotool. Waiting runs on the
 * default main context, where one timer limits the wait and another keeps it from sleeping too
 * long. main() sets up GTK and marks the main thread before any test runs.
 */
#include "support/native_harness.hpp"

#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include "platform/main_thread.hpp"

namespace orvane::test {

namespace {

gboolean wake(gpointer flag) {
    *static_cast<bool*>(flag) = true;
    return G_SOURCE_REMOVE;
}

// Does nothing itself: being dispatched is enough to end a blocking iteration, so run_until gets
// to check its condition again.
gboolean tick(gpointer) {
    return G_SOURCE_CONTINUE;
}

}  // namespace

bool run_until(const std::function<bool()>& done, std::chrono::milliseconds patience) {
    bool timed_out = false;
    const guint timer = g_timeout_add(static_cast<guint>(patience.count()), wake, &timed_out);
    // What is waited for may happen outside the loop (a file appears): look again now and then.
    const guint poll = g_timeout_add(10, tick, nullptr);
    while (!done() && !timed_out)
        g_main_context_iteration(nullptr, TRUE);
    g_source_remove(poll);
    // wake() removes its own source when it fires, so the timer may be removed here only if it has
    // not.
    if (!timed_out)
        g_source_remove(timer);
    return done();
}

void run_for(std::chrono::milliseconds duration) {
    run_until([] { return false; }, duration);
}

int xdotool(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    std::string program = ORVANE_XDOTOOL;
    argv.push_back(program.data());
    // argv needs writable strings, and the copies stay alive until the spawn returns.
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
    // Any unsuccessful exit becomes 1, leaving -1 for a failed launch.
    return g_spawn_check_wait_status(status, nullptr) ? 0 : 1;
}

}  // namespace orvane::test

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Listing tests needs no display, so GTK is left alone then.
    if (!::testing::GTEST_FLAG(list_tests)) {
        if (!gtk_init_check(&argc, &argv)) {
            fprintf(stderr, "no display: run under tests/native_keys/private-desktop\n");
            return 1;
        }
        orvane::platform::mark_main_thread();
    }
    return RUN_ALL_TESTS();
}
