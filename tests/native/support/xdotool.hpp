#pragma once

#include <string>
#include <vector>

namespace orvane::test {

// Runs xdotool with the arguments on the test's display, as a user's keys and pointer; its exit
// status.
int xdotool(const std::vector<std::string>& args);

}  // namespace orvane::test
