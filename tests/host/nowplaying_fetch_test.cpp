/*
 * Runs the blocking now-playing fetch against scripted loopback servers and checks which answer is
 * used, how many sources were contacted and how the time limits end a call. The fixture's three
 * servers look up their reply in fixture fields on each request, so a test sets the replies, calls
 * the fetch and then inspects the recorded requests. Request logs grow for the life of the
 * fixture, so looping tests compare differences. The limit tests build their own servers and
 * endpoints instead.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <regex>
#include <set>
#include <string>

#include "net/nowplaying_fetch.hpp"
#include "support/loopback_socket.hpp"
#include "support/rule_table.hpp"
#include "support/scripted_http_server.hpp"

namespace orvane::net {
namespace {

using nlohmann::json;
using test::ScriptedHttpServer;
using Reply = ScriptedHttpServer::Reply;

Reply ok_json(std::string body) {
    return ScriptedHttpServer::json(200, std::move(body));
}
// The body carries a title on purpose: a fetch that looked only at the JSON and not at the status
// would accept it.
Reply status(int code) {
    return ScriptedHttpServer::json(code, R"({"songtitle":"error page"})");
}
Reply hang_up() {
    return Reply{};
}

// The three sources, each a scripted loopback server: the origin, the streaming server and
// the streaming server on this machine.
class NowPlayingFetch : public ::testing::Test {
  protected:
    // Declared before the servers whose handlers read them: members are destroyed in reverse
    // order, so the servers are gone before the replies are. A source that a test leaves alone
    // hangs up.
    Reply origin_reply = hang_up();
    Reply stats_reply = hang_up();
    Reply local_reply = hang_up();

    ScriptedHttpServer origin{[this](const auto&) { return origin_reply; }};
    ScriptedHttpServer stats{[this](const auto&) { return stats_reply; }};
    ScriptedHttpServer local{[this](const auto&) { return local_reply; }};

    StationEndpoints endpoints() const {
        StationEndpoints e;
        e.origin = origin.url();
        e.streaming_server = stats.url();
        e.loopback_stream_port = local.port();
        return e;
    }
    size_t sources_asked() const {
        return origin.requests().size() + stats.requests().size() + local.requests().size();
    }
};

struct FetchCase {
    const char* name;
    Reply origin;
    Reply stats;
    Reply local;
    std::optional<std::string> result;  // the expected object, or nothing for the failure
    // How many sources the call may contact. It must stop at the first usable answer, so 1 means
    // the origin was enough and 3 that both others were needed.
    size_t asked;
};

// For example, nested(2) gives {"songtitle":"A - B","x":[[]]}, an object with a usable title
// around the nested arrays.
std::string nested(size_t depth) {
    return R"({"songtitle":"A - B","x":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
}

TEST_F(NowPlayingFetch, PassesOverSourcesWithoutAUsableObject) {
    // A padded answer just over the cap: valid JSON, titled, and still refused.
    const std::string oversized =
        R"({"songtitle":"Big","pad":")" + std::string(kMaxNowPlayingBody, 'p') + "\"}";
    // Each rejected answer differs from a good one in one respect, and a later source supplies a
    // different title to show which was taken. The body that breaks off is itself complete JSON of
    // 17 bytes, but its header promises 40, so only the length gives it away.
    const FetchCase cases[] = {
        {"an answer nested a hundred thousand levels deep is unusable", ok_json(nested(100000)),
         ok_json(R"({"songtitle":"B"})"), hang_up(), R"({"songtitle":"B"})", 2},
        {"modest nesting is kept", ok_json(nested(20)), hang_up(), hang_up(), nested(20), 1},
        {"an answer over the size cap is unusable", ok_json(oversized),
         ok_json(R"({"songtitle":"B"})"), hang_up(), R"({"songtitle":"B"})", 2},
        {"text after the value, an array, then a title", ok_json(R"({"songtitle":"A"} trailing)"),
         ok_json(R"([{"songtitle":"B"}])"), ok_json(R"({"songtitle":"C"})"), R"({"songtitle":"C"})",
         3},
        {"white space after the value is fine", ok_json("{\"songtitle\":\"A\"} \n\t\r "), hang_up(),
         hang_up(), R"({"songtitle":"A"})", 1},
        {"error statuses are skipped even with a JSON body", status(500), status(404),
         ok_json(R"({"songtitle":"C"})"), R"({"songtitle":"C"})", 3},
        {"a page that is not JSON", ScriptedHttpServer::answer(200, "<html>busy</html>"),
         ok_json(R"({"songtitle":"B"})"), hang_up(), R"({"songtitle":"B"})", 2},
        {"a body that breaks off",
         Reply{false, "HTTP/1.1 200 OK\r\nContent-Length: 40\r\n\r\n{\"songtitle\":\"A\"}", {}},
         ok_json(R"({"songtitle":"B"})"), hang_up(), R"({"songtitle":"B"})", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The logs still hold the requests of earlier cases, so only the increase belongs to this
        // one.
        const size_t asked_before = sources_asked();
        origin_reply = c.origin;
        stats_reply = c.stats;
        local_reply = c.local;
        auto result = fetch_nowplaying_blocking(endpoints(), 3);
        if (c.result) {
            ASSERT_TRUE(result) << result.error();
            // Compared as parsed JSON, so white space and member order play no part.
            EXPECT_EQ(result.value(), json::parse(*c.result));
        } else {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error(), "nowplaying unavailable");
        }
        EXPECT_EQ(sources_asked() - asked_before, c.asked);
    }
}

TEST_F(NowPlayingFetch, ChoosesAnAnswerByTheTableTheDocumentShares) {
    const auto table = test::rule_table("answer-choice.json");
    for (const auto& c : table["cases"]) {
        SCOPED_TRACE(c["name"].get<std::string>());
        const json& answers = c["answers"];
        // The table lists answers in source order: index 0 is the origin, 1 the streaming server,
        // 2 the local one. A null entry stands for a source that hangs up.
        auto reply = [&](size_t i) {
            return answers[i].is_null() ? hang_up() : ok_json(answers[i].dump());
        };
        origin_reply = reply(0);
        stats_reply = reply(1);
        local_reply = reply(2);
        // A "host" object replaces the case as a whole for the expectations, so it must carry its
        // own "chosen" and "asked"; neither falls back to the outer case.
        const json& want = c.contains("host") ? c["host"] : c;
        const size_t asked_before = sources_asked();
        auto result = fetch_nowplaying_blocking(endpoints(), 3);
        if (want["chosen"].is_null()) {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error(), "nowplaying unavailable");
        } else {
            ASSERT_TRUE(result) << result.error();
            // A copy, because the fetch may return the chosen answer with another songtitle while
            // its other members stay as sent.
            json expected = answers[want["chosen"].get<size_t>()];
            if (want.contains("songtitle")) {
                expected["songtitle"] = want["songtitle"];
            }
            EXPECT_EQ(result.value(), expected);
        }
        EXPECT_EQ(sources_asked() - asked_before, want["asked"].get<size_t>());
    }
}

// All three replies are left at hanging up, so one call has to go through every source and leaves
// exactly one request at each to inspect.
TEST_F(NowPlayingFetch, AsksTheThreeSourcesInOrderWithPlainRequests) {
    auto result = fetch_nowplaying_blocking(endpoints(), 7);
    ASSERT_FALSE(result);
    const auto o = origin.requests();
    const auto s = stats.requests();
    const auto l = local.requests();
    ASSERT_EQ(o.size(), 1u);
    ASSERT_EQ(s.size(), 1u);
    ASSERT_EQ(l.size(), 1u);
    // Only the shape of the last parameter is checked: a number of at least thirteen digits
    // without a leading zero.
    EXPECT_TRUE(
        std::regex_match(o[0].target, std::regex(R"(/nowplaying\.php\?sid=7&_=[1-9][0-9]{12,})")))
        << o[0].target;
    EXPECT_EQ(s[0].target, "/stats?sid=7&json=1");
    EXPECT_EQ(l[0].target, "/stats?sid=7&json=1");
    for (const auto& request : {o[0], s[0], l[0]}) {
        EXPECT_EQ(request.method, "GET");
        std::set<std::string> names;
        for (const auto& [name, value] : request.headers) {
            names.insert(name);
        }
        // Comparing the whole set means that any additional header, such as a user agent, fails
        // the test.
        EXPECT_EQ(names, (std::set<std::string>{"host", "accept"}));
    }
}

// The origin would answer every request with a usable title, so a refusal can only come from the
// check of the sid. The values sit just outside the range at 0 and 100, at the largest uint32_t,
// and on its two ends, 1 and 99.
TEST_F(NowPlayingFetch, RefusesSidsOutsideOneToNinetyNineWithoutAnyTraffic) {
    origin_reply = ok_json(R"({"songtitle":"Up"})");
    for (const uint32_t sid : {0u, 100u, 4294967295u}) {
        SCOPED_TRACE(sid);
        auto result = fetch_nowplaying_blocking(endpoints(), sid);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), "bad sid");
        EXPECT_FALSE(check_nowplaying_sid(sid));
    }
    EXPECT_EQ(sources_asked(), 0u);

    for (const uint32_t sid : {1u, 99u}) {
        auto result = fetch_nowplaying_blocking(endpoints(), sid);
        ASSERT_TRUE(result) << result.error();
        EXPECT_EQ(result.value()["songtitle"], "Up");
        // The log keeps growing over the loop, so the request of this round is the last one.
        EXPECT_TRUE(origin.requests().back().target.starts_with(
            "/nowplaying.php?sid=" + std::to_string(sid) + "&_="));
    }
}

TEST(NowPlayingFetchLimits, AbandonsASourceThatStallsAndUsesTheNext) {
    // One source never completes its connection, one never answers: both are given up on their
    // limits and the next source answers.
    test::UnansweredPort no_connect;
    ScriptedHttpServer silent([](const auto&) { return ScriptedHttpServer::stall(); });
    ScriptedHttpServer answering([](const auto&) { return ok_json(R"({"songtitle":"Third"})"); });
    StationEndpoints e;
    e.origin = "http://127.0.0.1:" + std::to_string(no_connect.port());
    e.streaming_server = silent.url();
    e.loopback_stream_port = answering.port();
    auto result = fetch_nowplaying_blocking(e, 5);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result.value()["songtitle"], "Third");
    // The silent server did receive the request, so it was given up on while waiting for an answer
    // and not passed over.
    EXPECT_EQ(silent.requests().size(), 1u);
}

TEST(NowPlayingFetchLimits, EndsTheWholeCallAtItsOverallLimit) {
    // Two bytes a second never trip the per-read limit; only the call's own limit ends it.
    Reply drip = ok_json(R"({"songtitle":")" + std::string(200, 'd') + "\"}");
    // The body is 216 bytes long, so at this pace it would take about 108 seconds to arrive, far
    // beyond the limit set below.
    drip.body_byte_gap = std::chrono::milliseconds(500);
    ScriptedHttpServer origin([&](const auto&) { return drip; });
    ScriptedHttpServer stats([&](const auto&) { return drip; });
    StationEndpoints e;
    e.origin = origin.url();
    e.streaming_server = stats.url();
    // The third source is the dripping server again, so no source could finish in time, whichever
    // one the call has reached.
    e.loopback_stream_port = stats.port();
    NowPlayingLimits limits;
    limits.whole_call = std::chrono::milliseconds(1500);
    const auto started = std::chrono::steady_clock::now();
    auto result = fetch_nowplaying_blocking(e, 4, limits);
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "nowplaying unavailable");
    // The bound is 2.5 seconds. A limit that started afresh for each of the three sources could
    // take 4.5 seconds and would fail here.
    EXPECT_LT(took, limits.whole_call + std::chrono::seconds(1));
}

TEST(NowPlayingFetchLimits, KeepsReadingASlowSourceThatNeverPausesForLong) {
    // About four seconds in all, never more than half a second without a byte: only a pause
    // longer than the per-read limit abandons a source.
    Reply slow = ok_json(R"({"songtitle":"x"})");
    // Seventeen bytes at this gap take about 4.25 seconds, which the default limit for the whole
    // call has to allow as well.
    slow.body_byte_gap = std::chrono::milliseconds(250);
    ScriptedHttpServer origin([&](const auto&) { return slow; });
    // Both other sources refuse the connection, so the title can only have come from the slow one.
    test::RefusingPort refusing;
    StationEndpoints e;
    e.origin = origin.url();
    e.streaming_server = "http://127.0.0.1:" + std::to_string(refusing.port());
    e.loopback_stream_port = refusing.port();
    auto result = fetch_nowplaying_blocking(e, 2);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result.value()["songtitle"], "x");
}

}  // namespace
}  // namespace orvane::net
