#pragma once

#include "host/app_config.hpp"

namespace orvane::platform {

// Runs the program: the single-instance check, the shell, the window and its document, the
// set-up step and the event loop. Returns the process's exit status.
int run_application(const AppConfig& config);

}  // namespace orvane::platform
