#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace orvane::test {

// A file's bytes, whole; empty when it is missing or cannot be read.
std::string read_file(const std::filesystem::path& path);

// Makes or replaces the file with these bytes.
void write_file(const std::filesystem::path& path, std::string_view bytes);

// A file of the source tree, whole; throws when it cannot be read, so that a test never goes on
// with an empty stand-in.
std::string source_file(const std::string& relative_path);

}  // namespace orvane::test
