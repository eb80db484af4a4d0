#pragma once

#include <string>

namespace orvane {

// The per-user temporary folder: TMPDIR, else XDG_RUNTIME_DIR, else /tmp.
std::string user_temp_dir();

// Whether other users can put files into `dir`: it is writable by its group or by everyone
// (as /tmp is), or it belongs to someone else. False when it cannot be looked at.
bool shared_with_other_users(const std::string& dir);

}  // namespace orvane
