/*
 * Starts the program: a command line that has an answer is served on the console and ends the
 * process, and otherwise the build's constants fill the configuration that the application runs
 * with. The two ways out differ: the first returns from main, the second leaves through _Exit.
 */
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "host/command_line.hpp"
#include "orvane_build_config.hpp"
#include "platform/application.hpp"

int main(int argc, char** argv) {
    // Answered before anything opens a display, so it works on a console or over ssh.
    const orvane::CommandIdentity identity{orvane::build::kCommand, orvane::build::kProduct,
                                           orvane::build::kVersion};
    // argc may be 0, and then there is no program name to skip; argv + 1 would lie past argv +
    // argc.
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    if (auto answer = orvane::answer_command_line(identity, args)) {
        std::fputs(answer->out.c_str(), stdout);
        std::fputs(answer->err.c_str(), stderr);
        // Output that cannot be delivered, on a full disk for example, turns the status into 1.
        return std::fflush(stdout) == 0 ? answer->status : 1;
    }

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
    // _Exit does not promise to write out buffered output, so both streams are flushed before it.
    std::_Exit(status);
}
