#pragma once

#include <string>
#include <string_view>

namespace orvane::media {

// The address a cover may be downloaded from, made from the address the document reported, or
// empty when there is nothing to download. Only the station origin's /cover.php qualifies:
// `origin` is scheme://host[:port] without a trailing slash. Accepted forms: that address itself,
// its plain-HTTP form on the origin's host, and paths "cover.php..." or "/cover.php..." on the
// origin; surrounding white space and any fragment are dropped.
std::string cover_key(bool enabled, std::string_view cover_url, std::string_view origin);

}  // namespace orvane::media
