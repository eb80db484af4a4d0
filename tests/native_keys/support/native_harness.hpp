#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace orvane::test {

// Runs the main loop until `done` holds (checked at least every 10 ms) or `patience` passes;
// answers `done()`.
bool run_until(const std::function<bool()>& done, std::chrono::milliseconds patience);

// Runs the main loop for a while, for what must not happen.
void run_for(std::chrono::milliseconds duration);

// Runs xdotool with the arguments on the test's display; the exit status.
int xdotool(const std::vector<std::string>& args);

}  // namespace orvane::test
