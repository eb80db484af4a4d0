#include "support/main_loop.hpp"

#include <glib.h>

namespace orvane::test {

bool run_loop_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Wakes the loop now and then, so the condition is looked at even while nothing happens.
    const guint tick = g_timeout_add(
        10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    bool held = done();
    while (!held && std::chrono::steady_clock::now() < deadline) {
        g_main_context_iteration(nullptr, TRUE);
        held = done();
    }
    g_source_remove(tick);
    return held;
}

void run_loop_for(std::chrono::milliseconds span) {
    const auto deadline = std::chrono::steady_clock::now() + span;
    run_loop_until([&] { return std::chrono::steady_clock::now() >= deadline; }, span * 2);
}

}  // namespace orvane::test
