#include "core/dev_log.hpp"

#include <cstdio>
#include <cstring>

namespace orvane {

void dev_log(std::string_view message) {
    std::string line = "[ORVANE] ";
    line.append(message);
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

std::string system_error_text(int error_number) {
    char buffer[256];
    // GNU strerror_r: may return a static string instead of filling the buffer.
    return ::strerror_r(error_number, buffer, sizeof buffer);
}

}  // namespace orvane
