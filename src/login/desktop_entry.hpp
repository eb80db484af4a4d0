#pragma once

#include <string>
#include <string_view>

#include "core/result.hpp"

namespace orvane::login {

// One argument of a desktop entry's Exec key, as it is written in the file: quoted when it holds a
// reserved character, with the quoting escapes and the string escapes. Refused for text that no
// Exec line carries to every launcher: control characters, bytes that are not UTF-8, and "%".
Result<std::string> desktop_exec_argument(std::string_view argument);

// The autostart entry that starts `executable` (an absolute path, no arguments) at login.
Result<std::string> autostart_desktop_entry(std::string_view product, std::string_view executable);

// Whether the entry's "Desktop Entry" group says Hidden=true: a desktop that switches an autostart
// entry off may leave the file and mark it so, and the autostart rules then treat it as deleted.
bool desktop_entry_hidden(std::string_view text);

}  // namespace orvane::login
