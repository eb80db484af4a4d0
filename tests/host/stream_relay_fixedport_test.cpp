/*
 * Starts a StreamProxy with the fixed port list from the build and checks which port it ends up
 * on. The cases go from one taken port, to a whole list taken, to no port at all. Where start
 * succeeds, a preflight request over loopback shows that the relay really answers there; where it
 * fails, the error text and the empty state are checked.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <string>
#include <vector>

#include "core/dev_log.hpp"
#include "net/stream_proxy.hpp"
#include "support/loopback_socket.hpp"
#include "support/relay_harness.hpp"

namespace orvane::net {
namespace {

using namespace std::chrono_literals;
using test::BusyPort;

// Filled from a macro set by the build. The tests use the first two entries by index, so the list
// needs at least two.
const std::vector<uint16_t> kFixedPorts{ORVANE_RELAY_PORT_LIST};

// These tests send preflights only, so no upstream is ever asked.
StreamProxyConfig production_ports() {
    StationEndpoints upstreams;
    upstreams.origin = "http://127.0.0.1:9";
    upstreams.streaming_server = "http://127.0.0.1:9";
    upstreams.loopback_stream_port = 9;
    StreamProxyConfig config = test::relay_config(upstreams);
    config.fixed_ports = kFixedPorts;
    return config;
}

bool answers_preflight(uint16_t port) {
    auto fd = test::connect_loopback(port);
    // A refused connection or a failed send gives false. Otherwise the answer is read until the
    // relay closes the connection, for which it has 20 seconds.
    if (!fd.valid() || !test::send_text(fd.get(), "OPTIONS / HTTP/1.1\r\n\r\n")) {
        return false;
    }
    return test::read_until_close(fd.get(), 20s).bytes.starts_with("HTTP/1.1 204 No Content\r\n");
}

TEST(StreamRelayFixedPorts, TakesTheFirstFreePortInOrder) {
    BusyPort first(kFixedPorts[0]);
    // This BusyPort is a temporary that is gone once the condition has been evaluated, so the port
    // is free again when the relay starts.
    if (!BusyPort(kFixedPorts[1]).ours()) {
        GTEST_SKIP() << "port " << kFixedPorts[1] << " is held by another program";
    }
    StreamProxy relay(production_ports());
    auto port = relay.start();
    ASSERT_TRUE(port) << port.error();
    EXPECT_EQ(port.value(), kFixedPorts[1]);
    EXPECT_EQ(relay.base_url(), "http://127.0.0.1:" + std::to_string(kFixedPorts[1]));
    EXPECT_TRUE(answers_preflight(port.value()));
}

TEST(StreamRelayFixedPorts, ListensOnASystemPortWhenEveryFixedPortIsTaken) {
    std::vector<BusyPort> busy;
    for (const uint16_t port : kFixedPorts) {
        busy.emplace_back(port);
    }
    StreamProxy relay(production_ports());
    auto port = relay.start();
    ASSERT_TRUE(port) << port.error();
    EXPECT_EQ(std::set<uint16_t>(kFixedPorts.begin(), kFixedPorts.end()).count(port.value()), 0u);
    EXPECT_NE(port.value(), 0);
    EXPECT_EQ(relay.base_url(), "http://127.0.0.1:" + std::to_string(port.value()));
    EXPECT_TRUE(answers_preflight(port.value()));
}

TEST(StreamRelayFixedPorts, ReportsEveryBindFailureAndNoBaseWhenNoPortCanBeHad) {
    StreamProxy relay(production_ports());
    // With no descriptor left to open, every bind attempt fails, the system port included.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    // open returns the lowest unused descriptor number, and RLIMIT_NOFILE is one above the highest
    // number allowed. If this gives 7, then 0 to 6 are in use and a limit of 7 leaves none to hand
    // out.
    const int lowest_free = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(lowest_free, 0);
    ::close(lowest_free);
    rlimit none = saved;
    // Only the soft limit is lowered; the hard one stays, so the old value can be put back.
    none.rlim_cur = static_cast<rlim_t>(lowest_free);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &none), 0);
    auto port = relay.start();
    // Restored before anything about the result is checked, because a failed ASSERT returns at
    // once and would leave the process without descriptors.
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);

    ASSERT_FALSE(port);
    const std::string no_descriptor = system_error_text(EMFILE);
    EXPECT_EQ(port.error(),
              "stream proxy bind failed (" + no_descriptor + "; ephemeral: " + no_descriptor + ")");
    EXPECT_EQ(relay.port(), 0);
    EXPECT_EQ(relay.base_url(), "");
}

}  // namespace
}  // namespace orvane::net
