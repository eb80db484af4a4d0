#pragma once

#include <string>

#include "update/update_commands.hpp"

namespace orvane::platform {

// Hands what makes this process the running copy to the program an update starts in its
// place: the instance lock at `lock_path` and every name this process owns on the session bus.
// Both of its steps may run on any thread.
update::RestartHandover restart_handover(const std::string& lock_path);

}  // namespace orvane::platform
