// Checks the shipped executable's embedded document against the files it was built from.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "host/asset_store.hpp"
#include "orvane_build_config.hpp"
#include "support/file_contents.hpp"

namespace orvane {
namespace {

namespace fs = std::filesystem;

// The address name alone decides the place: app.js is compared with the copy under the flavour
// directory, and any other name with the source tree, so "styles.css" gives
// ORVANE_SOURCE_DIR/ui/styles.css.
fs::path source_of(const std::string& name) {
    if (name == "app.js")
        return fs::path(ORVANE_FLAVOUR_DIR) / "ui" / "app.js";
    return fs::path(ORVANE_SOURCE_DIR) / "ui" / name;
}

TEST(EmbeddedDocument, EveryFileIsServedByteForByteWithItsType) {
    AssetStore store(embedded_assets());
    std::set<std::string> served;
    for (const auto& asset : embedded_assets()) {
        // Unserved entries must stay out of the set, because the checks below take membership to
        // mean that the file can be reached by its address.
        if (!asset.served)
            continue;
        served.insert(asset.name);
        auto file = store.serve(std::string("/") + asset.name);
        // Two layers are checked in turn: an empty optional means the path is unknown, and an
        // error inside it means the file could not be delivered. Reading the value needs both to
        // pass.
        ASSERT_TRUE(file.has_value()) << asset.name;
        ASSERT_TRUE(file->ok()) << file->error();
        // Compared whole; a diff of two documents helps nobody.
        EXPECT_TRUE(file->value().body == test::read_file(source_of(asset.name)))
            << asset.name << " differs from " << source_of(asset.name);
        const std::string ext = fs::path(asset.name).extension();
        // A file with any other extension expects "?", which is no MIME type, so embedding a new
        // kind of file fails here until its type joins the chain.
        const std::string expected = ext == ".html"  ? "text/html; charset=utf-8"
                                     : ext == ".css" ? "text/css; charset=utf-8"
                                     : ext == ".js"  ? "text/javascript; charset=utf-8"
                                     : ext == ".svg" ? "image/svg+xml"
                                                     : "?";
        EXPECT_EQ(file->value().mime, expected) << asset.name;
    }
    // The loop above would pass on an empty table, so the files the document cannot lack are named
    // by hand.
    for (const char* required : {"index.html", "styles.css", "app.js", "i18n.js", "icon.svg"}) {
        EXPECT_TRUE(served.count(required)) << required << " is not embedded";
    }
    // Every document file present in the tree is embedded, and no module source is.
    for (const auto& entry : fs::directory_iterator(fs::path(ORVANE_SOURCE_DIR) / "ui")) {
        const std::string name = entry.path().filename();
        // The iterator does not descend, and a subdirectory is not a regular file, so whatever
        // lies below ui/ is left out of this check.
        const bool document_file =
            entry.is_regular_file() && name != "bridge.js" && name != "build.mjs";
        if (document_file) {
            EXPECT_TRUE(served.count(name)) << name << " is not served";
        }
    }
}

TEST(EmbeddedDocument, PathsResolveLikeAddresses) {
    AssetStore store(embedded_assets());
    auto root = store.serve("/");
    // The query and the fragment must be dropped before the lookup for this to find index.html,
    // the same file that "/" stands for.
    auto index = store.serve("/index.html?v=1#top");
    ASSERT_TRUE(root && root->ok() && index && index->ok());
    EXPECT_EQ(root->value().body, index->value().body);
    EXPECT_FALSE(store.serve("/missing.js").has_value());
    EXPECT_FALSE(store.serve("/app/main.js").has_value());
    EXPECT_FALSE(store.serve("/../CMakeLists.txt").has_value());
}

TEST(EmbeddedDocument, BridgeScriptIsForTheHostOnly) {
    AssetStore store(embedded_assets());
    EXPECT_FALSE(store.serve("/bridge.js").has_value());
    auto bridge = store.internal("bridge.js");
    ASSERT_TRUE(bridge.ok());
    EXPECT_EQ(bridge.value(), test::source_file("ui/bridge.js"));
}

TEST(EmbeddedDocument, PolicyListsEverySourceInOrder) {
    // The relay's ports are a build setting; every one of them is allowed, in order.
    std::string relay;
    for (auto port : build::kRelayPorts)
        relay += "http://127.0.0.1:" + std::to_string(port) + " ";
    const std::string loopback = "http://127.0.0.1:8000 " + relay + "http://127.0.0.1:*";
    // The whole string is compared, so a changed order or a doubled space fails as surely as a
    // missing source.
    EXPECT_EQ(std::string(build::kContentSecurityPolicy),
              "default-src 'self'; "
              "script-src 'self' 'unsafe-inline' 'unsafe-eval' orvane: orvane://localhost; "
              "style-src 'self' 'unsafe-inline'; "
              "img-src 'self' data: blob: orvane: orvane://localhost https://orvane.ru; "
              "media-src 'self' https://orvane.ru http://orvane.ru http://orvane.ru:8000 " +
                  loopback +
                  " blob:; "
                  "connect-src 'self' https://orvane.ru http://orvane.ru http://orvane.ru:8000 " +
                  loopback + " http://127.0.0.1");
}

// Only a test build shortens the sleep timer (tests/e2e/CMakeLists.txt); the shipped program
// counts real minutes and fades over 30 s.
TEST(EmbeddedDocument, SleepTimerCountsRealMinutes) {
    AssetStore store(embedded_assets());
    auto app = store.serve("/app.js");
    ASSERT_TRUE(app && app->ok());
    const std::string& body = app->value().body;
    // The search is for the exact spelling in the built script: 6e4 ms is 60 seconds and 3e4 ms is
    // 30. A build that wrote 60000 instead would fail here with the same timing.
    EXPECT_NE(body.find("SLEEP_MINUTE_MS = 6e4;"), std::string::npos);
    EXPECT_NE(body.find("SLEEP_FADE_MS = 3e4;"), std::string::npos);
}

TEST(ExpandingEmbeddedBytes, CorruptDataIsAnErrorNotGarbage) {
    // The third byte is zero, so the length has to come from sizeof; measured as a C string, the
    // input would end after two bytes.
    const unsigned char junk[] = {0x1b, 0xff, 0x00, 0x12, 0x34};
    EXPECT_FALSE(brotli_expand(junk, sizeof junk, 100).ok());
}

}  // namespace
}  // namespace orvane
