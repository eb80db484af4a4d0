/*
 * Publishes the current track and looks after the cover file that goes with it. set() derives the
 * key, decides under the lock whether to download, fetches with the lock released, then locks
 * again to settle which file is current and to publish. cover_key_, cover_file_ and
 * last_failure_key_ are shared between overlapping calls and guarded by mutex_. Replaced files are
 * handed to the publish callback for removal.
 */
#include "media/os_now_playing.hpp"

#include <sys/random.h>

#include <exception>
#include <utility>
#include <vector>

#include "core/dev_log.hpp"
#include "core/user_temp_dir.hpp"
#include "media/cover_decision.hpp"
#include "media/cover_file.hpp"
#include "media/cover_key.hpp"

namespace orvane::media {

namespace {

// A random serial, so that the next name cannot be told from the last one.
std::uint64_t random_serial(std::atomic<std::uint64_t>& counter) {
    std::uint64_t value = 0;
    // A failed or short read, or a zero, falls back to the counter, so a serial is never zero from
    // here.
    if (::getrandom(&value, sizeof value, 0) == static_cast<ssize_t>(sizeof value) && value != 0)
        return value;
    return counter.fetch_add(1) + 1;
}

}  // namespace

// The folder is read from settings_, not from the parameter, which has been moved from by then;
// settings_ must therefore stay declared before unpredictable_names_.
OsNowPlayingLink::OsNowPlayingLink(CoverSettings settings, Publish publish)
    : settings_(std::move(settings)),
      publish_(std::move(publish)),
      unpredictable_names_(shared_with_other_users(settings_.folder)) {}

OsNowPlayingLink::~OsNowPlayingLink() {
    if (cover_file_) {
        remove_cover_file(*cover_file_);
    }
}

std::optional<std::string> OsNowPlayingLink::fetch_cover(const std::string& key) {
    auto image = download_cover(key, settings_.limits);
    Result<std::string> file = make_error("");
    if (image) {
        const auto serial =
            unpredictable_names_ ? random_serial(serial_) : serial_.fetch_add(1) + 1;
        file = write_cover_file(settings_.folder,
                                cover_file_name(key, image.value().extension, serial),
                                image.value().bytes);
    }
    if (image && file) {
        return std::move(file).value();
    }
    const std::string why = image ? file.error() : image.error();
    // Taken only after network and disk work are over. The caller must not hold the mutex, which
    // is not recursive.
    std::lock_guard lock(mutex_);
    if (last_failure_key_ != key) {
        last_failure_key_ = key;
        dev_log("no cover from " + log_excerpt(key) + ": " + log_excerpt(why));
    }
    return std::nullopt;
}

Status OsNowPlayingLink::set(const OsNowPlaying& payload) {
    const std::string key = cover_key(payload.enabled, payload.cover_url, settings_.origin);
    bool download = false;
    {
        std::lock_guard lock(mutex_);
        download = !key.empty() && key != cover_key_;
    }
    std::optional<std::string> fresh;
    if (download) {
        try {
            fresh = fetch_cover(key);
        } catch (const std::exception& e) {
            // Leaves before the second lock: nothing is published and the previous track and cover
            // stay as they were.
            return make_error(std::string("join: ") + e.what());
        } catch (...) {
            return make_error("join: the cover download failed");
        }
    }

    // cover_key_ may have changed since the first look. If this call skipped its download because
    // its key was stored, and another call has since replaced that key, the decision is none and
    // the track goes out without artwork.
    std::lock_guard lock(mutex_);
    std::optional<std::string> file;
    switch (decide_cover(key, download, fresh.has_value(), cover_key_)) {
        case CoverChoice::none:
            cover_key_.clear();
            break;
        case CoverChoice::take_download:
            cover_key_ = key;
            file = fresh;
            break;
        case CoverChoice::keep_stored:
            file = cover_file_;
            break;
    }
    // Forgetting the failure lets the same address be logged again if it fails later.
    if (key.empty() || file) {
        last_failure_key_.clear();
    }
    std::vector<std::string> stale;
    // An empty `file` differs from any path, so dropping the artwork also retires the old cover.
    if (cover_file_ && cover_file_ != file) {
        stale.push_back(*cover_file_);
    }
    if (fresh && fresh != file) {
        stale.push_back(*fresh);
    }
    cover_file_ = std::move(file);
    publish_(NowPlayingInfo{payload.title, payload.artist, payload.album,
                            cover_file_ ? file_url(*cover_file_) : std::string(), payload.playing},
             [stale = std::move(stale)] {
                 // Works on its own copies of the paths and touches no member, so it needs no lock
                 // and may outlive the link.
                 for (const std::string& path : stale) {
                     remove_cover_file(path);
                 }
             });
    return ok_status();
}

std::optional<std::string> OsNowPlayingLink::published_cover(std::string_view cover_url) {
    const std::string key = cover_key(true, cover_url, settings_.origin);
    std::lock_guard lock(mutex_);
    if (key.empty() || key != cover_key_)
        return std::nullopt;
    return cover_file_;
}

}  // namespace orvane::media
