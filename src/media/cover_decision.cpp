/*
 * An empty key beats everything, and a download that gave no file ends in none, even if its key
 * equals the stored one by now.
 */
#include "media/cover_decision.hpp"

namespace orvane::media {

CoverChoice decide_cover(std::string_view key, bool downloaded, bool got_file,
                         std::string_view stored_key) {
    if (key.empty()) {
        return CoverChoice::none;
    }
    if (downloaded && got_file) {
        return CoverChoice::take_download;
    }
    if (!downloaded && key == stored_key) {
        return CoverChoice::keep_stored;
    }
    return CoverChoice::none;
}

}  // namespace orvane::media
