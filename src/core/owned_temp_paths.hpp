#pragma once

#include <string>

namespace orvane {

// The files and folders this process made in the temporary folder and still uses (the tray
// icon's folder, the published cover). Every way out removes them: the normal end, a signal
// that ends the program, and the restart hand-over, whose new image never learns of them. Only
// paths this process registered are removed, never another copy's. Any thread.
void own_temp_path(const std::string& path);
void disown_temp_path(const std::string& path);

// Removes every registered path (a folder with what is inside it, links not followed) and
// forgets them.
void remove_owned_temp_paths();

}  // namespace orvane
