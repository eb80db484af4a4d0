#include <glib-unix.h>

#include <cassert>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "core/dev_log.hpp"
#include "platform/linux/x11_session.hpp"
#include "platform/main_thread.hpp"
#include "platform/volume_keys.hpp"
#include "shortcuts/volume_keys.hpp"

// Xlib's macros come last, and those that are names of ours go.
#include <X11/XF86keysym.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <gdk/gdkx.h>
#undef Status

namespace orvane::platform {

static_assert(shortcuts::kKeysymAudioRaiseVolume == XF86XK_AudioRaiseVolume);
static_assert(shortcuts::kKeysymAudioLowerVolume == XF86XK_AudioLowerVolume);
static_assert(shortcuts::kKeysymAudioMute == XF86XK_AudioMute);

namespace {

using shortcuts::KeyReport;

struct DisplayCloser {
    void operator()(Display* dpy) const { XCloseDisplay(dpy); }
};
using DisplayHandle = std::unique_ptr<Display, DisplayCloser>;

// The X error of the request being checked; Xlib's error handler is process-wide and is only
// swapped on the main thread, around requests made there.
int trapped_error = 0;
int trap(Display*, XErrorEvent* error) {
    trapped_error = error->error_code;
    return 0;
}

}  // namespace

// A connection of its own: its selections on the root window cannot replace the toolkit's, and
// the toolkit's event handling never sees its events.
struct VolumeKeyMonitor::Impl {
    Impl(DisplayHandle dpy, int opcode, Handler on_key)
        : dpy_(std::move(dpy)), opcode_(opcode), on_key_(std::move(on_key)) {
        find_masters();
        watch_ = g_unix_fd_add(ConnectionNumber(dpy_.get()), G_IO_IN, &Impl::readable, this);
    }

    ~Impl() {
        assert(on_main_thread());
        g_source_remove(watch_);
    }

    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    // Events Xlib already read while answering a request wait in its queue, not on the socket.
    void drain() {
        while (XPending(dpy_.get()) > 0) {
            XEvent event;
            XNextEvent(dpy_.get(), &event);
            handle(event);
        }
    }

  private:
    static gboolean readable(gint, GIOCondition, gpointer self) {
        static_cast<Impl*>(self)->drain();
        return G_SOURCE_CONTINUE;
    }

    // A repeat comes from the slave keyboard and from its master, each with itself as its source:
    // only the device list tells them apart.
    void find_masters() {
        masters_.clear();
        int count = 0;
        XIDeviceInfo* devices = XIQueryDevice(dpy_.get(), XIAllMasterDevices, &count);
        for (int i = 0; i < count; ++i) {
            if (devices[i].use == XIMasterKeyboard)
                masters_.insert(devices[i].deviceid);
        }
        if (devices != nullptr)
            XIFreeDeviceInfo(devices);
    }

    void handle(XEvent& event) {
        XGenericEventCookie& cookie = event.xcookie;
        if (cookie.type != GenericEvent || cookie.extension != opcode_)
            return;
        if (!XGetEventData(dpy_.get(), &cookie))
            return;
        KeyReport report;
        int keycode = 0;
        Time time = 0;
        bool key_event = true;
        if (cookie.evtype == XI_RawKeyPress) {
            const auto* raw = static_cast<const XIRawEvent*>(cookie.data);
            report = {KeyReport::Kind::Raw, masters_.count(raw->deviceid) != 0, false};
            keycode = raw->detail;
            time = raw->time;
        } else if (cookie.evtype == XI_KeyPress) {
            const auto* key = static_cast<const XIDeviceEvent*>(cookie.data);
            report = {KeyReport::Kind::Key, masters_.count(key->deviceid) != 0,
                      (key->flags & XIKeyRepeat) != 0};
            keycode = key->detail;
            time = key->time;
        } else {
            key_event = false;
        }
        const bool devices_changed = cookie.evtype == XI_HierarchyChanged;
        XFreeEventData(dpy_.get(), &cookie);
        if (devices_changed)
            find_masters();
        if (!key_event || !shortcuts::counts_as_volume_press(report))
            return;
        const KeySym keysym = XkbKeycodeToKeysym(dpy_.get(), static_cast<KeyCode>(keycode), 0, 0);
        const auto volume = shortcuts::volume_key_event(static_cast<std::uint32_t>(keysym));
        if (!volume)
            return;
        try {
            on_key_(*volume, static_cast<std::uint32_t>(time));
        } catch (...) {
            dev_log("volume key handler failed");
        }
    }

    DisplayHandle dpy_;
    int opcode_;
    Handler on_key_;
    guint watch_ = 0;
    std::set<int> masters_;
};

namespace {

Result<int> xinput_opcode(Display* dpy) {
    int opcode = 0;
    int first_event = 0;
    int first_error = 0;
    if (!XQueryExtension(dpy, "XInputExtension", &opcode, &first_event, &first_error))
        return make_error("the display has no XInput extension");
    int major = 2;
    int minor = 2;
    if (XIQueryVersion(dpy, &major, &minor) != Success || major < 2 || (major == 2 && minor < 2))
        return make_error("the display's XInput is older than 2.2");
    return opcode;
}

// On the root window, so that every program's keys pass by: raw presses of the master keyboards
// (all devices would give each press twice, and raw events never repeat), and key events of
// every device, of which only the slave keyboards' repeats are taken; and changes of the device
// list, which tell masters from slaves.
Status select_keys(Display* dpy) {
    unsigned char raw_bits[XIMaskLen(XI_LASTEVENT)] = {};
    unsigned char key_bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(raw_bits, XI_RawKeyPress);
    XISetMask(key_bits, XI_KeyPress);
    XISetMask(key_bits, XI_HierarchyChanged);
    XIEventMask masks[2] = {
        {XIAllMasterDevices, sizeof(raw_bits), raw_bits},
        {XIAllDevices, sizeof(key_bits), key_bits},
    };
    trapped_error = 0;
    XErrorHandler previous = XSetErrorHandler(&trap);
    XISelectEvents(dpy, DefaultRootWindow(dpy), masks, 2);
    XSync(dpy, False);
    XSetErrorHandler(previous);
    if (trapped_error != 0)
        return make_error("the display refused to report keys (X error " +
                          std::to_string(trapped_error) + ")");
    return ok_status();
}

}  // namespace

Result<std::unique_ptr<VolumeKeyMonitor>> VolumeKeyMonitor::start(Handler on_key) {
    assert(on_main_thread());
    switch (desktop_keys()) {
        case DesktopKeys::WaylandSession:
            return make_error("volume keys cannot be watched in a Wayland session");
        case DesktopKeys::NotX11:
            return make_error("volume keys can be watched only on an X11 display");
        case DesktopKeys::Available:
            break;
    }
    DisplayHandle dpy(XOpenDisplay(gdk_display_get_name(gdk_display_get_default())));
    if (!dpy)
        return make_error("the display cannot be opened");
    auto opcode = xinput_opcode(dpy.get());
    if (!opcode)
        return make_error(opcode.error());
    if (auto selected = select_keys(dpy.get()); !selected)
        return make_error(selected.error());
    auto impl = std::make_unique<Impl>(std::move(dpy), opcode.value(), std::move(on_key));
    impl->drain();
    return std::unique_ptr<VolumeKeyMonitor>(new VolumeKeyMonitor(std::move(impl)));
}

VolumeKeyMonitor::VolumeKeyMonitor(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

VolumeKeyMonitor::~VolumeKeyMonitor() = default;

}  // namespace orvane::platform
