/*
 * Drives the now-playing link from end to end: a scripted server supplies covers, a temporary
 * folder takes the files, and a callback records what is published. A test sets the server's
 * reply, makes a call as the document would, and then compares the published record, the folder's
 * entries and the number of requests. The link is created on first use, so limits have to be set
 * before the first call. Tests that need another origin or folder build their own link, which
 * records into the same list.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/owned_temp_paths.hpp"
#include "media/cover_file.hpp"
#include "media/os_now_playing.hpp"
#include "support/file_contents.hpp"
#include "support/scripted_http_server.hpp"
#include "support/temp_folder.hpp"

namespace orvane::media {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::ScriptedHttpServer;
using Reply = ScriptedHttpServer::Reply;
using Clock = std::chrono::steady_clock;

// Distinct bytes per cover, long enough to count as an image.
std::string image_bytes(char fill, std::size_t size = 600) {
    std::string bytes = "\x89PNG-like-";
    // The size includes the ten bytes of the prefix, which all covers share; the fill character
    // tells them apart.
    bytes.resize(size, fill);
    return bytes;
}

Reply image(std::string body, std::string type = "image/png") {
    return ScriptedHttpServer::answer(200, std::move(body), {{"Content-Type", std::move(type)}});
}

// The path behind a file:// address of ours (only letters the tests' folder uses).
fs::path path_of(const std::string& url) {
    // A non-fatal check, because the fatal ASSERT macros cannot be used in a function that returns
    // a value.
    EXPECT_TRUE(url.starts_with("file:///")) << url;
    return url.substr(7);
}

// A station origin scripted per test, a private folder for the cover files, and the link
// between them with everything it publishes recorded.
class CoverPublishing : public ::testing::Test {
  protected:
    // The link writes into the folder until it goes.
    void TearDown() override { link_.reset(); }

    // Creation waits for the first use so that a test can still change the limits, which are
    // handed over when the link is made.
    OsNowPlayingLink& link() {
        if (!link_)
            link_ = make_link(server.url(), folder);
        return *link_;
    }

    // A link to this origin writing into this folder, recording what it publishes.
    std::unique_ptr<OsNowPlayingLink> make_link(const std::string& origin, const fs::path& into) {
        return std::make_unique<OsNowPlayingLink>(
            CoverSettings{origin, into.string(), limits},
            [this](const NowPlayingInfo& i, std::function<void()> shown) {
                std::lock_guard lock(mutex);
                published.push_back(i);
                // The callback holds the mutex while it reports the record as shown, and the mutex
                // is not recursive, so whatever shown() runs must not come back into this callback
                // or published_count().
                if (hold_shown) {
                    held_shown.push_back(std::move(shown));
                } else {
                    shown();
                }
            });
    }

    // One call as the document makes it; returns what it published.
    NowPlayingInfo call(const std::string& cover_url, bool enabled = true, bool playing = true) {
        const std::size_t before = published_count();
        auto status = link().set(OsNowPlaying{enabled, playing, "Night Bus", "Voltfold",
                                              "ORVANE · DRUM & BASS", cover_url});
        EXPECT_TRUE(status) << status.error();
        // Taken only after set() has returned, because the publishing callback locks the same
        // mutex.
        std::lock_guard lock(mutex);
        EXPECT_EQ(published.size(), before + 1);
        // The check above does not stop the function, so an empty list needs its own answer here.
        return published.empty() ? NowPlayingInfo{} : published.back();
    }

    std::size_t published_count() {
        std::lock_guard lock(mutex);
        return published.size();
    }
    std::size_t cover_requests() const { return server.requests().size(); }

    // The folder's entries: the published file and nothing half-written beside it.
    std::vector<std::string> folder_entries() const {
        // Directory order is unspecified, so the result can be compared directly only when it has
        // at most one entry.
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder)) {
            names.push_back(e.path().filename().string());
        }
        return names;
    }

    // The mutex and the reply come before the server, whose handler uses both, so they are
    // constructed before it and destroyed after it.
    std::mutex reply_mutex;
    Reply reply = image(image_bytes('a'));
    ScriptedHttpServer server{[this](const ScriptedHttpServer::Request&) {
        std::lock_guard lock(reply_mutex);
        return reply;
    }};
    void set_reply(Reply r) {
        std::lock_guard lock(reply_mutex);
        reply = std::move(r);
    }

    // The folder must be declared before the reference to its path, and before the link, so that
    // it outlives both.
    test::TempFolder temp_{"orvane-cover-test"};
    const fs::path& folder = temp_.path();
    CoverDownloadLimits limits;
    std::mutex mutex;
    std::vector<NowPlayingInfo> published;
    // Desktops that have not yet taken what was published: their "shown" calls wait here.
    bool hold_shown = false;
    std::vector<std::function<void()>> held_shown;
    // Last of the members, so it is destroyed first, while the mutex and lists its callback uses
    // still exist.
    std::unique_ptr<OsNowPlayingLink> link_;
};

TEST_F(CoverPublishing, PublishesTheTrackWithItsDownloadedCoverAndReusesIt) {
    const auto first = call("/cover.php?sid=1&k=Night%20Bus");
    EXPECT_EQ(first.title, "Night Bus");
    EXPECT_EQ(first.artist, "Voltfold");
    EXPECT_EQ(first.album, "ORVANE · DRUM & BASS");
    EXPECT_TRUE(first.playing);
    ASSERT_FALSE(first.art_url.empty());
    EXPECT_EQ(path_of(first.art_url).parent_path(), folder);
    EXPECT_EQ(read_file(path_of(first.art_url)), image_bytes('a'));
    ASSERT_EQ(server.requests().size(), 1u);
    // The escape arrives as it was written, neither decoded nor escaped a second time.
    EXPECT_EQ(server.requests()[0].target, "/cover.php?sid=1&k=Night%20Bus");

    // The same address, in another accepted form: no second download, the same file.
    const auto again = call(server.url() + "/cover.php?sid=1&k=Night%20Bus#top", true, false);
    EXPECT_EQ(again.art_url, first.art_url);
    // Reusing the cover does not hold back the rest: the new playing state is still published.
    EXPECT_FALSE(again.playing);
    EXPECT_EQ(cover_requests(), 1u);
    EXPECT_EQ(folder_entries().size(), 1u);
}

TEST_F(CoverPublishing, ANewCoverGetsANewFileAndTheOldOneIsRemoved) {
    const auto first = call("/cover.php?sid=1&track=1");
    set_reply(image(image_bytes('b'), "image/jpeg"));
    const auto second = call("/cover.php?sid=1&track=2");
    ASSERT_FALSE(second.art_url.empty());
    EXPECT_NE(second.art_url, first.art_url);
    EXPECT_TRUE(second.art_url.ends_with(".jpg")) << second.art_url;
    EXPECT_EQ(read_file(path_of(second.art_url)), image_bytes('b'));
    // The callback reports each record as shown at once, so the old file is already gone when the
    // call returns.
    EXPECT_FALSE(fs::exists(path_of(first.art_url)));
    EXPECT_EQ(folder_entries(), std::vector<std::string>{path_of(second.art_url).filename()});

    // Artwork turned off: no cover, no file, and the address is forgotten.
    const auto off = call("/cover.php?sid=1&track=2", false);
    EXPECT_EQ(off.art_url, "");
    EXPECT_EQ(off.title, "Night Bus");
    EXPECT_TRUE(folder_entries().empty());
    const auto back = call("/cover.php?sid=1&track=2");
    EXPECT_FALSE(back.art_url.empty());
    // One request for the first track, one for the second, and one more for the second after
    // artwork was off; the call with artwork off makes none.
    EXPECT_EQ(cover_requests(), 3u);
}

// Track notifications show the published cover of the address they name, and nothing else:
// the file is the link's own, found by the cover address's rules, never a path from outside.
TEST_F(CoverPublishing, OtherFeaturesGetThePublishedCoverOfTheirAddressOnly) {
    EXPECT_EQ(link().published_cover("/cover.php?sid=1&track=1"), std::nullopt);
    const auto shown = call("/cover.php?sid=1&track=1");
    ASSERT_FALSE(shown.art_url.empty());
    const fs::path file = path_of(shown.art_url);
    // Relative, without a leading slash, with a fragment or with the full origin: all four
    // spellings lead to the same key.
    for (const std::string& same :
         {std::string("/cover.php?sid=1&track=1"), std::string("cover.php?sid=1&track=1#big"),
          server.url() + "/cover.php?sid=1&track=1"}) {
        EXPECT_EQ(link().published_cover(same), file.string()) << same;
    }
    // Even the published file's own path, plain or as a file address, is refused, because the
    // lookup goes by cover address.
    for (const std::string& other :
         {std::string(""), std::string("/cover.php?sid=1&track=2"), file.string(),
          "file://" + file.string(),
          std::string("https://elsewhere.test/cover.php?sid=1&track=1")}) {
        EXPECT_EQ(link().published_cover(other), std::nullopt) << other;
    }
    // Artwork turned off: nothing is published, so there is nothing to show either.
    call("/cover.php?sid=1&track=1", false);
    EXPECT_EQ(link().published_cover("/cover.php?sid=1&track=1"), std::nullopt);
}

TEST_F(CoverPublishing, AnswersThatAreNoImageGiveNoArtworkAndAreTriedAgain) {
    struct Case {
        const char* what;
        Reply reply;
        const char* extension;  // nullptr: no artwork
    };
    const std::string bytes = image_bytes('c');
    // The size boundary lies between 31 bytes, refused, and 32, accepted. The reply that is cut
    // short sends 600 bytes under a promised length of 900, so it fails although what did arrive
    // is long enough.
    const Case cases[] = {
        {"png", image(bytes, "image/png"), ".png"},
        {"png with parameters", image(bytes, "Image/PNG; q=1"), ".png"},
        {"webp is stored as jpg", image(bytes, "image/webp"), ".jpg"},
        {"no type is taken as jpeg", ScriptedHttpServer::answer(200, bytes), ".jpg"},
        {"html", image(bytes, "text/html"), nullptr},
        {"octet stream", image(bytes, "application/octet-stream"), nullptr},
        {"error status", ScriptedHttpServer::answer(404, bytes, {{"Content-Type", "image/png"}}),
         nullptr},
        {"20 bytes", image(std::string(20, 'x')), nullptr},
        {"31 bytes", image(std::string(31, 'x')), nullptr},
        {"32 bytes", image(std::string(32, 'x')), ".png"},
        {"cut short",
         Reply{false,
               "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\n"
               "Content-Length: 900\r\n\r\n" +
                   bytes,
               {}},
         nullptr},
        {"no answer", Reply{}, nullptr},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        set_reply(c.reply);
        // Each case gets an address of its own; a repeated one could be answered from the stored
        // cover without any request.
        const std::string address = "/cover.php?case=" + std::to_string(++n);
        const std::size_t requests = cover_requests();
        const auto info = call(address);
        EXPECT_EQ(info.title, "Night Bus");
        if (c.extension == nullptr) {
            EXPECT_EQ(info.art_url, "");
            // The same address is asked again by the next call.
            call(address);
            // One request from each of the two calls: a failure is not remembered as the answer
            // for that address.
            EXPECT_EQ(cover_requests(), requests + 2);
        } else {
            EXPECT_TRUE(info.art_url.ends_with(c.extension)) << info.art_url;
            EXPECT_EQ(cover_requests(), requests + 1);
        }
        // A new cover replaces the one before it, so files do not pile up over the cases.
        EXPECT_LE(folder_entries().size(), 1u);
    }
}

TEST_F(CoverPublishing, AHugeCoverIsCutAtTwoMebibytes) {
    const std::string huge = image_bytes('h', 50u * 1024 * 1024);
    set_reply(image(huge, "image/jpeg"));
    const auto info = call("/cover.php?huge");
    ASSERT_FALSE(info.art_url.empty());
    const std::string stored = read_file(path_of(info.art_url));
    // Reaching the cap still gives artwork, made of the first kMaxCoverBytes bytes, unlike a
    // connection that breaks off early.
    EXPECT_EQ(stored.size(), kMaxCoverBytes);
    EXPECT_EQ(stored, huge.substr(0, kMaxCoverBytes));
}

TEST_F(CoverPublishing, NeverAsksAnythingButTheOriginsCoverScript) {
    // The last address starts with the script's path but would resolve to another script, so
    // comparing the beginning is not enough.
    for (const std::string& address :
         {std::string("https://elsewhere.example/cover.php?sid=1"), server.url() + "/img.png",
          std::string("data:image/png;base64,AAAA"), std::string("blob:x"), std::string(""),
          server.url() + "/cover.php/../nowplaying.php"}) {
        SCOPED_TRACE(address);
        EXPECT_EQ(call(address).art_url, "");
    }
    // The refusal comes before any connection: not even the test's own origin sees a request.
    EXPECT_EQ(cover_requests(), 0u);
}

TEST_F(CoverPublishing, ADrippingOrStalledServerGivesNoArtworkWithinTheLimits) {
    // Set before the first call, which creates the link with these values.
    limits.read = std::chrono::milliseconds(400);
    limits.total = std::chrono::milliseconds(1200);
    struct Case {
        const char* what;
        Reply reply;
    };
    Reply drip = image(image_bytes('d', 200));
    // The 200 bytes would take about ten seconds. Each gap is well below the 400 ms read limit, so
    // it takes the total limit to end this one.
    drip.body_byte_gap = std::chrono::milliseconds(50);  // steady, never idle for a read limit
    Reply stall_after_head{false, "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\n\r\n", {}, true};
    const Case cases[] = {{"drip", drip},
                          {"stall before the head", ScriptedHttpServer::stall()},
                          {"stall after the head", stall_after_head}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        set_reply(c.reply);
        const std::size_t requests = cover_requests();
        const auto start = Clock::now();
        EXPECT_EQ(call("/cover.php?slow=" + std::to_string(++n)).art_url, "");
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
        // Exactly one request: the call does not try again by itself after giving up.
        EXPECT_EQ(cover_requests(), requests + 1);
    }
}

TEST_F(CoverPublishing, FollowsRedirectsOnTheWebOnly) {
    struct Case {
        const char* location;
        bool artwork;
    };
    // The first target shows that a redirect may lead away from the cover script. The second leads
    // back to an address that redirects again, so no image is ever reached.
    const Case cases[] = {{"/art/1.png", true},
                          {"/cover.php?loop", false},
                          {"ftp://127.0.0.1/c.png", false},
                          {"file:///etc/hostname", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.location);
        // The image itself is at /art/; everything else redirects again.
        ScriptedHttpServer origin([&](const ScriptedHttpServer::Request& r) {
            if (r.target.starts_with("/art/")) {
                return image(image_bytes('r'));
            }
            return ScriptedHttpServer::answer(302, "", {{"Location", c.location}});
        });
        // The fixture's link is bound to the fixture's server, so this origin needs its own. It is
        // declared after the server and therefore goes first at the end of each round.
        auto own = make_link(origin.url(), folder);
        ASSERT_TRUE(own->set(OsNowPlaying{true, true, "t", "a", "b", "/cover.php?r"}));
        EXPECT_EQ(!published.back().art_url.empty(), c.artwork);
    }
}

TEST_F(CoverPublishing, ALinkPlantedAtTheFileNameIsNeitherFollowedNorReplaced) {
    const std::string key = server.url() + "/cover.php?sid=1";
    const fs::path target = folder / "victim";
    { std::ofstream(target) << "keep me"; }
    // The name is predictable here: a fresh link starts at serial 1 and uses the absolute address
    // as the key, not the relative one it was given.
    const fs::path planted = folder / cover_file_name(key, "png", 1);
    fs::create_symlink(target, planted);

    EXPECT_EQ(call("/cover.php?sid=1").art_url, "");
    // Writing through the link would have changed this file.
    EXPECT_EQ(read_file(target), "keep me");
    EXPECT_TRUE(fs::is_symlink(planted));
    // The next call downloads again, under a new name, and succeeds.
    EXPECT_FALSE(call("/cover.php?sid=1").art_url.empty());
}

// In a folder every user can write to (the /tmp fallback), names another user could guess and
// take first would cost the artwork; there they are drawn at random.
TEST_F(CoverPublishing, InAFolderOtherUsersShareCoverNamesCannotBeGuessed) {
    // Writable by everyone with the sticky bit set, the same mode as a usual /tmp.
    fs::permissions(folder, fs::perms::all | fs::perms::sticky_bit);
    const std::string key = server.url() + "/cover.php?sid=1";
    const fs::path target = folder / "victim";
    { std::ofstream(target) << "keep me"; }
    // Four serials are occupied, so merely counting on from a taken name would not help the first
    // few attempts.
    for (std::uint64_t serial = 1; serial <= 4; ++serial) {
        fs::create_symlink(target, folder / cover_file_name(key, "png", serial));
    }
    for (const char* cover : {"/cover.php?sid=1", "/cover.php?sid=1&b"}) {
        const std::string art = call(cover).art_url;
        EXPECT_FALSE(art.empty()) << cover;
        // symlink_status looks at the entry itself. Following a planted link would find the
        // regular file behind it and pass wrongly.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path_of(art)))) << art;
    }
    EXPECT_EQ(read_file(target), "keep me");
}

TEST_F(CoverPublishing, AFolderThatCannotTakeFilesGivesNoArtworkButTheTrack) {
    // This subfolder is never created, so there is nowhere to put the file, yet the call must
    // succeed with the track's texts.
    auto own = make_link(server.url(), folder / "gone");
    ASSERT_TRUE(own->set(OsNowPlaying{true, true, "t", "a", "b", "/cover.php?x"}));
    EXPECT_EQ(published.back().art_url, "");
    EXPECT_EQ(published.back().title, "t");
}

// Folder modes do not stop root: the test suite runs this case again without the override
// capability (setpriv), and skips it where writing would still succeed.
TEST_F(CoverPublishing, AReadOnlyFolderGivesNoArtworkButTheTrack) {
    const fs::path locked = folder / "locked";
    fs::create_directory(locked);
    // Read and execute permission stay, so the folder can still be listed by the emptiness check
    // below.
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    if (::access(locked.c_str(), W_OK) == 0) {
        GTEST_SKIP() << "this user may write into a read-only folder";
    }
    auto own = make_link(server.url(), locked);
    ASSERT_TRUE(own->set(OsNowPlaying{true, true, "t", "a", "b", "/cover.php?x"}));
    EXPECT_EQ(published.back().art_url, "");
    EXPECT_EQ(published.back().title, "t");
    // The download did take place, so the missing artwork comes from the failed write and not from
    // an earlier refusal.
    EXPECT_EQ(cover_requests(), 1u);
    EXPECT_TRUE(fs::is_empty(locked));
    fs::permissions(locked, fs::perms::owner_all);
}

TEST_F(CoverPublishing, TheReplacedCoverStaysUntilTheDesktopShowsTheNewOne) {
    hold_shown = true;
    const auto first = call("/cover.php?sid=1&track=1");
    set_reply(image(image_bytes('b')));
    const auto second = call("/cover.php?sid=1&track=2");
    ASSERT_EQ(held_shown.size(), 2u);
    // Neither record has been reported as shown yet, so a desktop may still be reading the first
    // file.
    EXPECT_TRUE(fs::exists(path_of(first.art_url)));
    // Reported in the order of publication. Afterwards the replaced file is gone, while the
    // current one must survive both reports.
    for (auto& shown : held_shown) {
        shown();
    }
    EXPECT_FALSE(fs::exists(path_of(first.art_url)));
    EXPECT_TRUE(fs::exists(path_of(second.art_url)));
}

TEST_F(CoverPublishing, EveryWayOutRemovesThePublishedFileButNoOtherCopysFiles) {
    const auto info = call("/cover.php?sid=4");
    ASSERT_TRUE(fs::exists(path_of(info.art_url)));
    // The name follows the same pattern as the link's own files, so removal has to go by what this
    // process owns and not by matching names.
    const fs::path other = folder / cover_file_name("another copy's cover", "png", 1);
    { std::ofstream(other) << "theirs"; }
    // What a signal's end and the restart hand-over run, with the link still alive.
    remove_owned_temp_paths();
    EXPECT_FALSE(fs::exists(path_of(info.art_url)));
    EXPECT_EQ(read_file(other), "theirs");
}

TEST_F(CoverPublishing, ThePublishedFileGoesWithTheLink) {
    const auto info = call("/cover.php?sid=4");
    ASSERT_TRUE(fs::exists(path_of(info.art_url)));
    // The folder itself still exists at this point, so the file's disappearance is the link's
    // doing and not the folder's cleanup.
    link_.reset();
    EXPECT_FALSE(fs::exists(path_of(info.art_url)));
}

}  // namespace
}  // namespace orvane::media
