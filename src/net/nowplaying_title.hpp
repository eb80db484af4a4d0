#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace orvane::net {

// The track title of a now-playing object, white space collapsed; empty when it has none.
// `songtitle`, `title` and `song` are read in that order and the first one present decides,
// even when it is empty or not a string (which gives no title).
std::string nowplaying_title(const nlohmann::json& answer);

}  // namespace orvane::net
