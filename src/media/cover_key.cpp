/*
 * Turns a reported cover address into the one form that may be downloaded, or into an empty
 * string. The input is trimmed, rewritten onto the origin where it matches a known short or
 * plain-HTTP form, and then every form goes through the same final checks. The result also serves
 * as the cover's identity, so equal keys mean the same picture.
 */
#include "media/cover_key.hpp"

#include "media/os_now_playing_payload.hpp"

namespace orvane::media {

namespace {

constexpr std::string_view kWhite = " \t\r\n\f\v";
constexpr std::string_view kCoverPath = "/cover.php";

std::string_view trim(std::string_view s) {
    const auto first = s.find_first_not_of(kWhite);
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = s.find_last_not_of(kWhite);
    return s.substr(first, last - first + 1);
}

// The origin's host, without scheme and port.
std::string_view origin_host(std::string_view origin) {
    const auto scheme_end = origin.find("://");
    if (scheme_end == std::string_view::npos) {
        return {};
    }
    std::string_view authority = origin.substr(scheme_end + 3);
    // Cuts the port but not part of an IPv6 host: in "[::1]:8080" no bracket follows the last
    // colon, so ":8080" goes; in "[::1]" one does, so nothing is cut.
    if (const auto colon = authority.rfind(':');
        colon != std::string_view::npos && authority.find(']', colon) == std::string_view::npos) {
        authority = authority.substr(0, colon);
    }
    return authority;
}

bool plain_address(std::string_view s) {
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (c <= 0x20 || c == 0x7F) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::string cover_key(bool enabled, std::string_view cover_url, std::string_view origin) {
    // With an empty origin the prefix test below would accept a bare "/cover.php" that names no
    // host.
    if (!enabled || origin.empty() || cover_url.size() > kMaxCoverUrlBytes) {
        return {};
    }
    std::string_view s = trim(cover_url);
    if (const auto hash = s.find('#'); hash != std::string_view::npos) {
        // Trimmed again, since blanks may stand before the '#'.
        s = trim(s.substr(0, hash));
    }

    std::string address;
    // Holds no port, so an address that names one must already begin with the origin to be
    // accepted.
    const std::string plain_prefix = "http://" + std::string(origin_host(origin)) + "/";
    if (s.starts_with(plain_prefix)) {
        address = std::string(origin) + "/" + std::string(s.substr(plain_prefix.size()));
    } else if (s.starts_with(kCoverPath.substr(1))) {
        address = std::string(origin) + "/" + std::string(s);
    } else if (s.starts_with(kCoverPath)) {
        address = std::string(origin) + std::string(s);
    } else {
        address = std::string(s);
    }

    const std::string allowed = std::string(origin) + std::string(kCoverPath);
    if (!address.starts_with(allowed)) {
        return {};
    }
    // Only a query may follow: "/cover.php/../x" would leave the cover script once the client
    // resolves the dot segments, and "/cover.phpx" is another file.
    if (address.size() > allowed.size() && address[allowed.size()] != '?') {
        return {};
    }
    // The length is checked again because the rewrite can add to it: a relative path of 2040 bytes
    // on a 22-byte origin becomes 2063, over the limit of 2048.
    if (!plain_address(address) || address.size() > kMaxCoverUrlBytes) {
        return {};
    }
    return address;
}

}  // namespace orvane::media
