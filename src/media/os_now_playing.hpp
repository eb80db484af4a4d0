#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "media/cover_download.hpp"
#include "media/now_playing_info.hpp"
#include "media/os_now_playing_payload.hpp"

namespace orvane::media {

struct CoverSettings {
    std::string origin;  // the station origin, scheme://host[:port]
    std::string folder;  // where cover files are written: the per-user temporary folder
    CoverDownloadLimits limits;
};

// The link between the document's now-playing calls and the desktop's media controls: it turns
// each call into the whole now-playing information, downloading the cover when its address is
// new, and keeps the one cover file that is published.
class OsNowPlayingLink {
  public:
    // `publish` hands the information to the media controls and calls `published` once the
    // controls show it (from any thread, also when the controls are gone): only then are the
    // covers it replaced removed, so the desktop never points at a missing file. Called under
    // the link's lock (so calls reach the controls in the order they decided); must not block.
    using Publish = std::function<void(const NowPlayingInfo&, std::function<void()> published)>;

    OsNowPlayingLink(CoverSettings settings, Publish publish);
    // Removes the published cover file: nothing shows it once the controls are gone.
    ~OsNowPlayingLink();
    OsNowPlayingLink(const OsNowPlayingLink&) = delete;
    OsNowPlayingLink& operator=(const OsNowPlayingLink&) = delete;

    // Blocks while a cover downloads (the lock released meanwhile, so overlapping calls never
    // wait for each other's downloads): run it on a worker. Every cover failure is silent and
    // the track is published without artwork; the only failure is a download that broke down
    // ("join: " and why).
    Status set(const OsNowPlaying& payload);

    // The path of the cover file published now, when it was downloaded from the address that
    // `cover_url` names (read by the same rules as set()'s); else nothing. Other features show
    // the track's picture from here, so no path they are handed is ever opened.
    std::optional<std::string> published_cover(std::string_view cover_url);

  private:
    // The new cover file's path, or nothing.
    std::optional<std::string> fetch_cover(const std::string& key);

    const CoverSettings settings_;
    const Publish publish_;
    // In a folder other users share, a name they could guess they could also take first.
    const bool unpredictable_names_;
    std::atomic<std::uint64_t> serial_{0};

    std::mutex mutex_;
    std::string cover_key_;
    std::optional<std::string> cover_file_;
    std::string last_failure_key_;  // one log line per failing address, not one per poll
};

}  // namespace orvane::media
