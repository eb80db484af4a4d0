#pragma once

#include <chrono>
#include <functional>

namespace orvane::platform {

// The one way to reach the main thread: the callable is owned on the heap and freed by the
// source's destroy notify, whether it ran or not.
void post(std::function<void()> fn);

// A short-lived detached thread that sleeps, then posts `fn` to the main thread.
void post_after(std::chrono::milliseconds delay, std::function<void()> fn);

void mark_main_thread();
bool on_main_thread();

}  // namespace orvane::platform
