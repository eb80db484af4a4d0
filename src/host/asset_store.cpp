/*
 * Looks up embedded files by name in a linear scan and expands their Brotli data anew on each
 * request. Pages go through serve, which reduces an address path to a name and respects the served
 * flag; the host's own lookups take the name as it is and ignore that flag.
 */
#include "host/asset_store.hpp"

#include <brotli/decode.h>

namespace orvane {

Result<std::string> brotli_expand(const unsigned char* data, std::size_t size,
                                  std::size_t original_size) {
    std::string out(original_size, '\0');
    std::size_t out_size = original_size;
    auto* dest = reinterpret_cast<std::uint8_t*>(out.data());
    // out_size goes in as the buffer's capacity and comes back as the bytes written, so data that
    // expands to more or less than the recorded size is refused.
    if (BrotliDecoderDecompress(size, data, &out_size, dest) != BROTLI_DECODER_RESULT_SUCCESS ||
        out_size != original_size) {
        return make_error("embedded file does not expand");
    }
    return out;
}

namespace {

const EmbeddedAsset* find(std::span<const EmbeddedAsset> assets, std::string_view name) {
    for (const auto& a : assets) {
        if (name == a.name)
            return &a;
    }
    return nullptr;
}

}  // namespace

std::optional<Result<ServedFile>> AssetStore::serve(std::string_view path) const {
    // "/app.js?x" becomes "app.js"; "/?x" becomes empty and so means index.html.
    if (auto cut = path.find_first_of("?#"); cut != std::string_view::npos) {
        path = path.substr(0, cut);
    }
    while (!path.empty() && path.front() == '/')
        path.remove_prefix(1);
    if (path.empty())
        path = "index.html";
    const EmbeddedAsset* asset = find(assets_, path);
    // An unserved file gives the same answer as an absent one.
    if (asset == nullptr || !asset->served)
        return std::nullopt;
    auto body = brotli_expand(asset->data, asset->size, asset->original_size);
    if (!body)
        return Result<ServedFile>(make_error(body.error()));
    return Result<ServedFile>(ServedFile{asset->mime, std::move(body).value()});
}

Result<std::string> AssetStore::internal(std::string_view name) const {
    const EmbeddedAsset* asset = find(assets_, name);
    if (asset == nullptr)
        return make_error("no embedded file " + std::string(name));
    return brotli_expand(asset->data, asset->size, asset->original_size);
}

}  // namespace orvane
