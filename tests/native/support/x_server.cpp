/*
 * Talks to the X server through Xlib: it reads a window's geometry, writes and deletes properties,
 * and collects desktop requests sent to the root window. The free functions use GDK's connection,
 * while DesktopRequests opens its own, with its own event queue. XSync makes the server handle
 * what was sent before the code goes on.
 */
#include "support/x_server.hpp"

#include <X11/Xatom.h>
#include <gdk/gdkx.h>

namespace orvane::test {

ServerGeometry server_geometry(GtkWindow* window) {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
    if (gdk == nullptr)
        return {};
    Display* display = GDK_WINDOW_XDISPLAY(gdk);
    XSync(display, False);
    XWindowAttributes attrs{};
    XGetWindowAttributes(display, GDK_WINDOW_XID(gdk), &attrs);
    int x = 0, y = 0;
    ::Window child = 0;
    // attrs.x and attrs.y count from the parent, which may be a window manager's frame, so the
    // window's own 0,0 is translated to the root.
    XTranslateCoordinates(display, GDK_WINDOW_XID(gdk), DefaultRootWindow(display), 0, 0, &x, &y,
                          &child);
    return {x, y, attrs.width, attrs.height};
}

namespace {

::Window target_of(GtkWindow* window, Display* display) {
    if (window == nullptr)
        return DefaultRootWindow(display);
    return GDK_WINDOW_XID(gtk_widget_get_window(GTK_WIDGET(window)));
}

}  // namespace

void set_cardinal(GtkWindow* window, const char* name, unsigned long value) {
    Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    // For format 32 Xlib reads C longs, also where a long has 64 bits.
    XChangeProperty(display, target_of(window, display), XInternAtom(display, name, False),
                    XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&value), 1);
    XSync(display, False);
}

void delete_property(GtkWindow* window, const char* name) {
    Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    XDeleteProperty(display, target_of(window, display), XInternAtom(display, name, False));
    XSync(display, False);
}

struct DesktopRequests::Connection {
    Display* display = nullptr;
    Atom current_desktop = 0;
};

DesktopRequests::DesktopRequests() : connection_(std::make_unique<Connection>()) {
    connection_->display = XOpenDisplay(nullptr);
    if (connection_->display == nullptr)
        return;
    Display* d = connection_->display;
    connection_->current_desktop = XInternAtom(d, "_NET_CURRENT_DESKTOP", False);
    // Unlike SubstructureRedirectMask, this mask may be selected by several clients at once, so a
    // window manager can run beside it.
    XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
    XSync(d, False);
}

DesktopRequests::~DesktopRequests() {
    if (connection_->display != nullptr)
        XCloseDisplay(connection_->display);
}

std::vector<long> DesktopRequests::take() {
    std::vector<long> asked;
    Display* d = connection_->display;
    if (d == nullptr)
        return asked;
    XSync(d, False);
    while (XPending(d) > 0) {
        XEvent event{};
        XNextEvent(d, &event);
        // The mask also brings notices about the root's children, which are dropped here.
        if (event.type == ClientMessage &&
            event.xclient.message_type == connection_->current_desktop)
            asked.push_back(event.xclient.data.l[0]);
    }
    return asked;
}

}  // namespace orvane::test
