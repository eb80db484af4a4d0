#pragma once

#include <chrono>
#include <functional>

namespace orvane::platform {

// The one way to reach the main thread: the callable runs later, from the loop, also when
// posted from the main thread itself. It is owned by the loop's source and freed with it,
// whether it ran or not (work posted after the loop has ended never runs).
void post(std::function<void()> fn);

// The same, once `delay` has passed; no thread waits meanwhile.
void post_after(std::chrono::milliseconds delay, std::function<void()> fn);

void mark_main_thread();
bool on_main_thread();

}  // namespace orvane::platform
