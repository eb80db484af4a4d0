#pragma once

#include <gdk/gdk.h>

namespace orvane::platform {

// Shows the desktop the window lives on, when the window manager keeps it on one desktop other
// than the one shown: a _NET_CURRENT_DESKTOP request to the root window. Nothing on backends
// other than X11 or without a window manager that keeps desktops.
void show_window_desktop(GdkWindow* window);

}  // namespace orvane::platform
