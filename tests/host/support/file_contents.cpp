/*
 * Moves whole files to and from strings in binary mode. One helper does the reading and says
 * whether the file could be opened; read_file drops that answer, while source_file turns it into
 * an exception.
 */
#include "support/file_contents.hpp"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace orvane::test {

namespace {

bool read_into(const std::filesystem::path& path, std::string& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream text;
    // Inserting an empty file sets failbit on `text`, which does no harm here: `text.str()` is
    // empty and the result is still true.
    text << in.rdbuf();
    bytes = text.str();
    return true;
}

}  // namespace

std::string read_file(const std::filesystem::path& path) {
    std::string bytes;
    read_into(path, bytes);
    return bytes;
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string source_file(const std::string& relative_path) {
    std::string bytes;
    if (!read_into(std::filesystem::path(ORVANE_SOURCE_DIR) / relative_path, bytes))
        throw std::runtime_error("cannot read " + relative_path);
    return bytes;
}

}  // namespace orvane::test
