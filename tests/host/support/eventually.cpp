/*
 * Checks a condition repeatedly on the calling thread; since the condition comes before the clock,
 * it is tried at least once, even with zero patience.
 */
#include "support/eventually.hpp"

#include <thread>

namespace orvane::test {

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace orvane::test
