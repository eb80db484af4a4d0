/*
 * Checks StreamProxy from the outside: a client socket sends raw request text, and the bytes that
 * come back, the lines on stderr and the requests the upstreams recorded are compared with what is
 * expected. The upstreams are either ScriptedHttpServer objects whose replies a test spells out,
 * or a DemoStation process held by a fixture. For the mount orvn the relay tries four candidates
 * in order: /live/orvn and /stream.php?mount=orvn on the origin, /orvn on the streaming server,
 * then /orvn on a loopback port. Expected heads come from the helpers at the top and are compared
 * byte for byte, so header order counts.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/dev_log.hpp"
#include "net/stream_proxy.hpp"
#include "support/demo_station.hpp"
#include "support/eventually.hpp"
#include "support/loopback_socket.hpp"
#include "support/relay_harness.hpp"
#include "support/scripted_http_server.hpp"
#include "support/stderr_capture.hpp"

namespace orvane::net {
namespace {

using namespace std::chrono_literals;
using test::DemoStation;
using test::ScriptedHttpServer;
using test::StderrCapture;

// Shared tail of the answers to HEAD and OPTIONS; only the status line put in front differs. It
// ends with the blank line that closes the head, so another header has to go before that, not
// after it.
const std::string kFixedHeaders =
    "Content-Type: audio/mpeg\r\n"
    "Cache-Control: no-cache, no-store\r\n"
    "Access-Control-Allow-Origin: *\r\n"
    "Access-Control-Allow-Methods: GET, HEAD, OPTIONS\r\n"
    "Access-Control-Allow-Headers: *\r\n"
    "Connection: close\r\n"
    "\r\n";

// The content type is the winning upstream's, or audio/mpeg when that one names none. There is no
// Content-Length because a live stream has no known end: the close of the connection marks it.
std::string stream_head(const std::string& content_type) {
    return "HTTP/1.1 200 OK\r\n"
           "Content-Type: " +
           content_type +
           "\r\n"
           "Cache-Control: no-cache, no-store\r\n"
           "Access-Control-Allow-Origin: *\r\n"
           "Connection: close\r\n"
           "Accept-Ranges: none\r\n"
           "\r\n";
}

// Content-Length is counted from the body passed in, so a test can cut the body out of a received
// answer, rebuild the whole answer from it and compare. A body of "down" gives Content-Length: 4.
std::string bad_gateway(const std::string& body) {
    return "HTTP/1.1 502 Bad Gateway\r\n"
           "Content-Type: text/plain; charset=utf-8\r\n"
           "Content-Length: " +
           std::to_string(body.size()) +
           "\r\n"
           "Connection: close\r\n"
           "\r\n" +
           body;
}

// Asks for stream metadata, as a player may. The relay must still send Icy-MetaData: 0 upstream,
// which the fall-back test on the unpaced station checks.
std::string get(const std::string& path) {
    return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nIcy-MetaData: 1\r\n\r\n";
}

std::string loopback(uint16_t port) {
    return "http://127.0.0.1:" + std::to_string(port);
}

// --- answers that need no upstream ----------------------------------------------------------

TEST(StreamRelay, AnswersHeadAndOptionsAtOnceWithEveryUpstreamDown) {
    // An origin that accepts and then stays silent would hold up a relay that consulted it, while
    // the other two upstreams refuse at once. A prompt, exact answer therefore shows that none of
    // them was needed.
    ScriptedHttpServer silent_origin([](const auto&) { return ScriptedHttpServer::stall(); });
    test::RefusingPort down;
    StationEndpoints upstreams;
    upstreams.origin = silent_origin.url();
    upstreams.streaming_server = loopback(down.port());
    upstreams.loopback_stream_port = down.port();
    auto relay = test::start_relay(test::relay_config(upstreams));
    ASSERT_TRUE(relay);

    // The last request has no HTTP version and no line end and still gets its answer, so the relay
    // must not wait for a complete request head before it answers HEAD.
    const std::pair<std::string, std::string> cases[] = {
        {"OPTIONS /live/orvn HTTP/1.1\r\nOrigin: orvane://localhost\r\n\r\n",
         "HTTP/1.1 204 No Content\r\n" + kFixedHeaders},
        {"HEAD /live/orvn HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK\r\n" + kFixedHeaders},
        // The path is not even looked at.
        {"OPTIONS * HTTP/1.1\r\n\r\n", "HTTP/1.1 204 No Content\r\n" + kFixedHeaders},
        {"HEAD /?mount=orvn", "HTTP/1.1 200 OK\r\n" + kFixedHeaders},
    };
    for (const auto& [request, answer] : cases) {
        SCOPED_TRACE(request);
        auto fd = test::send_request(*relay, request);
        const auto got = test::read_until_close(fd.get(), 20s);
        EXPECT_TRUE(got.closed);
        EXPECT_EQ(got.bytes, answer);
    }
    // The origin is the first candidate, so a relay that had begun to look for a stream would have
    // left a request here.
    EXPECT_TRUE(silent_origin.requests().empty());
}

// Two ways for a client to say nothing. One that connects and closes must leave no error line,
// while one that stays connected runs into the receive timeout, is closed without a byte, and is
// logged with the EAGAIN text that a timed-out socket read reports.
TEST(StreamRelay, ClosesSilentlyOnAClientThatLeavesAndLogsOneThatNeverSpeaks) {
    StderrCapture stderr_capture;
    test::RefusingPort down;
    StationEndpoints upstreams;
    upstreams.origin = loopback(down.port());
    upstreams.streaming_server = loopback(down.port());
    upstreams.loopback_stream_port = down.port();
    auto config = test::relay_config(upstreams);
    // Shortened so that the silent client is given up after a second; the shipped limit is 20
    // seconds.
    config.client_receive_timeout = 1s;
    auto relay = test::start_relay(config);
    ASSERT_TRUE(relay);

    { auto leaving = test::connect_loopback(relay->port()); }
    ASSERT_TRUE(test::eventually([&] { return relay->active_connections() == 0; }, 20s));
    EXPECT_EQ(stderr_capture.text().find("stream proxy: "), std::string::npos);

    auto silent = test::connect_loopback(relay->port());
    const auto got = test::read_until_close(silent.get(), 30s);
    EXPECT_TRUE(got.closed);
    EXPECT_EQ(got.bytes, "");
    EXPECT_TRUE(
        stderr_capture.wait_for("[ORVANE] stream proxy: " + system_error_text(EAGAIN) + "\n", 10s));
}

// Follows one relay through its life: before start there is no URL and port 0, while listening
// both name the real port, and after stop the URL is empty again, the accept thread is gone and
// the port refuses connections.
TEST(StreamRelay, ReportsItsBaseOnlyWhileListening) {
    test::RefusingPort down;
    StationEndpoints upstreams;
    upstreams.origin = loopback(down.port());
    StreamProxy relay(test::relay_config(upstreams));
    EXPECT_EQ(relay.base_url(), "");
    EXPECT_EQ(relay.port(), 0);
    // Set up before start(), because the line that announces the address is written while the
    // relay starts.
    StderrCapture stderr_capture;
    auto port = relay.start();
    ASSERT_TRUE(port) << port.error();
    EXPECT_NE(port.value(), 0);
    EXPECT_EQ(relay.port(), port.value());
    EXPECT_EQ(relay.base_url(), loopback(port.value()));
    // The accept thread's name, cut to the 15 characters Linux keeps.
    EXPECT_TRUE(test::has_thread_named("orvane-stream-p"));
    EXPECT_TRUE(stderr_capture.wait_for(
        "[ORVANE] stream proxy on http://127.0.0.1:" + std::to_string(port.value()) + "\n", 1s));
    // A second start while the relay is listening has to fail; the first port stays the one in use
    // until stop().
    EXPECT_FALSE(relay.start());
    relay.stop();
    EXPECT_EQ(relay.base_url(), "");
    EXPECT_FALSE(test::has_thread_named("orvane-stream-p"));
    EXPECT_FALSE(test::connect_loopback(port.value()).valid());
}

// --- fail-over, against upstreams that answer exactly as scripted ------------------------------

struct FailoverCase {
    const char* name;
    // Chosen by target, because the origin serves the first two candidates as well as the places
    // its own redirects point to. The other two servers have one candidate each, so a fixed reply
    // is enough for them.
    std::function<ScriptedHttpServer::Reply(const std::string& target)> origin;
    ScriptedHttpServer::Reply streaming;
    ScriptedHttpServer::Reply local;
    std::string expected_head;  // empty for a 502
    std::string expected_body;  // for a 502, what follows "upstream unavailable: " + local URL
    // Targets in the exact order the origin must receive them, redirect targets included. A
    // candidate tried twice or skipped changes this list even if the client's answer stays the
    // same.
    std::vector<std::string> origin_asked;
    size_t streaming_asked;
    size_t local_asked;
};

// Each case runs one GET for /live/orvn against three scripted servers. It checks both what the
// client receives and how often each server was asked, so a relay that tries candidates after the
// winner fails even when its answer is right.
TEST(StreamRelayFailover, TakesTheFirstCandidateThatAnswersTwoHundredAndItsContentType) {
    using Reply = ScriptedHttpServer::Reply;
    const auto answer = ScriptedHttpServer::answer;
    const FailoverCase cases[] = {
        {"first answers",
         [&](const std::string&) {
             return answer(200, "from-first", {{"Content-Type", "audio/ogg"}});
         },
         answer(200, "third", {}),
         answer(200, "fourth", {}),
         stream_head("audio/ogg"),
         "from-first",
         {"/live/orvn"},
         0,
         0},
        {"second answers after the first fails",
         [&](const std::string& target) {
             return target == "/live/orvn"
                        ? answer(503, "busy", {})
                        : answer(200, "from-second", {{"Content-Type", "audio/aacp"}});
         },
         answer(200, "third", {}),
         answer(200, "fourth", {}),
         stream_head("audio/aacp"),
         "from-second",
         {"/live/orvn", "/stream.php?mount=orvn"},
         0,
         0},
        {"fourth answers without a Content-Type, after a redirect that leads nowhere",
         [&](const std::string& target) {
             // The redirect ends in a 404, so the first candidate counts as failed and the relay
             // moves on. The origin sees /live/orvn, /gone and /stream.php?mount=orvn, the
             // streaming server answers 500, and the fourth candidate wins. It sends no
             // Content-Type, hence audio/mpeg in the expected head.
             if (target == "/live/orvn") {
                 return answer(302, "", {{"Location", "/gone"}});
             }
             return target == "/gone" ? answer(404, "gone", {}) : Reply{};
         },
         answer(500, "broken", {}),
         answer(200, "from-fourth", {}),
         stream_head("audio/mpeg"),
         "from-fourth",
         {"/live/orvn", "/gone", "/stream.php?mount=orvn"},
         1,
         1},
        {"all fail; the last answer's status is named",
         [&](const std::string&) { return answer(404, "no", {}); },
         Reply{},
         answer(503, "down", {}),
         "",
         "/orvn -> HTTP 503",
         {"/live/orvn", "/stream.php?mount=orvn"},
         1,
         1},
        {"a winner whose stream breaks ends the connection; no other candidate is spliced in",
         [&](const std::string&) {
             // The head promises 100000 bytes but only the 6 of "broken" follow. By then the relay
             // has sent its own 200 head, so bytes from another candidate would land in the middle
             // of this stream; the client must get those 6 bytes and a close.
             return Reply{false,
                          "HTTP/1.1 200 OK\r\nContent-Type: audio/ogg\r\n"
                          "Content-Length: 100000\r\nConnection: close\r\n\r\nbroken",
                          {}};
         },
         answer(200, "third", {}),
         answer(200, "fourth", {}),
         stream_head("audio/ogg"),
         "broken",
         {"/live/orvn"},
         0,
         0},
        {"a redirect is judged by the answer it leads to",
         [&](const std::string& target) {
             // The type and body must come from /moved, not from the 301. The relay follows the
             // redirect itself, so the client sees a plain 200 and /stream.php is never asked.
             return target == "/live/orvn"
                        ? answer(301, "", {{"Location", "/moved"}})
                        : answer(200, "moved-here", {{"Content-Type", "audio/flac"}});
         },
         answer(200, "third", {}),
         answer(200, "fourth", {}),
         stream_head("audio/flac"),
         "moved-here",
         {"/live/orvn", "/moved"},
         0,
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StderrCapture stderr_capture;
        // New servers for each case start with empty request lists, which the counts below rely
        // on. They are declared before the relay and so are destroyed after it, which keeps them
        // alive for as long as the relay can call them.
        ScriptedHttpServer origin([&](const auto& r) { return c.origin(r.target); });
        ScriptedHttpServer streaming([&](const auto&) { return c.streaming; });
        ScriptedHttpServer local([&](const auto&) { return c.local; });
        StationEndpoints upstreams{origin.url(), streaming.url(), local.port()};
        auto relay = test::start_relay(test::relay_config(upstreams));
        ASSERT_TRUE(relay);

        auto fd = test::send_request(*relay, get("/live/orvn"));
        const auto got = test::read_until_close(fd.get(), 30s);
        EXPECT_TRUE(got.closed);
        if (c.expected_head.empty()) {
            // One text serves twice: after "upstream unavailable: " in the body and after "stream
            // proxy: " in the log. For the failing case it is the local server's URL followed by
            // "/orvn -> HTTP 503"; the 404s of the origin are not mentioned.
            const std::string failure = local.url() + c.expected_body;
            EXPECT_EQ(got.bytes, bad_gateway("upstream unavailable: " + failure));
            EXPECT_TRUE(stderr_capture.wait_for("[ORVANE] stream proxy: " + failure + "\n", 5s));
        } else {
            EXPECT_EQ(got.bytes, c.expected_head + c.expected_body);
        }
        std::vector<std::string> origin_asked;
        for (const auto& request : origin.requests()) {
            EXPECT_EQ(request.method, "GET");
            origin_asked.push_back(request.target);
        }
        EXPECT_EQ(origin_asked, c.origin_asked);
        EXPECT_EQ(streaming.requests().size(), c.streaming_asked);
        EXPECT_EQ(local.requests().size(), c.local_asked);
    }
}

// --- against the demo station ----------------------------------------------------------------

class StreamRelayWithStation : public ::testing::Test {
  protected:
    // A failed launch is a fatal failure here, so GoogleTest skips the test body and no test runs
    // with a null station.
    void SetUp() override {
        auto launched = DemoStation::launch(station_options());
        ASSERT_TRUE(launched) << launched.error();
        station = std::move(launched).value();
    }
    // Derived fixtures override this to change how the station starts. It works because SetUp runs
    // after the whole object is built; a call from the base constructor would not reach the
    // override.
    virtual DemoStation::Options station_options() const { return {}; }

    // Candidates 1 and 2 on the station's origin, 3 on its streaming server, 4 on `local_port`.
    StationEndpoints upstreams(uint16_t local_port) const {
        return StationEndpoints{station->origin(), station->stream(), local_port};
    }
    // With the default port the fourth candidate is refused, so a mount that the station does not
    // serve ends in a 502.
    StationEndpoints upstreams() const { return upstreams(no_local_server.port()); }

    // "<server> <method> <path>" of every request the station saw.
    std::vector<std::string> requests_seen() const {
        // A returned entry looks like "origin GET /live/orvn". EXPECT is used because GoogleTest's
        // ASSERT macros need a function that returns void; if the log can't be fetched the test is
        // marked failed and the list is empty.
        std::vector<std::string> seen;
        auto log = station->request_log();
        EXPECT_TRUE(log) << log.error();
        if (log) {
            for (const auto& entry : log.value()) {
                seen.push_back(entry["server"].get<std::string>() + " " +
                               entry["method"].get<std::string>() + " " +
                               entry["path"].get<std::string>());
            }
        }
        return seen;
    }
    // A failed ASSERT leaves only this helper, not the calling test, though the test is still
    // marked failed.
    void add_fault(const nlohmann::json& fault) const {
        auto added = station->add_fault(fault);
        ASSERT_TRUE(added) << added.error();
    }

    std::unique_ptr<DemoStation> station;
    test::RefusingPort no_local_server;
};

// For tests that need a lot of data soon: one reads 200000 bytes, another has to fill the buffers
// between relay and client.
class StreamRelayWithUnpacedStation : public StreamRelayWithStation {
  protected:
    DemoStation::Options station_options() const override {
        DemoStation::Options options;
        options.unpaced = true;
        return options;
    }
};

// Three outcomes are told apart. Without a mount the relay closes with no bytes and logs the path,
// a mount the station serves gives a 200 stream, and a well-formed name it does not serve gives a
// 502 after the candidates are tried.
struct PathCase {
    std::string request_line;
    std::optional<std::string> mount;  // nothing: a bad path
    std::string path_logged;           // for a bad path
};

TEST_F(StreamRelayWithStation, RelaysTheMountEachRequestNamesAndDropsBadPaths) {
    StderrCapture stderr_capture;
    auto relay = test::start_relay(test::relay_config(upstreams()));
    ASSERT_TRUE(relay);
    const std::string long_mount(33, 'a');
    // The mount is lower-cased and ends at a slash, a dot or a question mark, so /live/orvn.mp3
    // gives orvn. The /live/ prefix itself is matched with its case: /LIVE/ORVN is read as the
    // mount "live". A bare "HEAD" is not taken for a HEAD request but ends as the bad path "/". In
    // the last case 200 raw bytes are kept, 5 for the slash, the escape byte and "[2J" plus 195 of
    // x, and the cut is counted before escaping.
    const PathCase cases[] = {
        {"GET /live/orvn HTTP/1.1", "orvn", ""},
        {"GET /orvn HTTP/1.1", "orvn", ""},
        {"GET //live/orvn HTTP/1.1", "orvn", ""},
        {"GET /live/orvn?x=1 HTTP/1.1", "orvn", ""},
        {"GET /live/orvn.mp3 HTTP/1.1", "orvn", ""},
        {"GET /live/orvn/extra HTTP/1.1", "orvn", ""},
        {"GET /live/ORVN HTTP/1.1", "orvn", ""},
        {"POST /live/luma HTTP/1.1", "luma", ""},
        {"GET /live/bassline HTTP/1.1", "bassline", ""},
        {"GET /LIVE/ORVN HTTP/1.1", "live", ""},
        {"GET /favicon.ico HTTP/1.1", "favicon", ""},
        {"GET / HTTP/1.1", std::nullopt, "/"},
        {"GET /live/ HTTP/1.1", std::nullopt, "/live/"},
        {"GET /?mount=orvn HTTP/1.1", std::nullopt, "/?mount=orvn"},
        {"GET", std::nullopt, "/"},
        {"HEAD", std::nullopt, "/"},
        {"GET /live/" + long_mount + " HTTP/1.1", std::nullopt, "/live/" + long_mount},
        // Logged with its control bytes escaped and cut, so a flood cannot fill the log or
        // drive the terminal.
        {"GET /\x1b[2J" + std::string(4000, 'x') + " HTTP/1.1", std::nullopt,
         "/\\x1b[2J" + std::string(195, 'x') + "..."},
    };
    const std::set<std::string> known_mounts{"orvn", "luma", "bassline"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request_line);
        // Emptied for each case, so that the lists compared below hold only what this one request
        // caused.
        ASSERT_TRUE(station->clear_log());
        auto fd = test::send_request(
            *relay, c.request_line + "\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n\r\n");
        if (!c.mount) {
            const auto got = test::read_until_close(fd.get(), 30s);
            EXPECT_TRUE(got.closed);
            EXPECT_EQ(got.bytes, "");
            EXPECT_TRUE(stderr_capture.wait_for(
                "[ORVANE] stream proxy: bad path: " + c.path_logged + "\n", 10s));
            // A bad path must be dropped before any upstream is contacted.
            EXPECT_TRUE(requests_seen().empty());
        } else if (known_mounts.contains(*c.mount)) {
            // Only the head is read, since the stream itself does not end. The descriptor closes
            // at the end of the iteration, which drops the connection.
            const auto head = test::read_response_head(fd.get(), 30s);
            ASSERT_TRUE(head);
            EXPECT_EQ(head->text, stream_head("audio/mpeg"));
            EXPECT_EQ(requests_seen(), std::vector<std::string>{"origin GET /live/" + *c.mount});
        } else {
            const auto got = test::read_until_close(fd.get(), 30s);
            EXPECT_TRUE(got.closed);
            EXPECT_TRUE(got.bytes.starts_with("HTTP/1.1 502 Bad Gateway\r\n")) << got.bytes;
            const std::string& m = *c.mount;
            // Three entries although there are four candidates: the fourth goes to the refusing
            // port, which is not part of the station and leaves nothing in its log.
            EXPECT_EQ(requests_seen(),
                      (std::vector<std::string>{"origin GET /live/" + m,
                                                "origin GET /stream.php?mount=" + m,
                                                "stream GET /" + m}));
        }
    }
}

TEST_F(StreamRelayWithUnpacedStation, FallsBackToTheNextCandidateAndAsksWithoutMetadata) {
    add_fault({{"server", "origin"}, {"path", "/live/orvn"}, {"action", "refuse"}});
    auto relay = test::start_relay(test::relay_config(upstreams()));
    ASSERT_TRUE(relay);
    auto fd = test::send_request(*relay, get("/live/orvn"));
    const auto head = test::read_response_head(fd.get(), 30s);
    ASSERT_TRUE(head);
    EXPECT_EQ(head->text, stream_head("audio/mpeg"));
    // Several metadata intervals of the station's stream, with no metadata in them.
    const std::string body = head->body_start + test::read_bytes(fd.get(), 200000, 30s);
    ASSERT_EQ(body.size() >= 200000, true);
    // 0xFF is the first byte of an MPEG audio frame's sync word, so the relayed body starts on a
    // frame. The cast is needed because a signed char would hold -1 and never equal 0xFF.
    EXPECT_EQ(static_cast<unsigned char>(body[0]), 0xFF);
    EXPECT_EQ(body.find("StreamTitle="), std::string::npos);

    auto log = station->request_log();
    ASSERT_TRUE(log) << log.error();
    ASSERT_EQ(log.value().size(), 2u) << log.value().dump();
    EXPECT_EQ(log.value()[0]["path"], "/live/orvn");
    EXPECT_EQ(log.value()[1]["path"], "/stream.php?mount=orvn");
    for (const auto& entry : log.value()) {
        SCOPED_TRACE(entry.dump());
        const auto& headers = entry["headers"];
        EXPECT_EQ(entry["method"], "GET");
        // The client sent 1, so this shows that its header is not passed on. A missing header
        // yields the empty string and fails the comparison instead of throwing.
        EXPECT_EQ(headers.value("icy-metadata", ""), "0");
        EXPECT_EQ(headers.value("connection", ""), "close");
        EXPECT_EQ(headers.value("user-agent", ""), "ORVANE-Desktop/1.0");
        std::set<std::string> names;
        for (const auto& [name, value] : headers.items()) {
            names.insert(name);
        }
        // The whole set is compared, so a header that is added to the upstream request or copied
        // from the client fails here.
        EXPECT_EQ(names, (std::set<std::string>{"host", "accept", "icy-metadata", "connection",
                                                "user-agent"}));
    }
}

// Every station candidate fails with a different status, 500, 404 and 503, so the text that comes
// back shows which failure was kept. Only the fourth candidate, on the local port, may be named.
TEST_F(StreamRelayWithStation, AnswersBadGatewayNamingOnlyTheLastFailure) {
    struct Case {
        const char* name;
        bool local_is_station;  // else nothing listens on the local port
        std::string failure_suffix;
    };
    const Case cases[] = {
        {"last candidate unreachable", false, ": "},
        {"last candidate answers 503", true, " -> HTTP 503"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StderrCapture stderr_capture;
        // Faults stay in the station until removed, and both cases share one station.
        ASSERT_TRUE(station->clear_faults());
        add_fault(
            {{"server", "origin"}, {"path", "/live/"}, {"action", "status"}, {"status", 500}});
        add_fault(
            {{"server", "origin"}, {"path", "/stream.php"}, {"action", "status"}, {"status", 404}});
        add_fault({{"server", "stream"}, {"action", "status"}, {"status", 503}});
        // Pointing the fourth candidate at the station's streaming port lets the 503 fault answer
        // it as well; the other choice is a port that refuses.
        const uint16_t local_port =
            c.local_is_station ? station->stream_port() : no_local_server.port();
        auto relay = test::start_relay(test::relay_config(upstreams(local_port)));
        ASSERT_TRUE(relay);

        auto fd = test::send_request(*relay, get("/live/mesa"));
        const auto got = test::read_until_close(fd.get(), 30s);
        EXPECT_TRUE(got.closed);
        const std::string failure_start = loopback(local_port) + "/mesa" + c.failure_suffix;
        const auto head_end = got.bytes.find("\r\n\r\n");
        ASSERT_NE(head_end, std::string::npos) << got.bytes;
        const std::string body = got.bytes.substr(head_end + 4);
        // Rebuilding the answer from its own body checks the status line, the headers and the
        // length without knowing the system's error text.
        EXPECT_EQ(got.bytes, bad_gateway(body));
        EXPECT_TRUE(body.starts_with("upstream unavailable: " + failure_start)) << body;
        if (!c.local_is_station) {
            // The reason for a refused connection is the system's wording, so the test only asks
            // that some text follows ": ".
            EXPECT_GT(body.size(), ("upstream unavailable: " + failure_start).size());
        } else {
            EXPECT_EQ(body, "upstream unavailable: " + failure_start);
        }
        // 22 is the length of "upstream unavailable: ", so what remains is the failure as the log
        // must carry it.
        EXPECT_TRUE(
            stderr_capture.wait_for("[ORVANE] stream proxy: " + body.substr(22) + "\n", 5s));
    }
}

// Only one stream runs at a time. Both clients read 4096 bytes first, so each stream is known to
// be flowing before the test looks at which one ends.
TEST_F(StreamRelayWithStation, ANewerStreamEndsTheOlderOne) {
    auto relay = test::start_relay(test::relay_config(upstreams()));
    ASSERT_TRUE(relay);
    auto first = test::send_request(*relay, get("/live/orvn"));
    ASSERT_TRUE(test::read_response_head(first.get(), 30s));
    ASSERT_EQ(test::read_bytes(first.get(), 4096, 30s).size(), 4096u);

    auto second = test::send_request(*relay, get("/live/fen"));
    ASSERT_TRUE(test::read_response_head(second.get(), 30s));
    ASSERT_EQ(test::read_bytes(second.get(), 4096, 30s).size(), 4096u);

    // The first stream would run for ever; it must end on its own.
    const auto rest = test::read_until_close(first.get(), 40s, 64 << 20);
    EXPECT_TRUE(rest.closed);
    // The newer one goes on.
    EXPECT_EQ(test::read_bytes(second.get(), 16384, 30s).size(), 16384u);
}

// The counterpart of the test above: an older stream gives way to a newer one that really streams,
// not to any newer request. The 502 case matters most, since it does go through the candidates
// before it fails.
TEST_F(StreamRelayWithStation, RequestsThatStreamNothingLeaveTheLiveStreamRunning) {
    auto relay = test::start_relay(test::relay_config(upstreams()));
    ASSERT_TRUE(relay);
    auto live = test::send_request(*relay, get("/live/orvn"));
    ASSERT_TRUE(test::read_response_head(live.get(), 30s));
    ASSERT_EQ(test::read_bytes(live.get(), 4096, 30s).size(), 4096u);
    // Connection threads carry a name of their own, apart from the accept thread's.
    EXPECT_TRUE(test::has_thread_named("orvane-relay-io"));

    const std::string side_requests[] = {
        "HEAD /live/fen HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
        "OPTIONS /live/fen HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", get("/"),
        get("/live/nosuchmount"),  // every upstream refuses it: a 502
    };
    for (const auto& request : side_requests) {
        SCOPED_TRACE(request);
        auto side = test::send_request(*relay, request);
        // Waiting for the close means the relay has finished its answer to this request before the
        // live stream is read again.
        EXPECT_TRUE(test::read_until_close(side.get(), 30s).closed);
    }
    const auto more = test::read_bytes(live.get(), 16384, 30s);
    EXPECT_EQ(more.size(), 16384u);
}

TEST(StreamRelay, EndsAStreamWhoseUpstreamStallsAfterItsHead) {
    ScriptedHttpServer::Reply halts{
        false, "HTTP/1.1 200 OK\r\nContent-Type: audio/mpeg\r\n\r\nID3", {}};
    // The reply has no Content-Length, so the relay can't tell a finished stream from a stalled
    // one. Only its read limit ends the wait.
    halts.stall_after = true;
    ScriptedHttpServer origin([&](const auto&) { return halts; });
    test::RefusingPort refusing;
    auto config = test::relay_config(
        StationEndpoints{origin.url(), loopback(refusing.port()), refusing.port()});
    config.upstream_limits.read = 1500ms;
    auto relay = test::start_relay(config);
    ASSERT_TRUE(relay);
    auto fd = test::send_request(*relay, get("/live/orvn"));
    ASSERT_TRUE(test::read_response_head(fd.get(), 30s));
    const auto started = std::chrono::steady_clock::now();
    const auto rest = test::read_until_close(fd.get(), 30s);
    EXPECT_TRUE(rest.closed);
    // Timed from the arrival of the head: the 1500 ms read limit plus 3500 ms of slack makes 5
    // seconds, far below the shipped read limit of 30 seconds.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1500ms + 3500ms);
}

TEST(StreamRelay, KeepsItsClientAndUpstreamTimeLimits) {
    // Tests shorten these; the shipped relay must keep its own.
    const StreamProxyConfig shipped;
    EXPECT_EQ(shipped.client_receive_timeout, 20s);
    EXPECT_EQ(shipped.client_send_timeout, 8s);
    EXPECT_EQ(shipped.upstream_limits.connect, 5s);
    EXPECT_EQ(shipped.upstream_limits.read, 30s);
    EXPECT_EQ(shipped.warmup_limits.connect, 4s);
    EXPECT_EQ(shipped.warmup_limits.read, 4s);
}

TEST_F(StreamRelayWithUnpacedStation, CutsAClientThatStopsReading) {
    auto config = test::relay_config(upstreams());
    config.client_send_timeout = 1s;
    auto relay = test::start_relay(config);
    ASSERT_TRUE(relay);
    auto paused = test::send_request(*relay, get("/live/126"));
    ASSERT_TRUE(test::read_response_head(paused.get(), 30s));

    // Not reading: the buffers fill, the relay's write waits, and gives up.
    EXPECT_TRUE(test::eventually([&] { return relay->active_connections() == 0; }, 60s));
    // What was already buffered can still be read; after it must come the close.
    const auto rest = test::read_until_close(paused.get(), 30s, 256 << 20);
    EXPECT_TRUE(rest.closed);
}

TEST_F(StreamRelayWithStation, ServesAStreamBesideTwoHundredIdleConnectionsAndLeaksNothing) {
    auto relay = test::start_relay(test::relay_config(upstreams()));
    ASSERT_TRUE(relay);
    {
        // Settle what the first request sets up once per process.
        auto fd = test::send_request(*relay, get("/live/orvn"));
        ASSERT_TRUE(test::read_response_head(fd.get(), 30s));
    }
    ASSERT_TRUE(test::eventually([&] { return relay->active_connections() == 0; }, 30s));
    // The baseline is taken once the first connection is gone, so one-time costs are included in
    // it and a later difference is a leak.
    const size_t threads_before = test::thread_count();
    const size_t descriptors_before = test::open_descriptor_count();

    {
        std::vector<UniqueFd> idle;
        for (int i = 0; i < 200; ++i) {
            idle.push_back(test::connect_loopback(relay->port()));
            ASSERT_TRUE(idle.back().valid());
        }
        // Waits until the relay counts all 200, so the stream below is requested while they are
        // really held.
        ASSERT_TRUE(test::eventually([&] { return relay->active_connections() == 200; }, 30s));
        auto streaming = test::send_request(*relay, get("/live/luma"));
        const auto head = test::read_response_head(streaming.get(), 30s);
        ASSERT_TRUE(head);
        EXPECT_EQ(head->status_line, "HTTP/1.1 200 OK");
        EXPECT_EQ(test::read_bytes(streaming.get(), 8192, 30s).size(), 8192u);
        // A second stream, a refused path and a preflight, for good measure.
        auto newer = test::send_request(*relay, get("/live/mesa"));
        ASSERT_TRUE(test::read_response_head(newer.get(), 30s));
        auto bad = test::send_request(*relay, get("/"));
        EXPECT_TRUE(test::read_until_close(bad.get(), 30s).closed);
        auto preflight = test::send_request(*relay, "OPTIONS / HTTP/1.1\r\n\r\n");
        EXPECT_TRUE(test::read_until_close(preflight.get(), 30s).closed);
    }
    // The block above has closed the client's descriptors by now. The counter, the threads and the
    // descriptors need not settle at the same moment, so each is polled until it matches.
    EXPECT_TRUE(test::eventually([&] { return relay->active_connections() == 0; }, 60s));
    EXPECT_TRUE(test::eventually([&] { return test::thread_count() == threads_before; }, 30s))
        << test::thread_count() << " threads, " << threads_before << " before";
    EXPECT_TRUE(
        test::eventually([&] { return test::open_descriptor_count() == descriptors_before; }, 30s))
        << test::open_descriptor_count() << " descriptors, " << descriptors_before << " before";
}

// No client connects here: setting warmup_mount is enough to make the relay send one request by
// itself. Its user agent ends in "warmup", which sets it apart from relayed requests.
TEST_F(StreamRelayWithStation, WarmsUpTheOriginOnceWithoutMetadata) {
    auto config = test::relay_config(upstreams());
    config.warmup_mount = "orvn";
    auto relay = test::start_relay(config);
    ASSERT_TRUE(relay);
    nlohmann::json warmup;
    ASSERT_TRUE(test::eventually(
        [&] {
            auto log = station->request_log();
            // An error or an empty log just means another try. The entry is copied out because the
            // log lives only inside this call.
            if (log && !log.value().empty()) {
                warmup = log.value()[0];
                return true;
            }
            return false;
        },
        30s));
    EXPECT_EQ(warmup["server"], "origin");
    EXPECT_EQ(warmup["method"], "GET");
    EXPECT_EQ(warmup["path"], "/live/orvn");
    EXPECT_EQ(warmup["headers"].value("icy-metadata", ""), "0");
    EXPECT_EQ(warmup["headers"].value("user-agent", ""), "ORVANE-Desktop/warmup");
    // Stopped before counting, so the relay can't add a request after the check. Reading the log
    // repeatedly must not add entries either, or the count would exceed one.
    relay->stop();
    EXPECT_EQ(requests_seen().size(), 1u);
}

}  // namespace
}  // namespace orvane::net
