#pragma once

#include <string>
#include <string_view>

#include "core/result.hpp"

namespace orvane::login {

// The per-user launch agent that starts `executable` at login: an XML property list with Label,
// ProgramArguments (the executable alone) and RunAtLoad true, in that order. Refused for text an
// XML document cannot hold (control characters, bytes that are not UTF-8).
Result<std::string> launch_agent_plist(std::string_view label, std::string_view executable);

}  // namespace orvane::login
