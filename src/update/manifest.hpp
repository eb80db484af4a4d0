#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace orvane::update {

// Real manifests are a few hundred bytes, two levels deep.
inline constexpr std::size_t kMaxManifestBytes = 256 * 1024;
inline constexpr std::size_t kMaxManifestDepth = 16;
inline constexpr std::size_t kMaxArtifactUrl = 4096;

// What the station publishes at /downloads/latest.json, reduced to this platform's entry:
//   {"version": "1.4.11", "notes": "...", "pub_date": "...",
//    "platforms": {"linux-x86_64": {"url": "https://...", "signature": "<minisign text>"}}}
struct Manifest {
    std::string version;
    std::optional<std::string> notes;  // absent or null: none
    std::optional<std::string> pub_date;
    std::string url;
    std::string signature;
};

// This build's platform name in manifests: "linux-" and the processor ("x86_64", "aarch64").
std::string_view current_platform();

// Checks types and sizes; an answer without an entry for `platform` offers nothing here.
Result<Manifest> parse_manifest(std::string_view body, std::string_view platform);

}  // namespace orvane::update
