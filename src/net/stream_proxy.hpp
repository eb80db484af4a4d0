#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/result.hpp"
#include "core/unique_fd.hpp"
#include "net/http_client.hpp"
#include "net/station_endpoints.hpp"

namespace orvane::net {

struct StreamProxyConfig {
    StationEndpoints station;
    // Tried in order before a port chosen by the system.
    std::vector<uint16_t> fixed_ports{18765, 18766, 18767, 18768};
    // Mount whose origin address is requested once at start so that the first play finds
    // name resolution, connection and TLS done; empty for no warm-up.
    std::string warmup_mount = "orvn";
    std::chrono::milliseconds client_receive_timeout{20000};
    std::chrono::milliseconds client_send_timeout{8000};
    HttpLimits upstream_limits{std::chrono::milliseconds(5000), std::chrono::seconds(30)};
    HttpLimits warmup_limits{std::chrono::milliseconds(4000), std::chrono::seconds(4)};
};

// The upstream addresses for a mount, in the order they are tried.
std::vector<std::string> upstream_candidates(const StationEndpoints& station,
                                             std::string_view mount);

// The loopback stream relay: "http://127.0.0.1:<port>/live/<mount>" answers with the station's
// stream, asked for without in-band metadata, with permissive cross-origin headers. Only the
// newest relay stream is copied; a newer one ends the older ones.
//
// The program starts one relay and keeps it for the whole run. stop() exists so that tests can
// run several relays side by side and end them cleanly.
class StreamProxy {
  public:
    explicit StreamProxy(StreamProxyConfig config = {});
    ~StreamProxy();
    StreamProxy(const StreamProxy&) = delete;
    StreamProxy& operator=(const StreamProxy&) = delete;

    // Binds, starts the accept and warm-up threads and answers the port, or a failure text.
    Result<uint16_t> start();

    // 0 while not listening.
    uint16_t port() const;
    // "http://127.0.0.1:<port>", or "" while not listening.
    std::string base_url() const;

    // Closes the listener, ends every connection and waits for the relay's threads.
    void stop();

    // Connections whose handler thread is still running.
    size_t active_connections() const;

    struct Shared;

  private:
    std::shared_ptr<Shared> shared_;
    std::atomic<uint16_t> port_{0};
    UniqueFd listener_;
    std::thread accept_thread_;
    std::thread warmup_thread_;
};

}  // namespace orvane::net
