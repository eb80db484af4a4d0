#pragma once

#include <cstdint>
#include <optional>

namespace orvane::window {

// _NET_WM_DESKTOP of a window shown on every desktop.
inline constexpr std::uint32_t kAllDesktops = 0xFFFFFFFF;

// The desktop to show before the window comes forward: the window's own, when it lives on one
// desktop that exists and is not the one shown. Each argument is nullopt when the window
// manager does not say.
std::optional<std::uint32_t> desktop_to_show(std::optional<std::uint32_t> window_desktop,
                                             std::optional<std::uint32_t> current_desktop,
                                             std::optional<std::uint32_t> desktop_count);

}  // namespace orvane::window
