/*
 * Writes diagnostic lines to standard error and prepares text for them: outside text is escaped
 * and shortened, and errno values become words.
 */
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

std::string log_excerpt(std::string_view text, std::size_t max_bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    const bool cut = text.size() > max_bytes;
    if (cut) {
        text = text.substr(0, max_bytes);
    }
    std::string out;
    out.reserve(text.size() + 3);
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        // The backslash is escaped too, so a \x in the result always comes from an escape. A
        // newline becomes \x0a and cannot start a forged line.
        if (c < 0x20 || c >= 0x7F || c == '\\') {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        } else {
            out += ch;
        }
    }
    // The dots come on top of max_bytes, and escapes can make the result longer still.
    if (cut) {
        out += "...";
    }
    return out;
}

std::string system_error_text(int error_number) {
    char buffer[256];
    // GNU strerror_r: may return a static string instead of filling the buffer.
    return ::strerror_r(error_number, buffer, sizeof buffer);
}

}  // namespace orvane
