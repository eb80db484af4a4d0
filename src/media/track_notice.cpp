/*
 * Reads and checks the arguments of a track notification and composes its body text. Unlike the
 * now-playing reader, it refuses text that is too long or holds control characters instead of
 * mending it, and the first offending argument ends the reading.
 */
#include "media/track_notice.hpp"

#include <string_view>

#include "media/os_now_playing_payload.hpp"

namespace orvane::media {

namespace {

constexpr std::string_view kCommand = "notify_track";

// C0 controls, DEL and the C1 controls (U+0080..U+009F, two bytes in UTF-8). The bus cannot carry
// a NUL, and the others would reach the desktop's text layout as they are.
bool has_control_character(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F)
            return true;
        // 0xC2 also leads harmless characters, so the second byte decides: C2 85 (U+0085) is a
        // control, C2 A0 (a no-break space) is not.
        if (c == 0xC2 && i + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9F)
                return true;
        }
    }
    return false;
}

Error refused(std::string_view name, std::string_view why) {
    // Gives, for example, "command notify_track: argument title must not be empty".
    return make_error("command " + std::string(kCommand) + ": argument " + std::string(name) + " " +
                      std::string(why));
}

}  // namespace

Result<TrackNotice> read_track_notice(const nlohmann::json& args) {
    return read_track_notice(ArgReader(kCommand, args));
}

Result<TrackNotice> read_track_notice(const ArgReader& args) {
    TrackNotice out;
    struct Text {
        std::string_view name;
        std::string* into;
        std::size_t max_bytes;
    };
    const Text texts[] = {{"title", &out.title, kMaxTrackTextBytes},
                          {"artist", &out.artist, kMaxTrackTextBytes},
                          {"channel", &out.channel, kMaxTrackTextBytes},
                          {"coverUrl", &out.cover_url, kMaxCoverUrlBytes}};
    for (const auto& text : texts) {
        auto value = args.string(text.name);
        if (!value)
            return make_error(value.error());
        // Counts bytes, not characters, and the limit itself is allowed: 1024 bytes of title pass,
        // 1025 do not.
        if (value.value().size() > text.max_bytes)
            return refused(text.name,
                           "must be at most " + std::to_string(text.max_bytes) + " bytes long");
        if (has_control_character(value.value()))
            return refused(text.name, "must not hold control characters");
        *text.into = std::move(value).value();
    }
    // Tested after the loop, so a fault in a later argument is reported before an empty title. A
    // title of spaces passes.
    if (out.title.empty())
        return refused("title", "must not be empty");
    return out;
}

std::string track_notice_body(const TrackNotice& notice) {
    // With both artist and channel empty the body is empty too.
    if (notice.artist.empty() || notice.artist == notice.channel)
        return notice.channel;
    if (notice.channel.empty())
        return notice.artist;
    return notice.artist + "\n" + notice.channel;
}

}  // namespace orvane::media
