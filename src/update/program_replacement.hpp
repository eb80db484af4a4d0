#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "update/working_folder.hpp"

namespace orvane::update {

// Writes the new program into the descriptor of a fresh, empty file.
using WriteProgram = std::function<Status(int fd)>;
// Judges the complete new program before it is put in place.
using CheckProgram = std::function<Status(std::span<const std::uint8_t> contents)>;

// Replaces the regular file at `installed_path` (an absolute path with no symbolic link as its
// last part) with what `write` produces and `check` accepts, keeping its permission bits. The
// new file is made in the working folder and renamed over the old one, so the installed
// program is either the old one, whole, or the new one, whole, whatever fails or wherever the
// process is killed. The new file is written in a working folder beside the installed program
// (see WorkingFolder). One replacement at a time per process. Failure texts carry the
// system's wording and "(os error N)".
Status replace_program(const std::string& installed_path, const WriteProgram& write,
                       const CheckProgram& check);

// "<system text> (os error N)".
std::string os_error_text(int error_number);

}  // namespace orvane::update
