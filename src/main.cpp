#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "orvane_build_config.hpp"
#include "platform/application.hpp"

int main() {
    orvane::AppConfig config;
    config.product = orvane::build::kProduct;
    config.version = orvane::build::kVersion;
    config.bundle_id = orvane::build::kBundleId;
    config.origin = orvane::build::kOrigin;
    config.stream_server = orvane::build::kStreamServer;
    config.stream_port = orvane::build::kStreamPort;
    config.relay_ports.assign(std::begin(orvane::build::kRelayPorts),
                              std::end(orvane::build::kRelayPorts));
    config.update_endpoint = orvane::build::kUpdateEndpoint;
    config.update_public_key = orvane::build::kUpdatePublicKey;
    config.content_security_policy = orvane::build::kContentSecurityPolicy;
    config.permissions = orvane::build::kPermissions;
    int status = orvane::platform::run_application(config);
    // The relay's threads run until the process ends; leave without running static destructors
    // under them.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}
