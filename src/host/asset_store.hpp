#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "host/embedded_assets.hpp"

namespace orvane {

struct ServedFile {
    std::string mime;
    std::string body;
};

// The document's files, looked up by the path of an application-scheme address and expanded on
// demand. Nothing is read from disk.
class AssetStore {
  public:
    explicit AssetStore(std::span<const EmbeddedAsset> assets) : assets_(assets) {}

    // Path as in the address ("/", "/index.html", "/app.js?x"); nullopt when nothing is served
    // there, an error when the embedded bytes do not expand (a broken build).
    std::optional<Result<ServedFile>> serve(std::string_view path) const;

    // A file the host uses itself, by name, whether served or not.
    Result<std::string> internal(std::string_view name) const;

  private:
    std::span<const EmbeddedAsset> assets_;
};

Result<std::string> brotli_expand(const unsigned char* data, std::size_t size,
                                  std::size_t original_size);

}  // namespace orvane
