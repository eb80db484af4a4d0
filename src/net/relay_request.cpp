/*
 * Turns the raw bytes of a relay connection into a request kind and path, and a path into a mount
 * name. Neither step reports why input is bad: an odd request line becomes a stream request for
 * "/", and a path without a usable mount gives nullopt.
 */
#include "net/relay_request.hpp"

#include "core/unicode_text.hpp"

namespace orvane::net {

namespace {

constexpr size_t kMaxMountLength = 32;

bool mount_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
}

}  // namespace

RelayRequest parse_relay_request(std::string_view bytes) {
    // `line` and the words split from it are views into `text`, which must outlive them.
    const std::string text = utf8_lossy(bytes);
    std::string_view line = text;
    if (const size_t lf = line.find('\n'); lf != std::string_view::npos) {
        line = line.substr(0, lf);
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
    }
    RelayRequest request;
    if (line.starts_with("OPTIONS ")) {
        request.kind = RelayRequest::Kind::Preflight;
    } else if (line.starts_with("HEAD ")) {
        request.kind = RelayRequest::Kind::Head;
    }
    const auto words = split_unicode_white_space(line);
    request.path = words.size() >= 2 ? std::string(words[1]) : std::string("/");
    return request;
}

std::optional<std::string> mount_from_path(std::string_view path) {
    if (const size_t query = path.find('?'); query != std::string_view::npos) {
        path = path.substr(0, query);
    }
    while (path.starts_with('/')) {
        path.remove_prefix(1);
    }
    // Case-sensitive, and before lower-casing: "/LIVE/ORVN" asks for the mount "live".
    if (path.starts_with("live/")) {
        path.remove_prefix(5);
    }
    // The mount ends at the first other character: "/live/ORVN.mp3?x=1" is cut to "ORVN.mp3", the
    // run stops at the dot after 4, and the result is "orvn".
    size_t run = 0;
    while (run < path.size() && mount_char(path[run])) {
        ++run;
    }
    if (run == 0 || run > kMaxMountLength) {
        return std::nullopt;
    }
    std::string mount(path.substr(0, run));
    for (char& c : mount) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return mount;
}

}  // namespace orvane::net
