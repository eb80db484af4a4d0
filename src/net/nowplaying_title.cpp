/*
 * Picks the title out of a now-playing object. The first member present settles the result, so an
 * empty `songtitle` hides a filled `title`; anything but an object gives an empty string.
 */
#include "net/nowplaying_title.hpp"

#include "core/unicode_text.hpp"

namespace orvane::net {

std::string nowplaying_title(const nlohmann::json& answer) {
    if (!answer.is_object()) {
        return {};
    }
    for (const char* member : {"songtitle", "title", "song"}) {
        const auto found = answer.find(member);
        if (found != answer.end()) {
            return found->is_string() ? collapse_unicode_white_space(found->get<std::string>())
                                      : std::string();
        }
    }
    return {};
}

}  // namespace orvane::net
