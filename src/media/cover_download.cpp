/*
 * Fetches one cover image over HTTP into memory and judges whether it is usable. The head callback
 * refuses a wrong status or type before any body is read, and the body callback collects bytes up
 * to the cap. Both stop the transfer by returning false, so `refusal` and `cut` record which of
 * them did, and the checks after send() depend on that.
 */
#include "media/cover_download.hpp"

#include <algorithm>
#include <cctype>

#include "net/http_client.hpp"

namespace orvane::media {

namespace {

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

}  // namespace

Result<CoverImage> download_cover(const std::string& key, const CoverDownloadLimits& limits) {
    auto client = net::HttpClient::create(net::HttpLimits{limits.connect, limits.read});
    if (!client) {
        return make_error(client.error());
    }
    net::HttpRequest request;
    request.url = key;
    request.deadline = std::chrono::steady_clock::now() + limits.total;

    std::string content_type;
    std::string refusal;
    std::string body;
    bool cut = false;
    auto outcome = client.value().send(
        request,
        [&](const net::HttpHead& head) {
            if (head.status < 200 || head.status > 299) {
                refusal = "status " + std::to_string(head.status);
                return false;
            }
            // Lowercased first, so "Image/PNG" passes the prefix test and still counts as png
            // below.
            content_type = lower(head.content_type.value_or("image/jpeg"));
            if (!content_type.starts_with("image/")) {
                refusal = "not an image";
                return false;
            }
            return true;
        },
        [&](std::string_view chunk) {
            // Cannot wrap below zero: the transfer ends as soon as the body reaches the cap. With
            // 2090000 bytes held and a chunk of 16384, room is 7152; that much is kept and the
            // rest dropped.
            const std::size_t room = kMaxCoverBytes - body.size();
            body.append(chunk.substr(0, room));
            if (chunk.size() >= room) {
                cut = true;
                return false;
            }
            return true;
        });
    if (!outcome) {
        return make_error(outcome.error());
    }
    if (!refusal.empty()) {
        return make_error(refusal);
    }
    if (!outcome.value().body_error.empty()) {
        return make_error(outcome.value().body_error);
    }
    // A cut body is accepted as it stands. Any other stop, such as an exception while storing a
    // chunk, leaves a partial image.
    if (outcome.value().stopped && !cut) {
        return make_error("the answer could not be read");
    }
    if (body.size() < kMinCoverBytes) {
        return make_error("an image of " + std::to_string(body.size()) + " bytes");
    }
    return CoverImage{std::move(body),
                      content_type.find("png") != std::string::npos ? "png" : "jpg"};
}

}  // namespace orvane::media
