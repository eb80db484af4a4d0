/*
 * Builds JSON texts by hand, passes them to parse_manifest for one platform, linux-x86_64, and
 * checks the fields or the error that come back. Two small builders paste raw JSON fragments
 * together, so a case can give one value the wrong type while the rest of the body stays valid.
 * Accepted bodies are compared field by field. Refused bodies must give an error containing the
 * phrase listed beside them.
 */
#include <gtest/gtest.h>

#include <string>

#include "update/manifest.hpp"

namespace orvane::update {
namespace {

constexpr const char* kPlatform = "linux-x86_64";

// Both arguments are raw JSON and are pasted in unescaped, so a text value brings its own quotes.
// That is how entry("5") makes a numeric url and a signature of "[]" makes an array.
std::string entry(const std::string& url = "\"https://orvane.test/downloads/orvane\"",
                  const std::string& signature = "\"untrusted comment: x\"") {
    return R"({"linux-x86_64": {"url": )" + url + R"(, "signature": )" + signature + "}}";
}

// The extra text lands directly after the version value, so it must start with its own comma, as
// in , "notes": null. Left empty, it still gives valid JSON.
std::string manifest(const std::string& version = "\"1.4.11\"",
                     const std::string& platforms = entry(), const std::string& extra = "") {
    return R"({"version": )" + version + extra + R"(, "platforms": )" + platforms + "}";
}

TEST(UpdateManifest, ReadsThisPlatformsEntry) {
    // The newline after the closing brace checks that trailing whitespace does not spoil a valid
    // body.
    auto parsed = parse_manifest(
        manifest("\"1.4.11\"", entry(),
                 R"(, "notes": "Faster start", "pub_date": "2025-01-02T03:04:05Z")") +
            "\n",
        kPlatform);
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ(parsed.value().version, "1.4.11");
    EXPECT_EQ(parsed.value().notes, "Faster start");
    EXPECT_EQ(parsed.value().pub_date, "2025-01-02T03:04:05Z");
    EXPECT_EQ(parsed.value().url, "https://orvane.test/downloads/orvane");
    EXPECT_EQ(parsed.value().signature, "untrusted comment: x");
}

TEST(UpdateManifest, NotesAbsentOrNullAreNone) {
    for (const std::string extra : {"", R"(, "notes": null)"}) {
        auto parsed = parse_manifest(manifest("\"1.4.11\"", entry(), extra), kPlatform);
        ASSERT_TRUE(parsed) << parsed.error();
        EXPECT_FALSE(parsed.value().notes.has_value()) << extra;
    }
}

TEST(UpdateManifest, RefusesWhatIsNotAManifestForThisPlatform) {
    // The error is a fragment that must occur somewhere in the message, not the whole message.
    struct Case {
        const char* name;
        std::string body;
        const char* error;
    };
    // The cut at 40 characters falls inside the platform's key, right after {"lin, so the JSON
    // never closes. The 200000 bytes of bare brackets must be reported as depth, while 307200
    // bytes of notes in an otherwise valid manifest must be reported as size.
    const Case cases[] = {
        {"not JSON", "<html>maintenance</html>", "not a JSON object"},
        {"empty", "", "not a JSON object"},
        {"an array", "[1,2]", "not a JSON object"},
        {"cut short", manifest().substr(0, 40), "not a JSON object"},
        {"no version", R"({"platforms": {}})", "has no version"},
        {"version as a number", manifest("1.5"), "has no version"},
        {"version with a trailing dot", manifest("\"1.4.10.\""), "version cannot be read"},
        {"version beyond any counter", manifest("\"999999999999999999999.0\""),
         "version cannot be read"},
        {"notes as a number", manifest("\"1.4.11\"", entry(), R"(, "notes": 7)"),
         "\"notes\" is not text"},
        {"pub_date as an object", manifest("\"1.4.11\"", entry(), R"(, "pub_date": {})"),
         "\"pub_date\" is not text"},
        {"no platforms", R"({"version": "1.4.11"})", "lists no platforms"},
        {"platforms as an array", manifest("\"1.4.11\"", "[]"), "lists no platforms"},
        {"another platform only", manifest("\"1.4.11\"", R"({"darwin-aarch64": {}})"),
         "offers nothing for linux-x86_64"},
        {"entry as text", manifest("\"1.4.11\"", R"({"linux-x86_64": "x"})"), "not an object"},
        {"url as a number", manifest("\"1.4.11\"", entry("5")), "no download address"},
        {"url to a local file", manifest("\"1.4.11\"", entry("\"file:///etc/passwd\"")),
         "not an HTTP address"},
        {"url far too long",
         manifest("\"1.4.11\"", entry("\"https://x/" + std::string(5000, 'a') + "\"")),
         "not an HTTP address"},
        {"no signature", manifest("\"1.4.11\"", R"({"linux-x86_64": {"url": "https://x/y"}})"),
         "no minisign signature"},
        {"signature as an array", manifest("\"1.4.11\"", entry("\"https://x/y\"", "[]")),
         "no minisign signature"},
        {"signature far too long",
         manifest("\"1.4.11\"", entry("\"https://x/y\"", "\"" + std::string(5000, 'A') + "\"")),
         "signature is too long"},
        {"nested far too deep", std::string(100000, '[') + std::string(100000, ']'),
         "nested too deep"},
        {"deep inside a valid manifest",
         manifest("\"1.4.11\"", entry(),
                  R"(, "x": )" + std::string(40, '[') + std::string(40, ']')),
         "nested too deep"},
        {"larger than any manifest",
         manifest("\"1.4.11\"", entry(), R"(, "notes": ")" + std::string(300 * 1024, 'n') + "\""),
         "larger than"},
    };
    for (const Case& c : cases) {
        auto parsed = parse_manifest(c.body, kPlatform);
        // The assertion ends the test at the first body that is wrongly accepted, so error() below
        // is read only from a failed result.
        ASSERT_FALSE(parsed) << c.name;
        EXPECT_NE(parsed.error().find(c.error), std::string::npos)
            << c.name << ": " << parsed.error();
    }
}

}  // namespace
}  // namespace orvane::update
