#include "platform/linux/web_process_bus.hpp"

#include <glib.h>

#include <cassert>
#include <optional>
#include <string>

#include "platform/main_thread.hpp"

namespace orvane::platform {

namespace {

constexpr const char* kSessionBus = "DBUS_SESSION_BUS_ADDRESS";
// An address no transport accepts: the web process fails at once, and does not go looking
// for the bus elsewhere (the runtime folder, or starting one), as it would without the name.
constexpr const char* kNoBus = "disabled:";

// The web view copies the whole environment for a process when it starts it.
class SessionBusHidden {
  public:
    SessionBusHidden() {
        if (const char* address = g_getenv(kSessionBus))
            saved_ = address;
        g_setenv(kSessionBus, kNoBus, TRUE);
    }
    ~SessionBusHidden() {
        if (saved_)
            g_setenv(kSessionBus, saved_->c_str(), TRUE);
        else
            g_unsetenv(kSessionBus);
    }
    SessionBusHidden(const SessionBusHidden&) = delete;
    SessionBusHidden& operator=(const SessionBusHidden&) = delete;

  private:
    std::optional<std::string> saved_;
};

}  // namespace

void without_web_process_session_bus(const std::function<void()>& start) {
    assert(on_main_thread());
    const SessionBusHidden hidden;
    start();
}

}  // namespace orvane::platform
