#pragma once

#include <string_view>

namespace orvane::media {

enum class CoverChoice {
    none,           // no artwork; the stored address is forgotten, so it is tried again
    take_download,  // the file just downloaded, for the new address
    keep_stored,    // the file already published for this address
};

// Which cover file a call publishes, decided under the state's lock once any download is over.
// `key` is the call's cover address (empty: none allowed), `stored_key` the address whose file
// is current now (another call may have changed it while this one downloaded).
CoverChoice decide_cover(std::string_view key, bool downloaded, bool got_file,
                         std::string_view stored_key);

}  // namespace orvane::media
