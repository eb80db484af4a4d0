/*
 * Grabs keys over an X connection of its own and reports whether the server refused, which Xlib
 * tells only through a process-wide error handler.
 */
#include "support/key_client.hpp"

#include <X11/Xlib.h>

namespace orvane::test {

namespace {

bool refused = false;

int note_refusal(Display*, XErrorEvent*) {
    refused = true;
    return 0;
}

}  // namespace

struct KeyClient::Connection {
    Display* display = XOpenDisplay(nullptr);
    ~Connection() {
        if (display != nullptr)
            XCloseDisplay(display);
    }
};

KeyClient::KeyClient() : connection_(std::make_unique<Connection>()) {}

KeyClient::~KeyClient() = default;

bool KeyClient::grab(unsigned long keysym, unsigned modifiers) {
    Display* d = connection_->display;
    if (d == nullptr)
        return false;
    refused = false;
    auto* previous = XSetErrorHandler(&note_refusal);
    XGrabKey(d, XKeysymToKeycode(d, keysym), modifiers, DefaultRootWindow(d), False, GrabModeAsync,
             GrabModeAsync);
    // Waits until the server has handled the grab, so a refusal reaches note_refusal before the
    // previous handler is restored.
    XSync(d, False);
    XSetErrorHandler(previous);
    return !refused;
}

}  // namespace orvane::test
