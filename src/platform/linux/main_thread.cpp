/*
 * Queues callables for the thread that runs GLib's default main context: post wraps one for the C
 * callback, and post_after reaches post from a sleeping thread. mark_main_thread must run on the
 * main thread first, or on_main_thread answers false there.
 */
#include "platform/linux/main_thread.hpp"

#include <glib.h>

#include <thread>

namespace orvane::platform {

namespace {

std::thread::id main_id;

gboolean run_once(gpointer data) {
    // An exception must not unwind through GLib's C frames.
    try {
        (*static_cast<std::function<void()>*>(data))();
    } catch (...) {
        g_printerr("[ORVANE] main-thread task failed\n");
    }
    return G_SOURCE_REMOVE;
}

void destroy(gpointer data) {
    delete static_cast<std::function<void()>*>(data);
}

}  // namespace

void post(std::function<void()> fn) {
    g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_once,
                               new std::function<void()>(std::move(fn)), destroy);
}

void post_after(std::chrono::milliseconds delay, std::function<void()> fn) {
    std::thread([delay, fn = std::move(fn)]() mutable {
        std::this_thread::sleep_for(delay);
        post(std::move(fn));
    }).detach();
}

void mark_main_thread() {
    main_id = std::this_thread::get_id();
}
bool on_main_thread() {
    return std::this_thread::get_id() == main_id;
}

}  // namespace orvane::platform
