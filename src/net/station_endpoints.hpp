#pragma once

#include <cstdint>
#include <string>

namespace orvane::net {

// Where the station's services live. Every URL here is scheme://host[:port], no trailing slash.
struct StationEndpoints {
    std::string origin = "https://orvane.ru";
    std::string streaming_server = "http://orvane.ru:8000";
    // A streaming server on this machine, the last resort for streams and now-playing.
    uint16_t loopback_stream_port = 8000;
};

}  // namespace orvane::net
