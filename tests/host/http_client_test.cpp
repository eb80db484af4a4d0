/*
 * Drives HttpClient over loopback connections against a scripted server. Each test gives the
 * server a handler that turns a request into a reply, points a new client at its address, and then
 * uses either fetch(), which gathers the whole body, or send(), which passes the head and then the
 * body chunks to callbacks. The two differ on a broken body: fetch() fails, while send() succeeds
 * and reports the break in its outcome. Tests that measure waiting choose their own limits, and
 * the others share kLimits.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "net/http_client.hpp"
#include "support/loopback_socket.hpp"
#include "support/scripted_http_server.hpp"

namespace orvane::net {
namespace {

using test::ScriptedHttpServer;

const HttpLimits kLimits{std::chrono::milliseconds(2000), std::chrono::seconds(5)};

// Aborts the test program when creation fails, because there is no client to return; the failure
// is recorded first so that the reason is printed.
HttpClient make_client(HttpLimits limits = kLimits) {
    auto made = HttpClient::create(limits);
    if (!made) {
        ADD_FAILURE() << made.error();
        std::abort();
    }
    return std::move(made).value();
}

HttpRequest get(std::string url) {
    HttpRequest request;
    request.url = std::move(url);
    return request;
}

TEST(HttpClient, HandsOverAnswersOfEveryStatusWithTheirBody) {
    for (const int status : {200, 204, 302, 404, 500, 503}) {
        SCOPED_TRACE(status);
        // A 302 without Location is an answer of its own, not a redirect.
        ScriptedHttpServer server([&](const auto&) {
            // HTTP allows no body in a 204 answer, so the script and the expectation both use an
            // empty one for it.
            return ScriptedHttpServer::answer(
                status, status == 204 ? "" : "body-" + std::to_string(status));
        });
        auto client = make_client();
        auto response = client.fetch(get(server.url() + "/x"));
        ASSERT_TRUE(response) << response.error();
        EXPECT_EQ(response.value().head.status, status);
        EXPECT_EQ(response.value().body, status == 204 ? "" : "body-" + std::to_string(status));
    }
}

TEST(HttpClient, FollowsFiveRedirectsButNotSix) {
    for (const int redirects : {1, 5, 6}) {
        SCOPED_TRACE(redirects);
        ScriptedHttpServer server([&](const ScriptedHttpServer::Request& request) {
            // The target is the hop number: /0 redirects to /1 and so on until the number reaches
            // `redirects`. With 5, the requests run from /0 to /5 and the last one lands. With 6,
            // /5 answers with one more redirect, which is the sixth and must make the fetch fail.
            const int hop = std::stoi(request.target.substr(1));
            if (hop < redirects) {
                return ScriptedHttpServer::answer(302, "",
                                                  {{"Location", "/" + std::to_string(hop + 1)}});
            }
            return ScriptedHttpServer::answer(200, "landed", {{"Content-Type", "audio/ogg"}});
        });
        auto client = make_client();
        auto response = client.fetch(get(server.url() + "/0"));
        if (redirects <= 5) {
            ASSERT_TRUE(response) << response.error();
            EXPECT_EQ(response.value().head.status, 200);
            // The redirects carry no such type, so this shows that the reported head is that of
            // the final answer.
            EXPECT_EQ(response.value().head.content_type, "audio/ogg");
            EXPECT_EQ(response.value().body, "landed");
        } else {
            EXPECT_FALSE(response);
        }
    }
}

TEST(HttpClient, ReportsContentTypeOnlyWhenItIsPlainText) {
    struct Case {
        std::string header_lines;
        std::optional<std::string> content_type;
    };
    // The second row shows three rules at once: the header name matches in any letter case, spaces
    // around the value are cut off, and the parameter after the semicolon is kept. In the last two
    // rows a control byte inside the value makes it count as missing, but the fetch itself still
    // succeeds.
    const Case cases[] = {
        {"Content-Type: audio/aacp\r\n", "audio/aacp"},
        {"content-type:   audio/mpeg; charset=x  \r\n", "audio/mpeg; charset=x"},
        {"", std::nullopt},
        // A value that could break a header line of ours is as good as none.
        {"Content-Type: audio/mpeg\rX-Injected: 1\r\n", std::nullopt},
        {"Content-Type: audio/\x01mpeg\r\n", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header_lines);
        ScriptedHttpServer server([&](const auto&) {
            // The head is spelled out byte by byte so that odd spacing and control characters
            // reach the client exactly as the case gives them.
            return ScriptedHttpServer::Reply{
                false, "HTTP/1.1 200 OK\r\n" + c.header_lines + "Content-Length: 2\r\n\r\nok", {}};
        });
        auto client = make_client();
        auto response = client.fetch(get(server.url() + "/"));
        ASSERT_TRUE(response) << response.error();
        EXPECT_EQ(response.value().head.content_type, c.content_type);
    }
}

TEST(HttpClient, FailsWithADescriptionWhenNoAnswerArrives) {
    test::RefusingPort refusing;
    // An empty reply plays a server that takes the request and closes without a word, while the
    // refusing port covers a connection that is never made.
    ScriptedHttpServer hangs_up([](const auto&) { return ScriptedHttpServer::Reply{}; });
    for (const std::string& url :
         {"http://127.0.0.1:" + std::to_string(refusing.port()) + "/", hangs_up.url() + "/"}) {
        SCOPED_TRACE(url);
        auto client = make_client();
        auto response = client.fetch(get(url));
        ASSERT_FALSE(response);
        EXPECT_FALSE(response.error().empty());
    }
}

// The head promises 10 bytes and only 3 follow. With send() the head has already been handed over,
// so the call succeeds, the 3 bytes are delivered and the loss shows in body_error. With fetch()
// the caller expects a whole body, so the same reply is a failure.
TEST(HttpClient, ReportsABodyThatBreaksOffAfterTheHead) {
    ScriptedHttpServer server([](const auto&) {
        return ScriptedHttpServer::Reply{
            false, "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", {}};
    });
    auto client = make_client();
    std::string body;
    auto outcome = client.send(
        get(server.url() + "/"), [](const HttpHead&) { return true; },
        [&](std::string_view chunk) {
            body.append(chunk);
            return true;
        });
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(body, "abc");
    EXPECT_FALSE(outcome.value().body_error.empty());
    EXPECT_FALSE(client.fetch(get(server.url() + "/")));
}

TEST(HttpClient, StopsBeforeTheBodyWhenTheHeadHandlerSaysSo) {
    ScriptedHttpServer server([](const auto&) { return ScriptedHttpServer::answer(200, "body"); });
    auto client = make_client();
    bool body_seen = false;
    // The head handler returns false for the 200 it receives, which ends the request. Stopping at
    // the caller's wish is not an error: the outcome is a success with `stopped` set and the head
    // filled in.
    auto outcome = client.send(
        get(server.url() + "/"), [](const HttpHead& head) { return head.status != 200; },
        [&](std::string_view) {
            body_seen = true;
            return true;
        });
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_TRUE(outcome.value().stopped);
    EXPECT_EQ(outcome.value().head.status, 200);
    EXPECT_FALSE(body_seen);
}

TEST(HttpClient, SendsTheGivenHeadersAndIgnoresTheEnvironmentsProxy) {
    // Every proxy variable points at a port that refuses connections, so a client that obeyed one
    // of them could not get the answer.
    test::RefusingPort proxy;
    const std::string proxy_url = "http://127.0.0.1:" + std::to_string(proxy.port());
    const char* names[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "ALL_PROXY", "all_proxy"};
    for (const char* name : names) {
        ::setenv(name, proxy_url.c_str(), 1);
    }
    ScriptedHttpServer server(
        [](const auto&) { return ScriptedHttpServer::answer(200, "direct"); });
    // The client is created and used while the variables are set, so reading them at either moment
    // would be noticed.
    auto client = make_client();
    HttpRequest request = get(server.url() + "/path?q=1");
    request.headers = {{"Icy-MetaData", "0"}, {"User-Agent", "ORVANE-Desktop/1.0"}};
    auto response = client.fetch(request);
    // Cleared before the first assertion, because a failed ASSERT returns at once and would leave
    // the variables set for later tests.
    for (const char* name : names) {
        ::unsetenv(name);
    }
    ASSERT_TRUE(response) << response.error();
    EXPECT_EQ(response.value().body, "direct");
    const auto requests = server.requests();
    // Exactly one request arrived, so the checks below look at the one the client was asked to
    // send.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, "/path?q=1");
    // The server keeps header names in lower case, whatever case they were sent in.
    EXPECT_EQ(requests[0].headers.at("icy-metadata"), "0");
    EXPECT_EQ(requests[0].headers.at("user-agent"), "ORVANE-Desktop/1.0");
}

// The per-read limit is the wait for the next byte: a sender that is slow but never pauses for
// long keeps its request, one that stops after data has flowed loses it on time.
TEST(HttpClientReadLimit, CountsFromTheLastByteNotAnAverageSpeed) {
    using Clock = std::chrono::steady_clock;
    struct Case {
        const char* name;
        ScriptedHttpServer::Reply reply;
        bool completes;
    };
    ScriptedHttpServer::Reply drip = ScriptedHttpServer::answer(200, "abc");
    // Two gaps between three bytes make at least 3000 ms, longer than the 2000 ms read limit used
    // below, yet each single wait stays under it. A limit on the whole body, or one on average
    // speed, would end this reply too early.
    drip.body_byte_gap = std::chrono::milliseconds(1500);  // under one byte a second
    ScriptedHttpServer::Reply halts{false, "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", {}};
    // The connection stays open after 3 of the 10 promised bytes, so the client sees silence
    // rather than a close and only the read limit can end the request.
    halts.stall_after = true;
    const Case cases[] = {{"slow drip, each byte in time", drip, true},
                          {"stall after part of the body", halts, false}};
    const HttpLimits limits{std::chrono::milliseconds(2000), std::chrono::milliseconds(2000)};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedHttpServer server([&](const auto&) { return c.reply; });
        auto client = make_client(limits);
        // The clock starts before the request, so the measured time also covers connecting and
        // cannot be shorter than the wait after the last byte.
        const auto started = Clock::now();
        auto response = client.fetch(get(server.url() + "/"));
        const auto took = Clock::now() - started;
        EXPECT_EQ(static_cast<bool>(response), c.completes);
        if (c.completes) {
            ASSERT_TRUE(response) << response.error();
            EXPECT_EQ(response.value().body, "abc");
        } else {
            // Given up once the limit has passed since the last byte, not seconds later.
            EXPECT_GE(took, limits.read);
            // With a limit of 2000 ms, the failure has to come between 2000 and 3200 ms after the
            // start.
            EXPECT_LT(took, limits.read + std::chrono::milliseconds(1200));
        }
    }
}

// Header bytes are bytes too: a head that arrives a byte at a time, each in time, is not
// silence, although no whole header line arrives within the limit.
TEST(HttpClientReadLimit, EveryByteOfTheHeadMovesTheClock) {
    ScriptedHttpServer::Reply slow_head = ScriptedHttpServer::answer(200, "abc");
    slow_head.drip_head = true;
    slow_head.body_byte_gap = std::chrono::milliseconds(150);
    // Guards the premise of the test: at 150 ms a byte, 7 characters already take 1050 ms, longer
    // than the 1000 ms read limit. If the status line arrived faster than that, a client that
    // counted whole lines would pass as well.
    ASSERT_GT(slow_head.bytes.find("\r\n") * 150, 1000u)
        << "the status line alone outlasts the limit";
    ScriptedHttpServer server([&](const auto&) { return slow_head; });
    auto client = make_client({std::chrono::milliseconds(2000), std::chrono::milliseconds(1000)});
    auto response = client.fetch(get(server.url() + "/"));
    ASSERT_TRUE(response) << response.error();
    EXPECT_EQ(response.value().head.status, 200);
    EXPECT_EQ(response.value().body, "abc");
}

// A request held to HTTPS may still use plain HTTP on this computer, but never elsewhere, not
// even through a redirect; the refusal comes before any connection is tried.
TEST(HttpClient, PlainHttpBeyondLoopbackIsRefusedWhenTheRequestAsks) {
    ScriptedHttpServer server([](const ScriptedHttpServer::Request& r) {
        // The redirect leads into an address range reserved for documentation, where no real host
        // should answer.
        if (r.target == "/away")
            return ScriptedHttpServer::answer(302, "", {{"Location", "http://192.0.2.1:81/x"}});
        return ScriptedHttpServer::answer(200, "here");
    });
    struct Case {
        std::string url;
        const char* outcome;  // the body, or a piece of the failure
    };
    // In the third case the first request is allowed, since it goes to loopback, and the refusal
    // comes when the redirect's target is checked. The second case shows that the name localhost
    // counts as this computer just as the numeric address does.
    const Case cases[] = {
        {server.url() + "/", "here"},
        {"http://localhost:" + std::to_string(server.port()) + "/", "here"},
        {server.url() + "/away", "plain HTTP to 192.0.2.1 refused"},
        {"http://192.0.2.1:81/", "plain HTTP to 192.0.2.1 refused"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        auto client = make_client();
        HttpRequest request = get(c.url);
        request.plain_http_to_loopback_only = true;
        auto response = client.fetch(request);
        if (response) {
            EXPECT_EQ(response.value().body, c.outcome);
        } else {
            EXPECT_NE(response.error().find(c.outcome), std::string::npos) << response.error();
        }
    }
}

TEST(HttpClient, FetchRefusesABodyBeyondItsCapAndARequestPastItsDeadline) {
    // Declared before the server because the handler refers to it for as long as the server runs.
    const std::string big(64 * 1024, 'x');
    ScriptedHttpServer server([&](const ScriptedHttpServer::Request& request) {
        if (request.target == "/drip") {
            ScriptedHttpServer::Reply drip = ScriptedHttpServer::answer(200, std::string(100, 'y'));
            // All 100 bytes would take about 20 seconds, but each gap is far below the 5 second
            // read limit, so the 800 ms deadline is what has to end this request.
            drip.body_byte_gap = std::chrono::milliseconds(200);
            return drip;
        }
        return ScriptedHttpServer::answer(200, big);
    });
    auto client = make_client();
    // The cap is inclusive: a body of 65536 bytes passes a cap of 65536 and is refused at 65535.
    auto exact = client.fetch(get(server.url() + "/big"), big.size());
    ASSERT_TRUE(exact) << exact.error();
    EXPECT_EQ(exact.value().body.size(), big.size());

    auto over = client.fetch(get(server.url() + "/big"), big.size() - 1);
    ASSERT_FALSE(over);
    EXPECT_NE(over.error().find("larger than"), std::string::npos) << over.error();

    HttpRequest timed = get(server.url() + "/drip");
    timed.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(800);
    auto late = client.fetch(timed);
    ASSERT_FALSE(late);
    EXPECT_LT(std::chrono::steady_clock::now(), *timed.deadline + std::chrono::seconds(1));
}

}  // namespace

// A long stream that trickles in after its opening burst is taken in few large pieces; nothing is
// lost or held back when the server closes with less than a piece waiting, and a sender slower
// than one piece per read limit is not taken for a stalled one.
TEST(HttpClientBatching, TakesATrickleInLargePiecesAndKeepsEveryByte) {
    using std::chrono::milliseconds;
    struct Case {
        const char* name;
        size_t trickle;  // bytes after the burst, in 100-byte pieces
        milliseconds gap;
        milliseconds read_limit;
        int most_pieces;  // one piece per arrival would be trickle / 100
    };
    // In the first case 10000 bytes make two batches of 4096 and a tail of 1808, so 6 pieces leave
    // some room where 100 arrivals would not fit. In the second case 1000 bytes never fill a batch
    // and take about 3 seconds against a 1 second limit. That case is about surviving, so its 10
    // pieces allow one for each arrival.
    const Case cases[] = {
        {"steady trickle: two full batches and a short tail", 10000, milliseconds(5),
         milliseconds(5000), 6},
        {"slower than a batch per read limit", 1000, milliseconds(300), milliseconds(1000), 10},
    };
    const size_t burst = 64 * 1024;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string body;
        for (size_t i = 0; i < burst + c.trickle; ++i) {
            // A repeating alphabet makes a lost, doubled or swapped piece visible: 100 and 4096
            // are not multiples of 26, so the letters after the fault no longer line up.
            body.push_back(static_cast<char>('a' + i % 26));
        }
        auto reply = ScriptedHttpServer::answer(200, body);
        reply.body_byte_gap = c.gap;
        reply.body_burst = burst;
        reply.body_piece = 100;
        ScriptedHttpServer server([&](const auto&) { return reply; });

        auto client = make_client(HttpLimits{milliseconds(2000), c.read_limit});
        HttpRequest request = get(server.url() + "/live");
        // The first 65536 bytes are passed on without waiting for a full batch; after them, chunks
        // are gathered up to 4096 bytes.
        request.batching = {burst, 4096};
        std::string received;
        int pieces_after_burst = 0;
        auto outcome = client.send(
            request, [](const HttpHead&) { return true; },
            [&](std::string_view chunk) {
                // Tested before the append, so a chunk that begins inside the burst and runs past
                // its end is not counted.
                if (received.size() >= burst) {
                    ++pieces_after_burst;
                }
                received.append(chunk);
                return true;
            });
        ASSERT_TRUE(outcome) << outcome.error();
        EXPECT_EQ(outcome.value().body_error, "");
        EXPECT_EQ(received, body);
        EXPECT_LE(pieces_after_burst, c.most_pieces);
    }
}

}  // namespace orvane::net
