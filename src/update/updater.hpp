#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

#include "core/result.hpp"
#include "net/http_client.hpp"
#include "update/manifest.hpp"
#include "update/minisign.hpp"
#include "update/version.hpp"

namespace orvane::update {

struct UpdateLimits {
    net::HttpLimits http{std::chrono::seconds(10), std::chrono::seconds(30)};
    // The whole manifest request, and the whole download, however steadily bytes arrive.
    std::chrono::milliseconds check_deadline{std::chrono::seconds(60)};
    std::chrono::milliseconds download_deadline{std::chrono::minutes(30)};
    std::size_t max_program_bytes = std::size_t{256} << 20;
};

struct UpdateConfig {
    std::string endpoint;         // the manifest's address
    std::string public_key;       // Base64 of the minisign public-key file; empty: none built in
    std::string current_version;  // the running program's
    std::string platform{current_platform()};
    UpdateLimits limits;
};

// A newer version than the running one, as the manifest offers it.
struct UpdateOffer {
    std::string version;
    std::string current;
    std::optional<std::string> notes;
    std::string url;
    std::string signature;
};

// Checks the station's manifest and installs what it offers, if the built-in key signed it.
// The manifest, every redirect and the download travel over HTTPS; plain HTTP is refused except
// to a loopback address (the demo station and the tests). Blocking; run it off the main thread.
// Failure texts are plain English for the user's dialog: those about signatures contain "signature"
// or "minisign", those from the system carry its wording and "(os error N)".
class Updater {
  public:
    // Fails on an endpoint that is not an HTTP address, a running version that cannot be read
    // or a public key that is set but malformed. A build without a key can check, never install.
    static Result<Updater> create(UpdateConfig config);

    // No offer when the manifest's version is not newer than the running one.
    Result<std::optional<UpdateOffer>> check() const;

    // Downloads the offered program, verifies its signature against the built-in key, that the
    // signed trusted comment names the offered version (release_comment) and that it is a
    // program for this machine, and puts it in place of `installed_path` (see replace_program).
    // An offer that is not newer than the running version is refused. The installed program is
    // untouched on any failure.
    Status download_and_install(const UpdateOffer& offer, const std::string& installed_path) const;

  private:
    explicit Updater(UpdateConfig config) : config_(std::move(config)) {}

    UpdateConfig config_;
    Version current_;
    std::optional<MinisignPublicKey> key_;
};

}  // namespace orvane::update
