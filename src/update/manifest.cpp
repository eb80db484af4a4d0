/*
 * Turns a JSON update manifest into a Manifest for one platform, or into an error text for the
 * first requirement that failed. Size is checked before parsing and nesting during it, so both
 * limits apply before a field is read. The top-level fields come next, then the one matching entry
 * under platforms; the fields of other entries are not examined. The signature is carried along as
 * text, with only its type and length checked.
 */
#include "update/manifest.hpp"

#include <nlohmann/json.hpp>

#include "update/minisign.hpp"
#include "update/version.hpp"

namespace orvane::update {

namespace {

using nlohmann::json;

// Three outcomes: an absent or null field succeeds with an empty optional, a string succeeds with
// its text, and another type, such as a number, fails.
Result<std::optional<std::string>> optional_text(const json& object, const char* name) {
    const auto it = object.find(name);
    if (it == object.end() || it->is_null()) {
        return std::optional<std::string>();
    }
    if (!it->is_string()) {
        return make_error(std::string("the update manifest's \"") + name + "\" is not text");
    }
    return std::optional<std::string>(it->get<std::string>());
}

}  // namespace

// Fixed when the program is compiled. The fallback name is an ordinary lookup key, so
// parse_manifest fails for it unless the manifest lists that name.
std::string_view current_platform() {
#if defined(__x86_64__)
    return "linux-x86_64";
#elif defined(__aarch64__)
    return "linux-aarch64";
#elif defined(__i386__)
    return "linux-i686";
#elif defined(__arm__)
    return "linux-armv7";
#else
    return "linux-unknown";
#endif
}

Result<Manifest> parse_manifest(std::string_view body, std::string_view platform) {
    if (body.size() > kMaxManifestBytes) {
        return make_error("the update manifest is larger than " +
                          std::to_string(kMaxManifestBytes) + " bytes");
    }
    bool too_deep = false;
    // The parser counts the outermost object as depth 0, so 16 nested containers (depths 0 to 15)
    // pass and the 17th sets the flag.
    const json::parser_callback_t guard = [&too_deep](int depth, json::parse_event_t event, json&) {
        if ((event == json::parse_event_t::object_start ||
             event == json::parse_event_t::array_start) &&
            depth >= static_cast<int>(kMaxManifestDepth)) {
            too_deep = true;
            return false;
        }
        return true;
    };
    const json doc = json::parse(body, guard, /*allow_exceptions=*/false);
    // Tested first: a container the callback refuses is dropped from the result, so without the
    // flag its loss could go unnoticed.
    if (too_deep) {
        return make_error("the update manifest is nested too deep");
    }
    if (doc.is_discarded() || !doc.is_object()) {
        return make_error("the update manifest is not a JSON object");
    }
    Manifest manifest;
    const auto version = doc.find("version");
    if (version == doc.end() || !version->is_string()) {
        return make_error("the update manifest has no version");
    }
    manifest.version = version->get<std::string>();
    // The parsed value is not kept; the Manifest carries the text, which is now known to be
    // readable as a version.
    if (auto parsed = parse_version(manifest.version); !parsed) {
        return make_error("the update manifest's version cannot be read: " + parsed.error());
    }
    auto notes = optional_text(doc, "notes");
    if (!notes) {
        return make_error(notes.error());
    }
    manifest.notes = std::move(notes.value());
    auto pub_date = optional_text(doc, "pub_date");
    if (!pub_date) {
        return make_error(pub_date.error());
    }
    manifest.pub_date = std::move(pub_date.value());

    const auto platforms = doc.find("platforms");
    if (platforms == doc.end() || !platforms->is_object()) {
        return make_error("the update manifest lists no platforms");
    }
    const auto entry = platforms->find(std::string(platform));
    if (entry == platforms->end()) {
        return make_error("the update manifest offers nothing for " + std::string(platform));
    }
    if (!entry->is_object()) {
        return make_error("the update manifest's entry for " + std::string(platform) +
                          " is not an object");
    }
    const auto url = entry->find("url");
    if (url == entry->end() || !url->is_string()) {
        return make_error("the update manifest gives no download address");
    }
    manifest.url = url->get<std::string>();
    if (manifest.url.size() > kMaxArtifactUrl ||
        !(manifest.url.starts_with("https://") || manifest.url.starts_with("http://"))) {
        return make_error("the update manifest's download address is not an HTTP address");
    }
    const auto signature = entry->find("signature");
    if (signature == entry->end() || !signature->is_string()) {
        return make_error("the update manifest gives no minisign signature");
    }
    manifest.signature = signature->get<std::string>();
    if (manifest.signature.size() > kMaxSignatureText) {
        return make_error("the update manifest's minisign signature is too long");
    }
    return manifest;
}

}  // namespace orvane::update
