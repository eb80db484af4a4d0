#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace orvane::update {

// A minisign public key: its 8-byte key id and the Ed25519 key.
struct MinisignPublicKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> key{};
};

// One minisign signature file: the signature of the file (over its BLAKE2b-512 hash when
// `prehashed`, the "ED" form; over the file itself in the legacy "Ed" form), the id of the key
// that made it, and the trusted comment with its own signature over signature + comment.
struct MinisignSignature {
    bool prehashed = false;
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment;
    std::array<std::uint8_t, 64> global_signature{};
};

// The longest signature file accepted; real ones are about 300 bytes.
inline constexpr std::size_t kMaxSignatureText = 4096;

// The key as a build setting carries it: the Base64 of the two-line public-key file
// ("untrusted comment: ..." and the key line).
Result<MinisignPublicKey> parse_public_key_setting(std::string_view base64_of_file);

// The text of a ".minisig" file, or the Base64 of that text.
Result<MinisignSignature> parse_signature(std::string_view text);

// How a key id is shown by the minisign tool.
std::string key_id_text(const std::array<std::uint8_t, 8>& key_id);

// Checks that `signature` was made by `key` over `message` and that its trusted comment is
// the one the key signed. Every failure text names the signature.
Status verify_signature(const MinisignPublicKey& key, const MinisignSignature& signature,
                        std::span<const std::uint8_t> message);

}  // namespace orvane::update
