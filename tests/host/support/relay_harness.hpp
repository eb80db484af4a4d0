#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "net/stream_proxy.hpp"
#include "support/loopback_socket.hpp"

namespace orvane::test {

// A relay for tests: the given upstreams, a port chosen by the system (tests run side by side),
// no warm-up unless asked.
net::StreamProxyConfig relay_config(const net::StationEndpoints& upstreams);

// Started, or null after reporting the failure to the running test.
std::unique_ptr<net::StreamProxy> start_relay(net::StreamProxyConfig config);

// Connects to the relay and sends `request` in one piece.
UniqueFd send_request(const net::StreamProxy& relay, const std::string& request);

// Threads and open descriptors of this process.
size_t thread_count();
size_t open_descriptor_count();
// Whether a thread of this process carries `name` (as the kernel keeps it).
bool has_thread_named(const std::string& name);

}  // namespace orvane::test
