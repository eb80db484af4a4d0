#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace orvane {

// Build-time identity and endpoints of one executable, handed to the shell by main().
struct AppConfig {
    std::string product;        // "ORVANE"
    std::string version;        // "1.4.10"
    std::string bundle_id;      // "ru.orvane.desktop"
    std::string origin;         // station origin, scheme://host[:port]
    std::string stream_server;  // http://host:port
    std::uint16_t stream_port = 8000;
    std::vector<std::uint16_t> relay_ports;  // tried in order before one the system chooses
    std::string update_endpoint;             // the update manifest's address
    std::string update_public_key;           // Base64 of the minisign public-key file
    std::string content_security_policy;
    std::span<const char* const> permissions;

    std::string window_title() const { return product + " v." + version; }
    std::string lock_file_name() const { return bundle_id + ".singleton.lock"; }
};

}  // namespace orvane
