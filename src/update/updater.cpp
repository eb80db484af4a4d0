/*
 * Turns the configured manifest into an offer, and an offer into a replaced program. create()
 * checks the configuration once, so check() and download_and_install() work from an already parsed
 * version and key. Both are const and build their own HTTP client on each call, so the offer is
 * the only thing that passes from one to the other. Installing hands replace_program two
 * callbacks: one streams the response body to a file descriptor, the other judges the contents it
 * is given. Failures travel as texts in Result or Status.
 */
#include "update/updater.hpp"

#include <elf.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <type_traits>

#include "core/dev_log.hpp"
#include "core/file_write.hpp"
#include "update/program_replacement.hpp"
#include "update/release_comment.hpp"

namespace orvane::update {

namespace {

using Clock = std::chrono::steady_clock;

// Plain HTTP passes here whatever the host. The loopback restriction comes from
// plain_http_to_loopback_only, which both requests in this file set.
bool http_address(std::string_view url) {
    return url.starts_with("https://") || url.starts_with("http://");
}

std::string status_text(long status) {
    return "HTTP " + std::to_string(status);
}

// Matches by prefix, so parameters after the type do no harm: "Text/HTML; charset=utf-8" is
// lowered and still counts. A missing header is not taken for a web page; the download then goes
// on and the signature decides.
bool is_web_page(const std::optional<std::string>& content_type) {
    if (!content_type) {
        return false;
    }
    std::string lower;
    for (const char c : *content_type) {
        // The cast to unsigned char matters: tolower is undefined for a negative char, which a
        // header byte above 127 can be.
        lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
    return lower.starts_with("text/html") || lower.starts_with("application/xhtml");
}

// The signature says who made the file; this says it can run here, so that a signed file
// meant for another machine never takes the program's place.
Status check_runs_here(std::span<const std::uint8_t> bytes) {
    using ElfHeader = std::conditional_t<sizeof(void*) == 8, Elf64_Ehdr, Elf32_Ehdr>;
    // The size test must come first, since both the magic comparison and the header copy below
    // read from the start of the buffer.
    if (bytes.size() < sizeof(ElfHeader) || std::memcmp(bytes.data(), ELFMAG, SELFMAG) != 0) {
        return make_error("the update is not a Linux program");
    }
    // Copied rather than cast in place, because the bytes need not be aligned for the header type.
    ElfHeader header;
    std::memcpy(&header, bytes.data(), sizeof header);
#if defined(__x86_64__)
    constexpr unsigned kMachine = EM_X86_64;
#elif defined(__aarch64__)
    constexpr unsigned kMachine = EM_AARCH64;
#elif defined(__i386__)
    constexpr unsigned kMachine = EM_386;
#elif defined(__arm__)
    constexpr unsigned kMachine = EM_ARM;
#endif
    const unsigned char own_class = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
    // The fields read here lie at the same offsets in 32-bit and 64-bit headers, so a file of the
    // other class is still judged correctly. ET_DYN is accepted beside ET_EXEC because
    // position-independent executables carry that type.
    if (header.e_ident[EI_CLASS] != own_class || header.e_machine != kMachine ||
        (header.e_type != ET_EXEC && header.e_type != ET_DYN)) {
        return make_error("the update is a program for another kind of computer");
    }
    return ok_status();
}

}  // namespace

Result<Updater> Updater::create(UpdateConfig config) {
    if (!http_address(config.endpoint)) {
        return make_error("the update address \"" + log_excerpt(config.endpoint) +
                          "\" is not an HTTP address");
    }
    auto current = parse_version(config.current_version);
    if (!current) {
        return make_error("the running version cannot be read: " + current.error());
    }
    std::optional<MinisignPublicKey> key;
    if (!config.public_key.empty()) {
        auto parsed = parse_public_key_setting(config.public_key);
        if (!parsed) {
            return make_error(parsed.error());
        }
        key = parsed.value();
    }
    // The configuration is moved away here, so everything read from the local copy has to come
    // before this line.
    Updater updater(std::move(config));
    updater.current_ = std::move(current.value());
    updater.key_ = key;
    return updater;
}

Result<std::optional<UpdateOffer>> Updater::check() const {
    auto client = net::HttpClient::create(config_.limits.http);
    if (!client) {
        return make_error(client.error());
    }
    net::HttpRequest request;
    request.url = config_.endpoint;
    request.deadline = Clock::now() + config_.limits.check_deadline;
    request.plain_http_to_loopback_only = true;
    auto response = client.value().fetch(request, kMaxManifestBytes);
    if (!response) {
        return make_error("the update manifest could not be fetched: " + response.error());
    }
    const long status = response.value().head.status;
    if (status < 200 || status > 299) {
        return make_error("the update manifest answered " + status_text(status));
    }
    auto manifest = parse_manifest(response.value().body, config_.platform);
    if (!manifest) {
        return make_error(manifest.error());
    }
    auto offered = parse_version(manifest.value().version);
    if (!offered) {
        return make_error(offered.error());
    }
    // Equality is no offer either: a manifest with "1.5.0" against a running "1.5" compares as 0.
    // The empty optional is a success, which keeps "nothing newer" apart from a failed check.
    if (compare_versions(offered.value(), current_) <= 0) {
        return std::optional<UpdateOffer>();
    }
    Manifest& m = manifest.value();
    return std::optional<UpdateOffer>(UpdateOffer{std::move(m.version), config_.current_version,
                                                  std::move(m.notes), std::move(m.url),
                                                  std::move(m.signature)});
}

Status Updater::download_and_install(const UpdateOffer& offer,
                                     const std::string& installed_path) const {
    // The verify callback dereferences key_, so a missing key has to end the call here, before any
    // download.
    if (!key_) {
        return make_error(
            "this build has no minisign public key, so no update signature can be checked");
    }
    // The offer may come from anywhere the caller got it, not only from check().
    auto offered = parse_version(offer.version);
    if (!offered || compare_versions(offered.value(), current_) <= 0) {
        return make_error("the offered version \"" + log_excerpt(offer.version) +
                          "\" is not newer than the running " + config_.current_version);
    }
    // A malformed signature is refused before anything is downloaded or written.
    auto signature = parse_signature(offer.signature);
    if (!signature) {
        return make_error(signature.error());
    }
    if (!http_address(offer.url)) {
        return make_error("the update's download address is not an HTTP address");
    }
    const UpdateLimits& limits = config_.limits;
    // Runs inside replace_program, which supplies the descriptor to fill. It reports success only
    // when the body arrived without a refusal, a transport error or an early stop.
    const auto download = [&](int fd) -> Status {
        auto client = net::HttpClient::create(limits.http);
        if (!client) {
            return make_error(client.error());
        }
        net::HttpRequest request;
        request.url = offer.url;
        request.deadline = Clock::now() + limits.download_deadline;
        request.plain_http_to_loopback_only = true;
        // Shared by the two callbacks below. Whichever returns false sets the reason first, and it
        // is read once send() has returned.
        std::optional<std::string> refusal;
        std::size_t received = 0;
        auto outcome = client.value().send(
            request,
            [&](const net::HttpHead& head) {
                if (head.status < 200 || head.status > 299) {
                    refusal = "the update download answered " + status_text(head.status);
                } else if (is_web_page(head.content_type)) {
                    refusal = "the update download is a web page, not the program";
                }
                return !refusal;
            },
            [&](std::string_view chunk) {
                // Compares with the room left instead of adding, so the sum cannot overflow;
                // received never passes the limit, so the subtraction cannot wrap. With a limit of
                // 100 and 90 received, a chunk of 10 is written and one of 11 is refused before
                // any of it reaches the file.
                if (chunk.size() > limits.max_program_bytes - received) {
                    refusal = "the update download is larger than " +
                              std::to_string(limits.max_program_bytes) + " bytes";
                    return false;
                }
                received += chunk.size();
                if (const int error = write_all_or_errno(fd, chunk); error != 0) {
                    refusal = "cannot write the update: " + os_error_text(error);
                    return false;
                }
                return true;
            });
        // Looked at before the client's own outcome, because the callbacks know the exact reason
        // for a stop they caused.
        if (refusal) {
            return make_error(*refusal);
        }
        if (!outcome) {
            return make_error("the update download failed: " + outcome.error());
        }
        if (!outcome.value().body_error.empty()) {
            return make_error("the update download failed: " + outcome.value().body_error);
        }
        // Both callbacks set a refusal whenever they return false, so a stop that gets this far
        // was not theirs. It still fails, since the body may be incomplete.
        if (outcome.value().stopped) {
            return make_error("the update download could not be read to its end");
        }
        return ok_status();
    };
    // The order counts: the signature is checked over the contents first, then the comment it
    // vouches for, then the program header. A genuine signature for 1.4.0 therefore cannot pass
    // for an offer of 1.5.0.
    const auto verify = [&](std::span<const std::uint8_t> contents) -> Status {
        if (Status signed_by_us = verify_signature(*key_, signature.value(), contents);
            !signed_by_us) {
            return signed_by_us;
        }
        // Only now is the comment known to be the key's own words.
        if (!release_comment_names(signature.value().trusted_comment, offer.version)) {
            return make_error(
                "the update signature was made for another version: its trusted "
                "comment \"" +
                log_excerpt(signature.value().trusted_comment) + "\" does not name " +
                offer.version);
        }
        return check_runs_here(contents);
    };
    // Both callbacks capture locals of this call by reference, so they must not be kept after it
    // returns.
    return replace_program(installed_path, download, verify);
}

}  // namespace orvane::update
