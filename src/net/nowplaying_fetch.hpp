#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "net/http_client.hpp"
#include "net/station_endpoints.hpp"

namespace orvane::net {

inline constexpr uint32_t kMaxNowPlayingSid = 99;
// Real answers are under 2 KB and two levels deep; anything far beyond is not an answer.
inline constexpr std::size_t kMaxNowPlayingBody = 1 << 20;
inline constexpr std::size_t kMaxNowPlayingDepth = 256;

struct NowPlayingLimits {
    HttpLimits http{std::chrono::milliseconds(1500), std::chrono::seconds(3)};
    // A source that drips bytes never trips the per-read limit; this bounds the whole call so
    // that polling cannot pile up workers.
    std::chrono::milliseconds whole_call{10000};
};

// "bad sid" unless 1 <= sid <= 99; cheap, so callers can refuse before scheduling any work.
Status check_nowplaying_sid(uint32_t sid);

// The now-playing addresses for `sid`, in the order they are asked.
std::vector<std::string> nowplaying_sources(const StationEndpoints& station, uint32_t sid,
                                            uint64_t unix_millis);

// Blocking: asks the sources in turn and answers the first object with a track title (its
// `songtitle` set to the title with white space collapsed), else the first object that at
// least has `streamstatus` or `currentlisteners`, unchanged. Fails with "bad sid" or
// "nowplaying unavailable". A body over kMaxNowPlayingBody bytes or nested kMaxNowPlayingDepth
// levels deep is unusable, like one that does not parse. Run it off the main thread.
Result<nlohmann::json> fetch_nowplaying_blocking(const StationEndpoints& station, uint32_t sid,
                                                 NowPlayingLimits limits = {});

}  // namespace orvane::net
