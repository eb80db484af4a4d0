#pragma once

#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "net/http_client.hpp"
#include "net/station_endpoints.hpp"

namespace orvane::net {

inline constexpr uint32_t kMaxNowPlayingSid = 99;

inline const HttpLimits kNowPlayingLimits{std::chrono::milliseconds(1500), std::chrono::seconds(3)};

// "bad sid" unless 1 <= sid <= 99; cheap, so callers can refuse before scheduling any work.
Status check_nowplaying_sid(uint32_t sid);

// The now-playing addresses for `sid`, in the order they are asked.
std::vector<std::string> nowplaying_sources(const StationEndpoints& station, uint32_t sid,
                                            uint64_t unix_millis);

// Blocking: asks the sources in turn and answers the first object with a track title (its
// `songtitle` set to the title with white space collapsed), else the first object that at
// least has `streamstatus` or `currentlisteners`, unchanged. Fails with "bad sid" or
// "nowplaying unavailable". Run it off the main thread. It throws only when no HTTP client can
// be made at all (out of memory); a caller running it from a C callback must catch that.
Result<nlohmann::json> fetch_nowplaying_blocking(const StationEndpoints& station, uint32_t sid,
                                                 HttpLimits limits = kNowPlayingLimits);

}  // namespace orvane::net
