#pragma once

#include <string>
#include <string_view>

namespace orvane {

// One diagnostic line on standard error: "[ORVANE] " + message. Written in one call so that
// lines from different threads never interleave.
void dev_log(std::string_view message);

// The system's text for an errno value (thread-safe).
std::string system_error_text(int error_number);

}  // namespace orvane
