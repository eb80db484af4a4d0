#pragma once

#include <cstddef>
#include <span>

namespace orvane {

// One file of the document as the build embedded it: Brotli-compressed bytes and the size they
// expand to. `served` is false for files the host uses itself (the injected bridge script).
struct EmbeddedAsset {
    const char* name;
    const char* mime;
    const unsigned char* data;
    std::size_t size;
    std::size_t original_size;
    bool served;
};

// Defined by the generated embedded_assets.cpp of each executable.
std::span<const EmbeddedAsset> embedded_assets();

}  // namespace orvane
