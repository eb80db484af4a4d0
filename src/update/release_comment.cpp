/*
 * Writes the comment that names a release's version, and tests a comment against an expected
 * version.
 */
#include "update/release_comment.hpp"

namespace orvane::update {

namespace {

constexpr std::string_view kPrefix = "ORVANE ";

}  // namespace

std::string release_comment(std::string_view version) {
    return std::string(kPrefix) + std::string(version);
}

bool release_comment_names(std::string_view comment, std::string_view version) {
    if (version.empty() || !comment.starts_with(kPrefix)) {
        return false;
    }
    comment.remove_prefix(kPrefix.size());
    if (!comment.starts_with(version)) {
        return false;
    }
    comment.remove_prefix(version.size());
    // The version must end here: for 1.4.1, "ORVANE 1.4.11" leaves "1" and is refused.
    return comment.empty() || comment.front() == ' ';
}

}  // namespace orvane::update
