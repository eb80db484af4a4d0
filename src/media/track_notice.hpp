#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "core/command_args.hpp"
#include "core/result.hpp"

namespace orvane::media {

// What the document asks the desktop to show when a new track plays while the window is away.
struct TrackNotice {
    std::string title;
    std::string artist;
    std::string channel;    // the station's name
    std::string cover_url;  // the cover address the track was published with, or empty
};

// Reads the command's arguments `title`, `artist`, `channel` and `coverUrl`, all strings. The
// texts must be free of control characters and at most kMaxTrackTextBytes long, the title not
// empty; the cover address at most kMaxCoverUrlBytes. Anything else is refused, naming the
// argument: the document cleans and cuts its texts before it sends them.
Result<TrackNotice> read_track_notice(const ArgReader& args);
Result<TrackNotice> read_track_notice(const nlohmann::json& args);

// The notification's body: the artist over the channel, the artist left out when it is empty or
// only repeats the channel (a track line without an artist names the station instead).
std::string track_notice_body(const TrackNotice& notice);

}  // namespace orvane::media
