#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

namespace orvane::window {

// The number of the one desktop Space the user bound the program to, read from the desktop's
// Spaces preferences (as JSON): "/app-bindings" names a Space's uuid for the bundle identifier,
// "/SpacesDisplayConfiguration/Management Data/Monitors" lists each display's Spaces with their
// uuid and number. nullopt when there is no binding, a binding to every Space or to none, no
// Space of that uuid, or a list too malformed to trust.
std::optional<std::uint64_t> bound_space(const nlohmann::json& spaces, std::string_view bundle_id);

}  // namespace orvane::window
