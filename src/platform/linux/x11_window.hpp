#pragma once

#include <gdk/gdk.h>

namespace orvane::platform {

// Whether the X server shows the window now. GDK does not notice another client unmapping it;
// on other backends this is GDK's own view.
bool x11_window_viewable(GdkWindow* window);

}  // namespace orvane::platform
