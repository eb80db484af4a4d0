/*
 * Asks the server for the map state: IsViewable requires mapped ancestors too, and a failed query
 * counts as not viewable.
 */
#include "platform/linux/x11_window.hpp"

#include <gdk/gdkx.h>

namespace orvane::platform {

bool x11_window_viewable(GdkWindow* window) {
    if (!GDK_IS_X11_WINDOW(window))
        return gdk_window_is_visible(window);
    XWindowAttributes attrs{};
    return XGetWindowAttributes(GDK_WINDOW_XDISPLAY(window), GDK_WINDOW_XID(window), &attrs) != 0 &&
           attrs.map_state == IsViewable;
}

}  // namespace orvane::platform
