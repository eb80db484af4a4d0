#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "support/temp_folder.hpp"

namespace orvane::test {

// A throw-away minisign key pair made by the real minisign tool in a private temporary folder,
// and signatures made with it; the folder goes with the object.
class MinisignTool {
  public:
    static Result<std::unique_ptr<MinisignTool>> create();
    MinisignTool(const MinisignTool&) = delete;
    MinisignTool& operator=(const MinisignTool&) = delete;

    const std::string& folder() const { return folder_; }
    // The public key as the build setting carries it: Base64 of the two-line key file.
    const std::string& public_key_setting() const { return public_key_setting_; }
    // The text of the public-key file.
    const std::string& public_key_file() const { return public_key_file_; }

    // The ".minisig" text for `file`: prehashed unless `legacy`.
    Result<std::string> sign(const std::string& file, bool legacy = false,
                             const std::string& trusted_comment = "made by the test") const;

  private:
    MinisignTool() = default;

    TempFolder temp_{"orvane-minisign"};
    std::string folder_ = temp_.path().string();
    std::string public_key_setting_;
    std::string public_key_file_;
};

// Standard Base64, as the build setting holds the key file.
std::string base64(const std::string& bytes);

// Runs a program with these arguments, its output discarded; its exit status, or -1.
int run_program(const std::vector<std::string>& args);

}  // namespace orvane::test
