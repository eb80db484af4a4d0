#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "core/result.hpp"

namespace orvane::media {

struct CoverDownloadLimits {
    std::chrono::milliseconds connect{1500};
    std::chrono::milliseconds read{4000};  // longest wait for the next byte
    // The whole download, redirects included: a server that drips bytes would otherwise hold a
    // worker for as long as it likes, while every poll starts another download of the address.
    std::chrono::milliseconds total{10000};
};

inline constexpr std::size_t kMaxCoverBytes = 2 * 1024 * 1024;  // a longer body is cut here
inline constexpr std::size_t kMinCoverBytes = 32;               // anything shorter is no image

struct CoverImage {
    std::string bytes;
    std::string extension;  // "png" or "jpg"
};

// GETs `key` (an address cover_key() accepted). The answer must have a 2xx status and an image
// type (taken as "image/jpeg" when it names none); its body is read up to kMaxCoverBytes and no
// further, and must hold at least kMinCoverBytes. The error text says why there is no image.
Result<CoverImage> download_cover(const std::string& key, const CoverDownloadLimits& limits);

}  // namespace orvane::media
