/*
 * Reads version text into numbers and pre-release identifiers, and orders two such results.
 * Parsing cuts the text from its tail: build text goes at the first '+', then the pre-release tag
 * at the first '-', and what remains must be dotted numbers. Comparison goes the other way,
 * numbers first and the tag only when they tie.
 */
#include "update/version.hpp"

#include <algorithm>
#include <charconv>

#include "core/dev_log.hpp"

namespace orvane::update {

namespace {

// The empty test is needed because all_of is true for an empty range; parse_version relies on it
// to refuse empty number pieces.
bool all_digits(std::string_view s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool identifier_char(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// Splits on '.'; an empty piece anywhere (leading, doubled or trailing dot) is kept so that
// the caller refuses it.
std::vector<std::string_view> split_dots(std::string_view s) {
    // "1..2" gives "1", "" and "2", and an empty input gives one empty piece. The pieces are views
    // into the caller's text and own nothing.
    std::vector<std::string_view> parts;
    for (;;) {
        const size_t dot = s.find('.');
        parts.push_back(s.substr(0, dot));
        if (dot == std::string_view::npos) {
            return parts;
        }
        s.remove_prefix(dot + 1);
    }
}

// Works on the digits as text, so an identifier too long for any integer type still compares by
// value. "10" beats "9" by length, "007" equals "7", and a number such as "1" sorts below a word
// such as "beta".
int compare_identifiers(std::string_view a, std::string_view b) {
    const bool a_num = all_digits(a);
    const bool b_num = all_digits(b);
    if (a_num && b_num) {
        // Leading zeros aside, a longer run of digits is the larger number.
        while (a.size() > 1 && a.front() == '0')
            a.remove_prefix(1);
        while (b.size() > 1 && b.front() == '0')
            b.remove_prefix(1);
        if (a.size() != b.size()) {
            return a.size() < b.size() ? -1 : 1;
        }
        return a.compare(b);
    }
    if (a_num != b_num) {
        return a_num ? -1 : 1;
    }
    return a.compare(b);
}

}  // namespace

Result<Version> parse_version(std::string_view text) {
    // Taken before text is cut down below, so that error messages quote the input from its
    // beginning with its tags.
    const std::string shown = log_excerpt(text, kMaxVersionText);
    auto bad = [&](const char* why) {
        return make_error("the version \"" + shown + "\" cannot be read: " + why);
    };
    if (text.empty()) {
        return make_error("the version is empty");
    }
    if (text.size() > kMaxVersionText) {
        return bad("it is too long");
    }
    // Must be cut before the dash is looked for, since build text may itself contain one:
    // "1.0+a-b" has no pre-release tag.
    const size_t plus = text.find('+');
    if (plus != std::string_view::npos) {
        for (std::string_view piece : split_dots(text.substr(plus + 1))) {
            if (piece.empty() || !std::all_of(piece.begin(), piece.end(), identifier_char)) {
                return bad("bad build text");
            }
        }
        text = text.substr(0, plus);
    }
    std::string_view pre;
    // Only the first dash separates; later ones belong to the tag, so "1.0-rc-1" has the single
    // identifier "rc-1".
    const size_t dash = text.find('-');
    if (dash != std::string_view::npos) {
        pre = text.substr(dash + 1);
        text = text.substr(0, dash);
        if (pre.empty()) {
            return bad("empty pre-release tag");
        }
    }
    Version version;
    for (std::string_view piece : split_dots(text)) {
        if (!all_digits(piece)) {
            return bad(piece.empty() ? "an empty number" : "not a number");
        }
        std::uint32_t value = 0;
        const auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
        // from_chars reports overflow instead of wrapping: 4294967295 is accepted, 4294967296 is
        // refused.
        if (ec != std::errc() || end != piece.data() + piece.size()) {
            return bad("a number too large");
        }
        version.numbers.push_back(value);
    }
    if (dash != std::string_view::npos) {
        for (std::string_view piece : split_dots(pre)) {
            if (piece.empty() || !std::all_of(piece.begin(), piece.end(), identifier_char)) {
                return bad("bad pre-release tag");
            }
            // Copies the piece, so the result does not depend on the caller's text staying alive.
            version.pre_release.emplace_back(piece);
        }
    }
    return version;
}

int compare_versions(const Version& a, const Version& b) {
    const size_t n = std::max(a.numbers.size(), b.numbers.size());
    for (size_t i = 0; i < n; ++i) {
        const std::uint32_t x = i < a.numbers.size() ? a.numbers[i] : 0;
        const std::uint32_t y = i < b.numbers.size() ? b.numbers[i] : 0;
        if (x != y) {
            return x < y ? -1 : 1;
        }
    }
    // A release outranks any pre-release of the same numbers.
    if (a.pre_release.empty() != b.pre_release.empty()) {
        return a.pre_release.empty() ? 1 : -1;
    }
    // Only the identifiers both tags have are compared here: "beta.2" sorts below "beta.10"
    // because the second pair compares as numbers.
    const size_t m = std::min(a.pre_release.size(), b.pre_release.size());
    for (size_t i = 0; i < m; ++i) {
        const int c = compare_identifiers(a.pre_release[i], b.pre_release[i]);
        if (c != 0) {
            return c < 0 ? -1 : 1;
        }
    }
    if (a.pre_release.size() == b.pre_release.size()) {
        return 0;
    }
    // With all shared identifiers equal, the longer tag is the later one: 1.5.0-beta sorts below
    // 1.5.0-beta.1.
    return a.pre_release.size() < b.pre_release.size() ? -1 : 1;
}

}  // namespace orvane::update
