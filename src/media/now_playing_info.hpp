#pragma once

#include <string>

namespace orvane::media {

// What the desktop's media controls show: the whole now-playing information at once.
struct NowPlayingInfo {
    std::string title;
    std::string artist;
    std::string album;
    std::string art_url;  // file:// address of the cover image, or empty for none
    bool playing = false;

    bool operator==(const NowPlayingInfo&) const = default;
};

}  // namespace orvane::media
