#pragma once

#include <string>

namespace orvane {

// The per-user temporary folder: TMPDIR, else XDG_RUNTIME_DIR, else /tmp.
std::string user_temp_dir();

}  // namespace orvane
