/*
 * Changes the login entry and then asks it for its state, either to a wanted setting or to the
 * opposite of the present one.
 */
#include "login/launch_at_login.hpp"

namespace orvane::login {

Result<bool> set_launch_at_login(const AutostartEntry& entry, bool enabled,
                                 const Result<std::string>& executable) {
    // The executable matters only for switching on; switching off works even when the program's
    // own path is unknown.
    Status done = !enabled     ? entry.switch_off()
                  : executable ? entry.switch_on(executable.value())
                               : Status(make_error(executable.error()));
    if (!done)
        return make_error(done.error());
    return entry.is_on();
}

bool toggle_launch_at_login(const AutostartEntry& entry, const Result<std::string>& executable) {
    if (entry.is_on())
        (void)entry.switch_off();
    else if (executable)
        (void)entry.switch_on(executable.value());
    return entry.is_on();
}

}  // namespace orvane::login
