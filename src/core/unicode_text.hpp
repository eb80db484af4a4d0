#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvane::net {

// Bytes read as UTF-8, each ill-formed sequence (maximal subpart) replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// The Unicode White_Space property.
bool is_unicode_white_space(char32_t c);

// Pieces of well-formed UTF-8 between runs of Unicode white space; never an empty piece.
std::vector<std::string_view> split_unicode_white_space(std::string_view text);

// The pieces joined by single spaces: both ends trimmed, inner runs collapsed.
std::string collapse_unicode_white_space(std::string_view text);

}  // namespace orvane::net
