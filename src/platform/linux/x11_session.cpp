/*
 * Tells from the environment and GDK's default display whether desktop-wide keys can be had. The
 * session type is checked first, since under XWayland the display itself would pass as X11.
 */
#include "platform/linux/x11_session.hpp"

#include <gdk/gdkx.h>

#include <cstdlib>
#include <cstring>

namespace orvane::platform {

SessionType session_type() {
    const char* session = std::getenv("XDG_SESSION_TYPE");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    // Either sign is enough, and an empty WAYLAND_DISPLAY counts as unset.
    if ((session != nullptr && std::strcmp(session, "wayland") == 0) ||
        (wayland != nullptr && wayland[0] != '\0')) {
        return SessionType::Wayland;
    }
    return SessionType::X11;
}

DesktopKeys desktop_keys() {
    if (session_type() == SessionType::Wayland)
        return DesktopKeys::WaylandSession;
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr || !GDK_IS_X11_DISPLAY(display))
        return DesktopKeys::NotX11;
    return DesktopKeys::Available;
}

}  // namespace orvane::platform
