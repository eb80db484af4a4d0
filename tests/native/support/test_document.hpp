#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "host/embedded_assets.hpp"

namespace orvane::test {

// Files embedded the way the build embeds the document (Brotli-compressed), made at run time.
class TestDocument {
  public:
    struct File {
        std::string name;
        std::string mime;
        std::string text;
        bool served = true;
    };
    explicit TestDocument(std::initializer_list<File> files);
    TestDocument(const TestDocument&) = delete;
    TestDocument& operator=(const TestDocument&) = delete;
    std::span<const EmbeddedAsset> assets() const { return assets_; }

  private:
    std::vector<File> files_;
    std::vector<std::string> compressed_;
    std::vector<EmbeddedAsset> assets_;
};

}  // namespace orvane::test
