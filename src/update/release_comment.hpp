#pragma once

#include <string>
#include <string_view>

namespace orvane::update {

// The trusted comment a release is signed with binds the signature to one version, so that a
// build signed long ago cannot be offered again under a newer number. Its one form:
//   "ORVANE " + version, optionally followed by " " and any text (a date, "(demo)", ...).
std::string release_comment(std::string_view version);

// Whether `comment` is in that form and names exactly `version`.
bool release_comment_names(std::string_view comment, std::string_view version);

}  // namespace orvane::update
