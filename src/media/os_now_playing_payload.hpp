#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>

#include "core/command_args.hpp"
#include "core/result.hpp"

namespace orvane::media {

// What the document sends to publish the track on air to the desktop's media controls.
struct OsNowPlaying {
    bool enabled = false;  // artwork may be published
    bool playing = false;
    std::string title;
    std::string artist;
    std::string album;
    std::string cover_url;
};

// Longest text published for a title, artist or album; longer text is cut at a character
// boundary. The desktop shows one line of it at most.
inline constexpr std::size_t kMaxTrackTextBytes = 1024;
// Longest cover address looked at; a longer one is no cover at all.
inline constexpr std::size_t kMaxCoverUrlBytes = 2048;

// Reads the command's arguments: the record under `payload`, all six members required with
// their types. Texts come back bounded and free of NUL characters (the bus cannot carry them).
Result<OsNowPlaying> read_os_now_playing(const ArgReader& args);
Result<OsNowPlaying> read_os_now_playing(const nlohmann::json& args);

}  // namespace orvane::media
