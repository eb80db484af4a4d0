#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvane::net {

// What the relay makes of the one read it takes from a connection.
struct RelayRequest {
    enum class Kind {
        Preflight,  // "OPTIONS ": answered at once
        Head,       // "HEAD ": answered at once
        Stream,     // anything else asks for a stream, whatever its method
    };
    Kind kind = Kind::Stream;
    std::string path;  // second word of the request line, "/" when there is none
};

// Reads the request bytes as UTF-8 (ill-formed sequences replaced); only the request line counts.
RelayRequest parse_relay_request(std::string_view bytes);

// The mount a request path asks for: 1 to 32 of [a-z0-9_-], or nothing for a bad path.
std::optional<std::string> mount_from_path(std::string_view path);

}  // namespace orvane::net
