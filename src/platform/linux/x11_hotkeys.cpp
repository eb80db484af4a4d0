#include <algorithm>
#include <cassert>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/dev_log.hpp"
#include "platform/hotkeys.hpp"
#include "platform/linux/x11_session.hpp"
#include "platform/main_thread.hpp"

// Xlib's macros come last, and those that are names of ours go.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
namespace {
constexpr int kXKeyPress = KeyPress;
constexpr int kXKeyRelease = KeyRelease;
}  // namespace
#undef KeyPress
#undef KeyRelease
#undef Status

namespace orvane::platform {

namespace {

using shortcuts::Accelerator;
using shortcuts::KeyLookup;
using shortcuts::KeyPress;
using shortcuts::KeyRepeat;
using shortcuts::PressHandler;

// The bits of a key event's state that are modifiers; pointer buttons and the layout group are not.
constexpr unsigned kModifierBits =
    ShiftMask | LockMask | ControlMask | Mod1Mask | Mod2Mask | Mod3Mask | Mod4Mask | Mod5Mask;

struct XkbDescDeleter {
    void operator()(XkbDescPtr desc) const { XkbFreeKeyboard(desc, 0, True); }
};
using XkbDescHandle = std::unique_ptr<XkbDescRec, XkbDescDeleter>;

std::string no_global_keys_reason() {
    switch (desktop_keys()) {
        case DesktopKeys::WaylandSession:
            return "keys cannot be grabbed in a Wayland session";
        case DesktopKeys::NotX11:
            return "global shortcuts need an X11 display";
        case DesktopKeys::Available:
            break;
    }
    return "";
}

// The real modifiers for the accelerator's tokens on the keyboard as it is mapped now.
struct ModifierMap {
    unsigned alt = 0;
    unsigned super = 0;
    unsigned num_lock = 0;

    explicit ModifierMap(Display* dpy) {
        alt = XkbKeysymToModifiers(dpy, XK_Alt_L) | XkbKeysymToModifiers(dpy, XK_Alt_R);
        super = XkbKeysymToModifiers(dpy, XK_Super_L) | XkbKeysymToModifiers(dpy, XK_Super_R);
        num_lock = XkbKeysymToModifiers(dpy, XK_Num_Lock);
    }

    Result<unsigned> real(unsigned modifiers) const {
        unsigned out = 0;
        if (modifiers & shortcuts::kCtrl)
            out |= ControlMask;
        if (modifiers & shortcuts::kShift)
            out |= ShiftMask;
        if (modifiers & shortcuts::kAlt) {
            if (alt == 0)
                return make_error("the keyboard has no Alt modifier");
            out |= alt;
        }
        if (modifiers & shortcuts::kSuper) {
            if (super == 0)
                return make_error("the keyboard has no Super modifier");
            out |= super;
        }
        return out;
    }

    // Caps Lock and Num Lock do not change a shortcut: each grab is made with every combination.
    std::vector<unsigned> lock_variants() const {
        std::set<unsigned> variants{0u, unsigned{LockMask}, num_lock, LockMask | num_lock};
        return {variants.begin(), variants.end()};
    }
    unsigned ignored() const { return LockMask | num_lock; }
};

Result<std::vector<KeyCode>> keycodes_at_place(Display* dpy, std::string_view name) {
    XkbDescHandle xkb(XkbGetMap(dpy, 0, XkbUseCoreKbd));
    if (!xkb || XkbGetNames(dpy, XkbKeyNamesMask | XkbKeyAliasesMask, xkb.get()) != Success ||
        xkb->names == nullptr || xkb->names->keys == nullptr) {
        return make_error("the keyboard description cannot be read");
    }
    auto same = [&](const char(&key_name)[XkbKeyNameLength]) {
        return strnlen(key_name, XkbKeyNameLength) == name.size() &&
               std::memcmp(key_name, name.data(), name.size()) == 0;
    };
    std::string real(name);
    for (int i = 0; i < xkb->names->num_key_aliases; ++i) {
        const XkbKeyAliasRec& alias = xkb->names->key_aliases[i];
        if (same(alias.alias))
            real.assign(alias.real, strnlen(alias.real, XkbKeyNameLength));
    }
    for (int kc = xkb->min_key_code; kc <= xkb->max_key_code; ++kc) {
        const char(&key_name)[XkbKeyNameLength] = xkb->names->keys[kc].name;
        if (strnlen(key_name, XkbKeyNameLength) == real.size() &&
            std::memcmp(key_name, real.data(), real.size()) == 0) {
            return std::vector<KeyCode>{static_cast<KeyCode>(kc)};
        }
    }
    return std::vector<KeyCode>{};
}

// Every key whose first symbol is the one named: keymaps give a media symbol to several keys.
Result<std::vector<KeyCode>> keycodes_for_symbol(Display* dpy, std::string_view name) {
    const KeySym wanted = XStringToKeysym(std::string(name).c_str());
    if (wanted == NoSymbol)
        return make_error("unknown key symbol");
    int min_code = 0;
    int max_code = 0;
    XDisplayKeycodes(dpy, &min_code, &max_code);
    std::vector<KeyCode> out;
    for (int kc = min_code; kc <= max_code; ++kc) {
        if (XkbKeycodeToKeysym(dpy, static_cast<KeyCode>(kc), 0, 0) == wanted)
            out.push_back(static_cast<KeyCode>(kc));
    }
    return out;
}

struct Binding {
    std::vector<KeyCode> keycodes;
    unsigned modifiers = 0;  // real modifiers, locks excluded
    KeyRepeat repeat = KeyRepeat::Ignore;
    PressHandler on_press;
    std::set<KeyCode> held;  // pressed and not yet released: a further press is a repeat
};

}  // namespace

struct Hotkeys::Impl {
    std::string unavailable;
    GdkDisplay* display = nullptr;
    Display* dpy = nullptr;
    Window root = 0;
    GdkWindow* root_window = nullptr;
    std::vector<std::unique_ptr<Binding>> bindings;
    unsigned ignored_modifiers = LockMask;

    Impl() : unavailable(no_global_keys_reason()) {
        if (!unavailable.empty()) {
            dev_log(unavailable);
            return;
        }
        display = gdk_display_get_default();
        dpy = GDK_DISPLAY_XDISPLAY(display);
        root_window = gdk_screen_get_root_window(gdk_display_get_default_screen(display));
        root = GDK_WINDOW_XID(root_window);
        // A held key repeats its press without releases in between, so a repeat can be told
        // from a new press.
        Bool supported = False;
        XkbSetDetectableAutoRepeat(dpy, True, &supported);
        if (!supported)
            dev_log("key repeats cannot be told from presses on this display");
        gdk_window_add_filter(root_window, &Impl::filter, this);
    }

    ~Impl() {
        if (root_window == nullptr)
            return;
        gdk_window_remove_filter(root_window, &Impl::filter, this);
        ungrab_all();
    }

    void ungrab(const Binding& b, const std::vector<unsigned>& variants) {
        gdk_x11_display_error_trap_push(display);
        for (KeyCode kc : b.keycodes) {
            for (unsigned v : variants)
                XUngrabKey(dpy, kc, b.modifiers | v, root);
        }
        // Waits for the server, so a key let go is free for others once this returns.
        XSync(dpy, False);
        gdk_x11_display_error_trap_pop_ignored(display);
    }

    void ungrab_all() {
        // A session that allows no global keys opened no display here and grabbed nothing.
        if (dpy == nullptr)
            return;
        const auto variants = ModifierMap(dpy).lock_variants();
        for (const auto& b : bindings)
            ungrab(*b, variants);
        bindings.clear();
    }

    Status grab(const Accelerator& accelerator, KeyRepeat repeat, PressHandler on_press) {
        if (!unavailable.empty())
            return make_error(unavailable);
        if (accelerator.key == nullptr)
            return make_error("no key");
        const ModifierMap map(dpy);
        auto modifiers = map.real(accelerator.modifiers);
        if (!modifiers)
            return make_error(modifiers.error());
        auto keycodes = accelerator.key->lookup == KeyLookup::Place
                            ? keycodes_at_place(dpy, accelerator.key->x_name)
                            : keycodes_for_symbol(dpy, accelerator.key->x_name);
        if (!keycodes)
            return make_error(keycodes.error());
        if (keycodes.value().empty())
            return make_error("the keyboard has no key " + std::string(accelerator.key->code));
        for (const auto& b : bindings) {
            for (KeyCode kc : keycodes.value()) {
                if (b->modifiers == modifiers.value() &&
                    std::find(b->keycodes.begin(), b->keycodes.end(), kc) != b->keycodes.end())
                    return make_error("already bound");
            }
        }

        auto binding = std::make_unique<Binding>();
        binding->keycodes = std::move(keycodes).value();
        binding->modifiers = modifiers.value();
        binding->repeat = repeat;
        binding->on_press = std::move(on_press);

        // Another client's grab of the same key is refused with an asynchronous BadAccess: trap
        // it and wait for the server's verdict, or a refusal would pass for success (or, without
        // the trap, end the process).
        const auto variants = map.lock_variants();
        gdk_x11_display_error_trap_push(display);
        for (KeyCode kc : binding->keycodes) {
            for (unsigned v : variants)
                XGrabKey(dpy, kc, binding->modifiers | v, root, False, GrabModeAsync,
                         GrabModeAsync);
        }
        const int error = gdk_x11_display_error_trap_pop(display);
        if (error != 0) {
            // Nothing half-registered: the variants that were granted go too.
            ungrab(*binding, variants);
            if (error == BadAccess)
                return make_error("held by another program");
            return make_error("refused by the display (X error " + std::to_string(error) + ")");
        }
        ignored_modifiers = map.ignored();
        bindings.push_back(std::move(binding));
        return ok_status();
    }

    static GdkFilterReturn filter(GdkXEvent* native, GdkEvent*, gpointer data) {
        auto& self = *static_cast<Impl*>(data);
        const XEvent& event = *static_cast<XEvent*>(native);
        if (event.type != kXKeyPress && event.type != kXKeyRelease)
            return GDK_FILTER_CONTINUE;
        const XKeyEvent& key = event.xkey;
        const auto kc = static_cast<KeyCode>(key.keycode);
        bool ours = false;
        PressHandler handler;
        KeyPress press{static_cast<std::uint32_t>(key.time), false};
        for (auto& b : self.bindings) {
            if (std::find(b->keycodes.begin(), b->keycodes.end(), kc) == b->keycodes.end())
                continue;
            ours = true;
            if (event.type == kXKeyRelease) {
                // Whatever modifiers are still down: they may have been let go first.
                b->held.erase(kc);
                continue;
            }
            if ((key.state & kModifierBits & ~self.ignored_modifiers) != b->modifiers)
                continue;
            press.repeat = !b->held.insert(kc).second;
            if (!press.repeat || b->repeat == KeyRepeat::Deliver)
                handler = b->on_press;
        }
        if (handler) {
            // A copy: the handler may rebind every key, which destroys the binding.
            try {
                handler(press);
            } catch (...) {
                dev_log("shortcut handler failed");
            }
        }
        return ours ? GDK_FILTER_REMOVE : GDK_FILTER_CONTINUE;
    }
};

Hotkeys::Hotkeys() : impl_(std::make_unique<Impl>()) {
    assert(on_main_thread());
}

Hotkeys::~Hotkeys() = default;

Status Hotkeys::grab(const Accelerator& accelerator, KeyRepeat repeat, PressHandler on_press) {
    assert(on_main_thread());
    return impl_->grab(accelerator, repeat, std::move(on_press));
}

void Hotkeys::release_all() {
    assert(on_main_thread());
    impl_->ungrab_all();
}

}  // namespace orvane::platform
