#pragma once

#include <chrono>
#include <functional>

namespace orvane::test {

// True once `condition` holds, looked at every 20 ms; false if `patience` passes first. For what
// another thread or process brings about.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds patience);

}  // namespace orvane::test
