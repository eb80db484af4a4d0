#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvane {

// One diagnostic line on standard error: "[ORVANE] " + message. Written in one call so that
// lines from different threads never interleave.
void dev_log(std::string_view message);

// Outside text made fit for a log line: control and non-ASCII bytes escaped as \xNN, and cut
// after `max_bytes` bytes of the original with "..." so that a flood cannot grow the log.
std::string log_excerpt(std::string_view text, std::size_t max_bytes = 200);

// The system's text for an errno value (thread-safe).
std::string system_error_text(int error_number);

}  // namespace orvane
