#pragma once

#include <string>

#include "core/result.hpp"
#include "login/autostart_entry.hpp"

namespace orvane::login {

// What the commands and the tray do with the login entry (asking is AutostartEntry::is_on). The
// state is always read back from the system after a change, never assumed.

// `executable` is the running program's (running_executable()), or why it is unknown.

// Switches on or off; on success answers the state read back, on failure the switch's error text
// (nothing else happens then).
Result<bool> set_launch_at_login(const AutostartEntry& entry, bool enabled,
                                 const Result<std::string>& executable);

// The tray's toggle: off when it is on, on in every other case; a failed switch is dropped and the
// answer is the state read afterwards.
bool toggle_launch_at_login(const AutostartEntry& entry, const Result<std::string>& executable);

}  // namespace orvane::login
