/*
 * Asks the window manager to switch to the desktop a window is on. The window's and the root's
 * properties are read first, desktop_to_show picks a target from them, and a client message to the
 * root carries the request. A property that cannot be read enters that choice as nullopt, and
 * without a target nothing is sent.
 */
#include "platform/linux/x11_desktop.hpp"

#include <X11/Xatom.h>
#include <gdk/gdkx.h>

#include <cstdint>
#include <memory>
#include <optional>

#include "window/desktop_switch.hpp"

namespace orvane::platform {

namespace {

struct XFreeDeleter {
    void operator()(unsigned char* data) const {
        if (data != nullptr)
            XFree(data);
    }
};

// One CARDINAL property; nullopt when it is not there (or the window has gone).
std::optional<std::uint32_t> cardinal(GdkDisplay* gdk_display, Window window, const char* name) {
    Display* display = GDK_DISPLAY_XDISPLAY(gdk_display);
    const Atom atom = gdk_x11_get_xatom_by_name_for_display(gdk_display, name);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* raw = nullptr;
    // The window may be destroyed at any moment: the trap turns the X error into nullopt instead
    // of ending the process.
    gdk_x11_display_error_trap_push(gdk_display);
    const int status = XGetWindowProperty(display, window, atom, 0, 1, False, XA_CARDINAL, &type,
                                          &format, &count, &after, &raw);
    const bool failed = gdk_x11_display_error_trap_pop(gdk_display) != 0;
    std::unique_ptr<unsigned char, XFreeDeleter> data(raw);
    // `data` already owns the buffer, so an early return frees it too. The narrowing below keeps
    // the low 32 bits: 0xFFFFFFFF (on all desktops) survives even when sign-extended into a 64-bit
    // long.
    if (failed || status != Success || type != XA_CARDINAL || format != 32 || count < 1)
        return std::nullopt;
    // Format 32 properties come as longs, whatever their size.
    return static_cast<std::uint32_t>(reinterpret_cast<const unsigned long*>(data.get())[0]);
}

}  // namespace

void show_window_desktop(GdkWindow* window) {
    if (window == nullptr || !GDK_IS_X11_WINDOW(window))
        return;
    GdkDisplay* display = gdk_window_get_display(window);
    const Window root = GDK_WINDOW_XID(gdk_get_default_root_window());
    const auto target =
        window::desktop_to_show(cardinal(display, GDK_WINDOW_XID(window), "_NET_WM_DESKTOP"),
                                cardinal(display, root, "_NET_CURRENT_DESKTOP"),
                                cardinal(display, root, "_NET_NUMBER_OF_DESKTOPS"));
    if (!target)
        return;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = root;
    event.xclient.message_type =
        gdk_x11_get_xatom_by_name_for_display(display, "_NET_CURRENT_DESKTOP");
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(*target);
    event.xclient.data.l[1] = static_cast<long>(gdk_x11_get_server_time(window));
    // These masks deliver the event to the window manager, which selects them on the root.
    XSendEvent(GDK_DISPLAY_XDISPLAY(display), root, False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
    // XSendEvent only queues the request in Xlib's buffer.
    XFlush(GDK_DISPLAY_XDISPLAY(display));
}

}  // namespace orvane::platform
