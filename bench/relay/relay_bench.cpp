// The same unpaced stream read through the relay and straight from the local demo station,
// alternately, in one run. Prints relay/direct ratios of throughput and time to first byte.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "net/stream_proxy.hpp"
#include "support/demo_station.hpp"
#include "support/loopback_socket.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The two figures of one read. read_stream fills them only when the whole read succeeds, so a
// failed leg leaves both at zero.
struct Sample {
    double first_byte_ms = 0;
    double megabytes_per_second = 0;
};

// Fetches the path over a fresh connection and times it. The clock starts before the connect, so
// the time to first byte includes connection set-up and the response head. Any failure, including
// a body that ends early, returns false and leaves the sample untouched.
bool read_stream(uint16_t port, const std::string& path, size_t body_bytes, Sample& sample) {
    const auto start = Clock::now();
    auto fd = orvane::test::connect_loopback(port);
    const std::string request = "GET " + path +
                                " HTTP/1.1\r\nHost: 127.0.0.1\r\nIcy-MetaData: 0\r\n"
                                "Connection: close\r\n\r\n";
    if (!fd.valid() || !orvane::test::send_text(fd.get(), request)) {
        return false;
    }
    auto head = orvane::test::read_response_head(fd.get(), 30s);
    if (!head || head->status_line != "HTTP/1.1 200 OK") {
        return false;
    }
    // Body bytes may arrive together with the head. Only when none did does the code wait for a
    // single byte, so that the first-byte time is taken as soon as the body has begun.
    size_t got = head->body_start.size();
    if (got == 0) {
        got = orvane::test::read_bytes(fd.get(), 1, 30s).size();
    }
    const auto first_byte = Clock::now();
    if (got == 0) {
        return false;
    }
    got += orvane::test::read_bytes(fd.get(), body_bytes - got, 120s).size();
    const auto end = Clock::now();
    if (got < body_bytes) {
        return false;
    }
    sample.first_byte_ms = std::chrono::duration<double, std::milli>(first_byte - start).count();
    const double seconds = std::chrono::duration<double>(end - first_byte).count();
    // The rate covers only the time after the first byte, which is why one byte is taken off. 64
    // MiB received in 0.5 s gives just under 128.
    sample.megabytes_per_second = static_cast<double>(got - 1) / (1 << 20) / seconds;
    return true;
}

// Takes the ratios by value because it sorts them. The vector must not be empty, which main
// ensures by doing at least one run.
void print_ratio(const char* what, std::vector<double> ratios) {
    std::sort(ratios.begin(), ratios.end());
    const size_t n = ratios.size();
    // Nine ratios give the one at index 4; four give the mean of those at indexes 1 and 2.
    const double median = n % 2 == 1 ? ratios[n / 2] : (ratios[n / 2 - 1] + ratios[n / 2]) / 2.0;
    std::printf("%-34s min %.3f  median %.3f  max %.3f\n", what, ratios.front(), median,
                ratios.back());
}

}  // namespace

int main(int argc, char** argv) {
    // atoi gives 0 for text that is not a number, so such an argument becomes 1 run rather than
    // none.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    const size_t megabytes = argc > 2 ? static_cast<size_t>(std::max(1, std::atoi(argv[2]))) : 64;
    const size_t body_bytes = megabytes << 20;

    orvane::test::DemoStation::Options options;
    options.unpaced = true;
    // Declared before the relay, so it is destroyed after it and the relay never outlives its
    // source.
    auto station = orvane::test::DemoStation::launch(options);
    if (!station) {
        std::fprintf(stderr, "bench_relay: %s\n", station.error().c_str());
        return 1;
    }
    orvane::net::StreamProxyConfig config;
    config.station.origin = station.value()->origin();
    config.station.streaming_server = station.value()->stream();
    config.station.loopback_stream_port = station.value()->stream_port();
    config.fixed_ports = {};
    config.warmup_mount = "";
    orvane::net::StreamProxy relay(config);
    auto port = relay.start();
    if (!port) {
        std::fprintf(stderr, "bench_relay: %s\n", port.error().c_str());
        return 1;
    }

    std::vector<double> throughput, first_byte;
    for (int run = 0; run < runs; ++run) {
        Sample direct, relayed;
        // Alternate which goes first so that neither always meets a warmer station.
        const bool relay_first = run % 2 == 1;
        bool ok = true;
        for (int leg = 0; leg < 2 && ok; ++leg) {
            // In run 0 relay_first is false, so leg 0 reads directly and leg 1 through the relay;
            // in run 1 the order is reversed.
            if ((leg == 0) == relay_first) {
                ok = read_stream(port.value(), "/live/orvn", body_bytes, relayed);
            } else {
                ok = read_stream(station.value()->origin_port(), "/live/orvn", body_bytes, direct);
            }
        }
        if (!ok) {
            std::fprintf(stderr, "bench_relay: run %d failed to read the stream\n", run + 1);
            return 1;
        }
        // Each ratio pairs two reads of the same run, so slow drift in the machine's load largely
        // cancels out. Above 1 means the relay was faster here, but slower in the first-byte ratio
        // below.
        throughput.push_back(relayed.megabytes_per_second / direct.megabytes_per_second);
        first_byte.push_back(relayed.first_byte_ms / direct.first_byte_ms);
        std::printf(
            "run %d: direct %.0f MiB/s, %.2f ms to first byte; relayed %.0f MiB/s, %.2f ms\n",
            run + 1, direct.megabytes_per_second, direct.first_byte_ms,
            relayed.megabytes_per_second, relayed.first_byte_ms);
    }
    std::printf("\nrelay / direct over %d runs of %zu MiB each:\n", runs, megabytes);
    print_ratio("throughput ratio", throughput);
    print_ratio("time-to-first-byte ratio", first_byte);
    return 0;
}
