#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace orvane::media {

// The name of one downloaded cover: "orvane-os-cover-", a short hash of its address, "-", the
// download's serial number, "." and the extension. Desktop shells keep artwork by its address,
// so every new cover must come under a new name; the serial also keeps two downloads of one
// address from sharing a file that either of them may later remove.
std::string cover_file_name(std::string_view key, std::string_view extension, std::uint64_t serial);

// The file:// address of an absolute path, as media clients load artwork from it.
std::string file_url(std::string_view path);

// Puts `bytes` under `name` in `dir`: written to a fresh file beside it, then renamed into
// place, so a reader sees the old file or the whole new one. Refused when something other than
// a plain file (a symbolic link planted there) holds the name. Gives the file's path, which is
// removed on every way out of the program unless remove_cover_file removed it first.
Result<std::string> write_cover_file(const std::string& dir, const std::string& name,
                                     std::string_view bytes);

// Removes a file this program wrote; a link planted in its place is removed, never followed.
void remove_cover_file(const std::string& path);

}  // namespace orvane::media
