/*
 * Asks several addresses in turn for a station's now-playing JSON and settles on the best answer.
 * Each usable body goes through parse_object and then nowplaying_title. The first object with a
 * title ends the search, while the first untitled one that has stream fields is kept as a
 * fallback. All requests share one client and one deadline, so time lost on a slow source is taken
 * from the ones after it.
 */
#include "net/nowplaying_fetch.hpp"

#include <optional>

#include "net/nowplaying_title.hpp"

namespace orvane::net {

namespace {

uint64_t now_unix_millis() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch);
    // A clock set before 1970 gives a negative count, which the unsigned cast would turn into a
    // huge number.
    return millis.count() < 0 ? 0 : static_cast<uint64_t>(millis.count());
}

std::optional<nlohmann::json> parse_object(const std::string& body) {
    // Whole body, one value; only JSON white space may follow it. Real answers are two levels
    // deep; a deeper one is refused while it is read, since turning it back into text (the
    // reply) recurses once per level.
    bool too_deep = false;
    const nlohmann::json::parser_callback_t guard =
        [&too_deep](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
            if ((event == nlohmann::json::parse_event_t::object_start ||
                 event == nlohmann::json::parse_event_t::array_start) &&
                depth >= static_cast<int>(kMaxNowPlayingDepth)) {
                // Returning false only drops this container and parsing goes on, so the rest could
                // still come out as a valid object. The flag is what refuses the whole body.
                too_deep = true;
                return false;
            }
            return true;
        };
    nlohmann::json value = nlohmann::json::parse(body, guard, /*allow_exceptions=*/false);
    // With exceptions off, a syntax error comes back as a discarded value. Arrays and bare scalars
    // do parse, so they need the object check.
    if (too_deep || value.is_discarded() || !value.is_object()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

Status check_nowplaying_sid(uint32_t sid) {
    if (sid == 0 || sid > kMaxNowPlayingSid) {
        return make_error("bad sid");
    }
    return ok_status();
}

std::vector<std::string> nowplaying_sources(const StationEndpoints& station, uint32_t sid,
                                            uint64_t unix_millis) {
    const std::string id = std::to_string(sid);
    return {
        station.origin + "/nowplaying.php?sid=" + id + "&_=" + std::to_string(unix_millis),
        station.streaming_server + "/stats?sid=" + id + "&json=1",
        "http://127.0.0.1:" + std::to_string(station.loopback_stream_port) + "/stats?sid=" + id +
            "&json=1",
    };
}

Result<nlohmann::json> fetch_nowplaying_blocking(const StationEndpoints& station, uint32_t sid,
                                                 NowPlayingLimits limits) {
    if (auto valid = check_nowplaying_sid(sid); !valid) {
        return make_error(valid.error());
    }
    auto made = HttpClient::create(limits.http);
    if (!made) {
        return make_error("nowplaying unavailable");
    }
    HttpClient& client = made.value();
    const auto deadline = std::chrono::steady_clock::now() + limits.whole_call;
    std::optional<nlohmann::json> fallback;
    for (const std::string& url : nowplaying_sources(station, sid, now_unix_millis())) {
        HttpRequest request;
        request.url = url;
        request.deadline = deadline;
        auto response = client.fetch(request, kMaxNowPlayingBody);
        // fetch() succeeds whatever the status, so error pages have to be refused here.
        if (!response || response.value().head.status >= 400) {
            continue;
        }
        auto answer = parse_object(response.value().body);
        if (!answer) {
            continue;
        }
        const std::string title = nowplaying_title(*answer);
        if (!title.empty()) {
            (*answer)["songtitle"] = title;
            return std::move(*answer);
        }
        // Only the first untitled object is kept, and a later source with a title still beats it.
        if (!fallback &&
            (answer->contains("streamstatus") || answer->contains("currentlisteners"))) {
            fallback = std::move(*answer);
        }
    }
    if (fallback) {
        return std::move(*fallback);
    }
    return make_error("nowplaying unavailable");
}

}  // namespace orvane::net
