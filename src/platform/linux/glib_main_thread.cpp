#include "platform/linux/main_thread.hpp"
#include "core/dev_log.hpp"

#include <glib.h>

#include <thread>

namespace orvane::platform {

namespace {

std::thread::id main_id;

gboolean run_once(gpointer data) {
    try {
        (*static_cast<std::function<void()>*>(data))();
    } catch (...) {
        dev_log("main-thread task failed");
    }
    return G_SOURCE_REMOVE;
}

void destroy(gpointer data) {
    delete static_cast<std::function<void()>*>(data);
}

}  // namespace

void post(std::function<void()> fn) {
    // Always a source on the default context, never a direct call: invoking would run the work
    // on the calling thread whenever the loop is not running (before start, after quit).
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, run_once, new std::function<void()>(std::move(fn)), destroy);
    g_source_attach(source, g_main_context_default());
    g_source_unref(source);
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
