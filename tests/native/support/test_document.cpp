/*
 * Compresses each file's text with Brotli and builds the asset entries from pointers into strings
 * the object itself keeps, so it must outlive their use.
 */
#include "support/test_document.hpp"

#include <brotli/encode.h>

#include <stdexcept>

namespace orvane::test {

TestDocument::TestDocument(std::initializer_list<File> files) : files_(files) {
    for (const File& f : files_) {
        std::string out(BrotliEncoderMaxCompressedSize(f.text.size()), '\0');
        // On the way in the room in `out`, on the way out the bytes written.
        std::size_t size = out.size();
        if (!BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW,
                                   BROTLI_DEFAULT_MODE, f.text.size(),
                                   reinterpret_cast<const uint8_t*>(f.text.data()), &size,
                                   reinterpret_cast<uint8_t*>(out.data()))) {
            throw std::runtime_error("cannot compress " + f.name);
        }
        out.resize(size);
        compressed_.push_back(std::move(out));
    }
    // A second pass, because growing compressed_ may move its strings and leave earlier pointers
    // behind.
    for (std::size_t i = 0; i < files_.size(); ++i) {
        const File& f = files_[i];
        assets_.push_back({f.name.c_str(), f.mime.c_str(),
                           reinterpret_cast<const unsigned char*>(compressed_[i].data()),
                           compressed_[i].size(), f.text.size(), f.served});
    }
}

}  // namespace orvane::test
