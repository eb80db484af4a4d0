/*
 * Asks the X server for a window's size and root position, or returns all zeros before the window
 * is realized.
 */
#include "support/x_server.hpp"

#include <gdk/gdkx.h>

namespace orvane::test {

ServerGeometry server_geometry(GtkWindow* window) {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
    if (gdk == nullptr)
        return {};
    Display* display = GDK_WINDOW_XDISPLAY(gdk);
    // Waits until the server has handled every queued request, so the answers below are current.
    XSync(display, False);
    XWindowAttributes attrs{};
    XGetWindowAttributes(display, GDK_WINDOW_XID(gdk), &attrs);
    int x = 0, y = 0;
    ::Window child = 0;
    XTranslateCoordinates(display, GDK_WINDOW_XID(gdk), DefaultRootWindow(display), 0, 0, &x, &y,
                          &child);
    return {x, y, attrs.width, attrs.height};
}

}  // namespace orvane::test
