#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace orvane::net {

// Where the station's services live. Every URL here is scheme://host[:port], no trailing slash.
struct StationEndpoints {
    std::string origin = "https://orvane.ru";
    std::string streaming_server = "http://orvane.ru:8000";
    // A streaming server on this machine, the last resort for streams and now-playing.
    uint16_t loopback_stream_port = 8000;
};

// The endpoints for an origin: the streaming server is plain HTTP on the origin's host at
// `stream_port`, and the loopback fallback uses the same port.
Result<StationEndpoints> station_endpoints(std::string_view origin, uint16_t stream_port);

}  // namespace orvane::net
