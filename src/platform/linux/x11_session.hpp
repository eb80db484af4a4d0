#pragma once

#include <string>

#include "host/host_capabilities.hpp"

namespace orvane::platform {

// A Wayland session (XDG_SESSION_TYPE=wayland or WAYLAND_DISPLAY set), even when this program
// reaches its display through XWayland.
SessionType session_type();

// Whether this session gives an X11 client the keys of the whole desktop, and if not, why.
// Through XWayland a client sees keys only while one of its own windows has the focus: that
// would look like success and work by accident, so a Wayland session gets none.
enum class DesktopKeys { Available, WaylandSession, NotX11 };
DesktopKeys desktop_keys();

}  // namespace orvane::platform
