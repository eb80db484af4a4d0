#pragma once

#include <chrono>
#include <functional>

namespace orvane::test {

// Runs the main loop until `done` holds, looked at at least every 10 ms also while nothing else
// wakes the loop (what is waited for may happen outside it: a file appears); false if `limit`
// passes first.
bool run_loop_until(const std::function<bool()>& done,
                    std::chrono::milliseconds limit = std::chrono::seconds(10));

// Runs the main loop for `span`, whatever happens: for what must not happen.
void run_loop_for(std::chrono::milliseconds span);

}  // namespace orvane::test
