#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "core/unique_fd.hpp"

namespace orvane::test {

// Sends this process's standard error (and that of children started meanwhile) to a private
// file while it lives; what was captured is echoed to the real standard error at the end.
class StderrCapture {
  public:
    StderrCapture();
    ~StderrCapture();
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    std::string text() const;
    // True once the captured text contains `needle`; false if `patience` passes first.
    bool wait_for(std::string_view needle, std::chrono::milliseconds patience) const;

  private:
    UniqueFd file_;
    UniqueFd saved_;
};

}  // namespace orvane::test
