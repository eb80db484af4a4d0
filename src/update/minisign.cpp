/*
 * Reads minisign public keys and signatures and verifies a message against them with libsodium.
 * Both parsers split the text into lines, decode the packed Base64 line to a fixed size and copy
 * its parts into a struct, so the results do not depend on the input text. verify_signature then
 * needs three things to hold: equal key ids, a valid signature over the message, and a valid
 * signature over the trusted comment.
 */
#include "update/minisign.hpp"

#include <sodium.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

namespace orvane::update {

namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
// The comment lines the minisign tool writes are at most 1024 bytes.
constexpr std::size_t kMaxCommentBytes = 1024;

// sodium_init returns 0 on the first start, 1 when the library was already running and -1 on
// failure, so both non-negative results count. The outcome is kept: a failed start is not tried
// again.
bool sodium_ready() {
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] { ok = sodium_init() >= 0; });
    return ok;
}

// Exactly `size` bytes from strict Base64, or nothing.
bool decode_exact(std::string_view text, std::uint8_t* out, std::size_t size) {
    std::size_t length = 0;
    const char* end = nullptr;
    if (sodium_base642bin(out, size, text.data(), text.size(), nullptr, &length, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0) {
        return false;
    }
    // Given an end pointer, the decoder reports success even when it stops before the end of the
    // text, and also when it yields fewer bytes than the buffer holds; both are ruled out here. A
    // 74-byte signature line takes 100 characters with padding.
    return length == size && end == text.data() + text.size();
}

// The views point into `text`, which must outlive them. Inner empty lines are kept and trailing
// ones dropped: "a\r\n\nb\n\n" gives "a", "" and "b".
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        // Without this exit, npos + 1 would wrap to 0, remove_prefix would take nothing away and
        // the loop would not end.
        if (nl == std::string_view::npos) {
            break;
        }
        text.remove_prefix(nl + 1);
    }
    while (!lines.empty() && lines.back().empty()) {
        lines.pop_back();
    }
    return lines;
}

// Base64 text that is not itself a signature file: decoded into `out`, within `limit` bytes.
bool decode_base64_text(std::string_view text, std::string& out, std::size_t limit) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
        text.remove_suffix(1);
    }
    if (text.empty() || text.size() / 4 * 3 > limit + 3) {
        return false;
    }
    // Four characters make three bytes; the extra 3 cover what the division rounds off, and the
    // surplus is cut once the real length is known.
    out.resize(text.size() / 4 * 3 + 3);
    std::size_t length = 0;
    const char* end = nullptr;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                          text.size(), nullptr, &length, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size()) {
        return false;
    }
    out.resize(length);
    return true;
}

Result<MinisignSignature> parse_signature_file(std::string_view text) {
    auto bad = [](const std::string& why) {
        return make_error("the update signature is malformed: " + why);
    };
    const auto lines = lines_of(text);
    if (lines.size() != 4) {
        return bad("a minisign signature has four lines");
    }
    if (!lines[0].starts_with(kUntrustedPrefix) || lines[0].size() > kMaxCommentBytes + 32) {
        return bad("no untrusted comment line");
    }
    // Two algorithm bytes, then the key id at offset 2 and the signature at offset 10.
    std::uint8_t packed[2 + 8 + 64];
    if (!decode_exact(lines[1], packed, sizeof packed)) {
        return bad("the signature line is not a minisign signature");
    }
    MinisignSignature signature;
    if (packed[0] == 'E' && packed[1] == 'D') {
        signature.prehashed = true;
    } else if (packed[0] == 'E' && packed[1] == 'd') {
        signature.prehashed = false;
    } else {
        return bad("unknown signature algorithm");
    }
    std::memcpy(signature.key_id.data(), packed + 2, 8);
    std::memcpy(signature.signature.data(), packed + 10, 64);
    if (!lines[2].starts_with(kTrustedPrefix)) {
        return bad("no trusted comment line");
    }
    const std::string_view comment = lines[2].substr(kTrustedPrefix.size());
    if (comment.size() > kMaxCommentBytes) {
        return bad("the trusted comment is too long");
    }
    // Kept byte for byte, because verify_signature feeds it into the second signature check.
    signature.trusted_comment = std::string(comment);
    if (!decode_exact(lines[3], signature.global_signature.data(), 64)) {
        return bad("the trusted comment's signature line is not a signature");
    }
    return signature;
}

}  // namespace

Result<MinisignPublicKey> parse_public_key_setting(std::string_view base64_of_file) {
    auto bad = [](const char* why) {
        return make_error(std::string("the built-in minisign public key is malformed: ") + why);
    };
    if (!sodium_ready()) {
        return make_error("the signature library cannot start");
    }
    std::string file;
    if (!decode_base64_text(base64_of_file, file, 1024)) {
        return bad("not Base64");
    }
    const auto lines = lines_of(file);
    if (lines.size() != 2 || !lines[0].starts_with(kUntrustedPrefix)) {
        return bad("not a two-line minisign public-key file");
    }
    std::uint8_t packed[2 + 8 + 32];
    // A key line carries "Ed" whichever form its signatures take; "ED" marks only a prehashed
    // signature.
    if (!decode_exact(lines[1], packed, sizeof packed) || packed[0] != 'E' || packed[1] != 'd') {
        return bad("the key line is not an Ed25519 minisign key");
    }
    MinisignPublicKey key;
    std::memcpy(key.key_id.data(), packed + 2, 8);
    std::memcpy(key.key.data(), packed + 10, 32);
    return key;
}

Result<MinisignSignature> parse_signature(std::string_view text) {
    if (!sodium_ready()) {
        return make_error("the signature library cannot start");
    }
    if (text.size() > kMaxSignatureText) {
        return make_error("the update signature is malformed: it is too long");
    }
    // Standard Base64 has neither spaces nor colons, so encoded text cannot be mistaken for a
    // signature file.
    if (text.starts_with(kUntrustedPrefix)) {
        return parse_signature_file(text);
    }
    std::string decoded;
    // The decoded text must itself start like a signature file, so a second layer of Base64 is
    // refused.
    if (!decode_base64_text(text, decoded, kMaxSignatureText) ||
        !std::string_view(decoded).starts_with(kUntrustedPrefix)) {
        return make_error("the update signature is malformed: not a minisign signature");
    }
    return parse_signature_file(decoded);
}

std::string key_id_text(const std::array<std::uint8_t, 8>& key_id) {
    // Little-endian, as the minisign tool prints it.
    unsigned long long value = 0;
    // Starts with the last byte, which ends up highest: bytes 01 02 03 04 05 06 07 08 give
    // 0807060504030201.
    for (int i = 7; i >= 0; --i) {
        value = (value << 8) | key_id[static_cast<size_t>(i)];
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llX", value);
    return text;
}

Status verify_signature(const MinisignPublicKey& key, const MinisignSignature& signature,
                        std::span<const std::uint8_t> message) {
    if (!sodium_ready()) {
        return make_error("the signature library cannot start");
    }
    // Comparing ids first gives a clearer error for a wrong key. It proves nothing by itself, as
    // neither signature covers the id.
    if (signature.key_id != key.key_id) {
        return make_error("the update signature was made with another minisign key (" +
                          key_id_text(signature.key_id) + ", expected " + key_id_text(key.key_id) +
                          ")");
    }
    int verified = -1;
    if (signature.prehashed) {
        // crypto_generichash_BYTES_MAX is 64, which makes this BLAKE2b-512; the null key leaves it
        // unkeyed.
        std::uint8_t digest[crypto_generichash_BYTES_MAX];
        crypto_generichash(digest, sizeof digest, message.data(), message.size(), nullptr, 0);
        verified = crypto_sign_verify_detached(signature.signature.data(), digest, sizeof digest,
                                               key.key.data());
    } else {
        verified = crypto_sign_verify_detached(signature.signature.data(), message.data(),
                                               message.size(), key.key.data());
    }
    if (verified != 0) {
        return make_error("the update signature does not match the downloaded file");
    }
    // The file signature goes first, which ties the comment to it: a comment moved over from
    // another signature fails. With the comment "ORVANE 1.4.11" the signed message is 64 + 13 = 77
    // bytes.
    std::vector<std::uint8_t> signed_comment(signature.signature.begin(),
                                             signature.signature.end());
    signed_comment.insert(signed_comment.end(), signature.trusted_comment.begin(),
                          signature.trusted_comment.end());
    if (crypto_sign_verify_detached(signature.global_signature.data(), signed_comment.data(),
                                    signed_comment.size(), key.key.data()) != 0) {
        return make_error("the update signature's trusted comment does not verify");
    }
    return ok_status();
}

}  // namespace orvane::update
