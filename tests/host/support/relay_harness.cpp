/*
 * Runs a relay inside the test process, sends it raw requests and looks at the process's own
 * threads and descriptors through /proc/self. Failures to start or send are recorded with
 * ADD_FAILURE, which does not stop the test, so callers must still check for a null relay or an
 * invalid descriptor.
 */
#include "support/relay_harness.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace orvane::test {

net::StreamProxyConfig relay_config(const net::StationEndpoints& upstreams) {
    net::StreamProxyConfig config;
    config.station = upstreams;
    config.fixed_ports = {};
    config.warmup_mount = "";
    return config;
}

std::unique_ptr<net::StreamProxy> start_relay(net::StreamProxyConfig config) {
    auto relay = std::make_unique<net::StreamProxy>(std::move(config));
    auto started = relay->start();
    if (!started) {
        ADD_FAILURE() << "relay did not start: " << started.error();
        return nullptr;
    }
    return relay;
}

UniqueFd send_request(const net::StreamProxy& relay, const std::string& request) {
    UniqueFd fd = connect_loopback(relay.port());
    if (!fd.valid() || !send_text(fd.get(), request)) {
        ADD_FAILURE() << "cannot send to the relay on port " << relay.port();
        return UniqueFd();
    }
    return fd;
}

namespace {
size_t entries(const char* directory) {
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(directory)) {
        ++count;
    }
    return count;
}
}  // namespace

size_t thread_count() {
    return entries("/proc/self/task");
}
// Listing the directory opens a descriptor that is counted too, so compare two counts rather than
// rely on one.
size_t open_descriptor_count() {
    return entries("/proc/self/fd");
}

// Linux keeps at most 15 characters of a thread's name, so a longer `name` never matches.
bool has_thread_named(const std::string& name) {
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string line;
        // A thread may end between the listing and this read; the read then fails and the loop
        // moves on.
        if (std::getline(comm, line) && line == name) {
            return true;
        }
    }
    return false;
}

}  // namespace orvane::test
