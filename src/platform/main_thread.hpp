#pragma once

#include <chrono>
#include <functional>

namespace orvane::platform {

// The one way to reach the main thread: the callable runs later, from the loop, also when
// posted from the main thread itself. It is owned by the source and freed by its destroy
// notify, whether it ran or not (work posted after the loop has ended never runs).
void post(std::function<void()> fn);

// A short-lived detached thread that sleeps, then posts `fn` to the main thread.
void post_after(std::chrono::milliseconds delay, std::function<void()> fn);

void mark_main_thread();
bool on_main_thread();

}  // namespace orvane::platform
