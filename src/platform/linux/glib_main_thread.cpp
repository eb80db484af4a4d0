#include <glib.h>

#include <algorithm>
#include <thread>
#include <utility>

#include "core/dev_log.hpp"
#include "platform/linux/glib_handles.hpp"
#include "platform/main_thread.hpp"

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

// Always a source on the default context, never a direct call: invoking would run the work on
// the calling thread whenever the loop is not running (before start, after quit).
void attach(GSourcePtr source, std::function<void()> fn) {
    g_source_set_priority(source.get(), G_PRIORITY_DEFAULT);
    g_source_set_callback(source.get(), run_once, new std::function<void()>(std::move(fn)),
                          destroy);
    g_source_attach(source.get(), g_main_context_default());
}

}  // namespace

void post(std::function<void()> fn) {
    attach(GSourcePtr(g_idle_source_new()), std::move(fn));
}

void post_after(std::chrono::milliseconds delay, std::function<void()> fn) {
    const auto ms = static_cast<guint>(std::max<std::chrono::milliseconds::rep>(0, delay.count()));
    attach(GSourcePtr(g_timeout_source_new(ms)), std::move(fn));
}

void mark_main_thread() {
    main_id = std::this_thread::get_id();
}
bool on_main_thread() {
    return std::this_thread::get_id() == main_id;
}

}  // namespace orvane::platform
