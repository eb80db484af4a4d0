/*
 * Reads the now-playing arguments into an OsNowPlaying, stopping at the first member that is
 * missing or of the wrong type. Oversized values are not errors here: texts are cut and a long
 * cover address is dropped, so the track can still be published.
 */
#include "media/os_now_playing_payload.hpp"

#include <string_view>

namespace orvane::media {

namespace {

constexpr std::string_view kCommand = "set_os_now_playing";

// The JSON reader hands over valid UTF-8, so cutting before a continuation byte keeps it valid.
std::string bounded_text(std::string text, std::size_t max_bytes) {
    std::erase(text, '\0');
    if (text.size() > max_bytes) {
        std::size_t cut = max_bytes;
        // text[cut] is the first byte to go. If a two-byte character sits at 1023 and 1024, byte
        // 1024 is a continuation, so the cut moves back to 1023 and the whole character is
        // dropped.
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) {
            --cut;
        }
        text.resize(cut);
    }
    return text;
}

}  // namespace

Result<OsNowPlaying> read_os_now_playing(const nlohmann::json& args) {
    return read_os_now_playing(ArgReader(kCommand, args));
}

Result<OsNowPlaying> read_os_now_playing(const ArgReader& args) {
    auto record = args.record("payload");
    if (!record) {
        return make_error(record.error());
    }
    const ArgReader& p = record.value();
    auto enabled = p.boolean("enabled");
    if (!enabled) {
        return make_error(enabled.error());
    }
    auto playing = p.boolean("playing");
    if (!playing) {
        return make_error(playing.error());
    }
    OsNowPlaying out;
    out.enabled = enabled.value();
    out.playing = playing.value();
    struct Text {
        std::string_view name;
        std::string* into;
    };
    // Each row points into `out`, so the loop fills the members in place.
    const Text texts[] = {{"title", &out.title},
                          {"artist", &out.artist},
                          {"album", &out.album},
                          {"coverUrl", &out.cover_url}};
    for (const auto& text : texts) {
        auto value = p.string(text.name);
        if (!value) {
            return make_error(value.error());
        }
        *text.into = std::move(value).value();
    }
    out.title = bounded_text(std::move(out.title), kMaxTrackTextBytes);
    out.artist = bounded_text(std::move(out.artist), kMaxTrackTextBytes);
    out.album = bounded_text(std::move(out.album), kMaxTrackTextBytes);
    // Cleared rather than cut, since a shortened address would name something else.
    if (out.cover_url.size() > kMaxCoverUrlBytes) {
        out.cover_url.clear();
    }
    return out;
}

}  // namespace orvane::media
