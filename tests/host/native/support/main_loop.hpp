#pragma once

#include <chrono>
#include <functional>

namespace orvane::test {

// Runs the main loop until `done` holds; false if `limit` passes first.
bool run_loop_until(const std::function<bool()>& done, std::chrono::milliseconds limit);

// Runs the main loop for `span`, whatever happens.
void run_loop_for(std::chrono::milliseconds span);

}  // namespace orvane::test
