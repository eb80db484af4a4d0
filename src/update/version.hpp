#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace orvane::update {

// A release number: dot-separated whole numbers, then optionally "-" and a pre-release tag
// (dot-separated identifiers), then optionally "+" and build text, which never counts.
struct Version {
    std::vector<std::uint32_t> numbers;
    std::vector<std::string> pre_release;  // empty for a release
};

inline constexpr std::size_t kMaxVersionText = 64;

// Fails on anything else: empty parts ("1.4.10."), numbers beyond 32 bits, letters in the
// numbers, more than kMaxVersionText bytes.
Result<Version> parse_version(std::string_view text);

// <0, 0 or >0. Missing numbers count as zero (1.5 == 1.5.0); numbers compare by value
// (1.4.10 > 1.4.9); a pre-release sorts below its release (1.5.0-beta < 1.5.0), and two
// pre-release tags compare identifier by identifier, numbers by value and below words.
int compare_versions(const Version& a, const Version& b);

}  // namespace orvane::update
