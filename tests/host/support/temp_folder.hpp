#pragma once

#include <filesystem>
#include <string>

namespace orvane::test {

// A private folder of the temporary directory, made with the object and removed with all it
// holds when the object goes, even where a test took write or search rights from a folder in it.
class TempFolder {
  public:
    // Throws when the folder cannot be made.
    explicit TempFolder(const std::string& prefix = "orvane-test");
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& relative) const {
        return path_ / relative;
    }

  private:
    std::filesystem::path path_;
};

}  // namespace orvane::test
