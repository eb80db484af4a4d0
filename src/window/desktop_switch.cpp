/*
 * Works through the reasons not to switch, each ending in nullopt, and otherwise returns the
 * window's own desktop.
 */
#include "window/desktop_switch.hpp"

namespace orvane::window {

std::optional<std::uint32_t> desktop_to_show(std::optional<std::uint32_t> window_desktop,
                                             std::optional<std::uint32_t> current_desktop,
                                             std::optional<std::uint32_t> desktop_count) {
    if (!window_desktop || *window_desktop == kAllDesktops || !current_desktop)
        return std::nullopt;
    if (*window_desktop == *current_desktop)
        return std::nullopt;
    // Desktops count from zero: with 4 of them, 3 is the last and 4 is refused. An unknown count
    // skips this test.
    if (desktop_count && *window_desktop >= *desktop_count)
        return std::nullopt;
    return window_desktop;
}

}  // namespace orvane::window
