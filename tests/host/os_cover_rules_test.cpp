/*
 * Checks the rules behind the system's now-playing display without any network or disk access
 * apart from loading a rule table. They cover turning a cover address into a key, choosing between
 * a downloaded and a stored cover, naming the cover file and its address, mapping remote commands
 * to host events, and reading the payload of a call. Most tests walk a table of cases, and each
 * works on plain values with no shared state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <string>

#include "host/event_sources.hpp"
#include "media/cover_decision.hpp"
#include "media/cover_file.hpp"
#include "media/cover_key.hpp"
#include "media/os_now_playing_payload.hpp"
#include "support/rule_table.hpp"

namespace orvane::media {
namespace {

using nlohmann::json;

constexpr const char* kOrigin = "https://orvane.ru";

TEST(CoverKey, FollowsTheCoverAddressTableTheDocumentSharesWithTheHost) {
    const json table = test::rule_table("cover-address.json");
    for (const auto& c : table["cases"]) {
        SCOPED_TRACE(c["name"].get<std::string>());
        // A case's own origin wins over the table's; with neither, the origin is the empty string.
        const std::string origin = c.value("origin", table.value("origin", std::string()));
        const auto& want = c.contains("host") ? c["host"] : c["address"];
        EXPECT_EQ(cover_key(true, c["given"].get<std::string>(), origin), want.get<std::string>());
    }
}

TEST(CoverKey, IsEmptyWhenArtworkIsOffOrTheAddressIsTooLong) {
    EXPECT_EQ(cover_key(false, "https://orvane.ru/cover.php?sid=1", kOrigin), "");
    // The limit is filled by the query value alone, so the 13 characters before it push even the
    // relative form over.
    const std::string long_query = "/cover.php?k=" + std::string(kMaxCoverUrlBytes, 'a');
    EXPECT_EQ(cover_key(true, long_query, kOrigin), "");
}

// A download that produced a file is taken whatever is stored. A stored cover is kept only if
// nothing was downloaded and the addresses match. The first row shows that an empty key gives no
// cover even though it equals the empty stored address.
TEST(CoverDecision, FollowsTheTable) {
    struct Case {
        const char* key;
        bool downloaded;
        bool got_file;
        const char* stored;
        CoverChoice choice;
    };
    const Case cases[] = {
        {"", false, false, "", CoverChoice::none},
        {"", false, false, "K", CoverChoice::none},
        {"K", true, true, "", CoverChoice::take_download},
        // Another call stored a different address meanwhile: the later decision wins.
        {"K", true, true, "J", CoverChoice::take_download},
        {"K", false, false, "K", CoverChoice::keep_stored},
        // A failed download forgets the address, so the next call tries again.
        {"K", true, false, "", CoverChoice::none},
        {"K", true, false, "K", CoverChoice::none},
        // The stored address changed while this call thought it current.
        {"K", false, false, "J", CoverChoice::none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.key << ' ' << c.downloaded << c.got_file << ' ' << c.stored);
        EXPECT_EQ(decide_cover(c.key, c.downloaded, c.got_file, c.stored), c.choice);
    }
}

TEST(RemoteCommand, PlayAndPauseBothToggleAndStopIsIgnored) {
    using R = RemoteCommand;
    using E = orvane::HostEvent;
    // Play and pause share one event, so the command does not tell the receiver which state was
    // wanted.
    const std::pair<R, std::optional<E>> cases[] = {
        {R::play, E::TogglePlayback},       {R::pause, E::TogglePlayback},
        {R::play_pause, E::TogglePlayback}, {R::next, E::StationNext},
        {R::previous, E::StationPrev},      {R::stop, std::nullopt},
    };
    for (const auto& [command, event] : cases) {
        EXPECT_EQ(orvane::host_event_for(command), event) << static_cast<int>(command);
    }
}

// The name depends on the address, the extension and the serial alone: the same three give the
// same name again, and changing the address or the serial changes it.
TEST(CoverFileName, ChangesWithTheAddressAndWithEveryDownload) {
    const auto a1 = cover_file_name("https://o/cover.php?k=a", "png", 1);
    const auto b1 = cover_file_name("https://o/cover.php?k=b", "png", 1);
    const auto a2 = cover_file_name("https://o/cover.php?k=a", "png", 2);
    EXPECT_NE(a1, b1);
    EXPECT_NE(a1, a2);
    EXPECT_EQ(a1, cover_file_name("https://o/cover.php?k=a", "png", 1));
    EXPECT_TRUE(a1.starts_with("orvane-os-cover-")) << a1;
    EXPECT_TRUE(cover_file_name("k", "jpg", 7).ends_with("-7.jpg"));
    // The address contains slashes; one left in the name would make it a path into another folder.
    EXPECT_EQ(a1.find('/'), std::string::npos);
}

TEST(CoverFileUrl, IsAFileAddressThatClientsCanParse) {
    EXPECT_EQ(file_url("/tmp/orvane-os-cover-1a2b3c4d-1.png"),
              "file:///tmp/orvane-os-cover-1a2b3c4d-1.png");
    // A bare "#" would start a fragment and a bare "%" an escape, so a client would look for a
    // different file. Encoded, they become %23 and %25, and a space becomes %20.
    EXPECT_EQ(file_url("/home/j d/tmp/c#1%.png"), "file:///home/j%20d/tmp/c%231%25.png");
    // A drive path has no leading slash, so a third one is added, and backslashes turn into
    // forward slashes.
    EXPECT_EQ(file_url("C:\\Temp\\c.png"), "file:///C:/Temp/c.png");
}

TEST(OsNowPlayingPayload, ReadsTheRecordUnderPayload) {
    const json args = {{"payload",
                        {{"enabled", true},
                         {"playing", false},
                         {"title", "Night Bus"},
                         {"artist", "Voltfold"},
                         {"album", "ORVANE · DRUM & BASS"},
                         {"coverUrl", "https://orvane.ru/cover.php?sid=6"}}}};
    auto p = read_os_now_playing(args);
    ASSERT_TRUE(p) << p.error();
    EXPECT_TRUE(p.value().enabled);
    EXPECT_FALSE(p.value().playing);
    EXPECT_EQ(p.value().title, "Night Bus");
    EXPECT_EQ(p.value().artist, "Voltfold");
    EXPECT_EQ(p.value().album, "ORVANE · DRUM & BASS");
    EXPECT_EQ(p.value().cover_url, "https://orvane.ru/cover.php?sid=6");
}

TEST(OsNowPlayingPayload, RefusesRecordsThatDoNotFitNamingTheMember) {
    const json good = {{"enabled", true}, {"playing", true}, {"title", "t"},
                       {"artist", "a"},   {"album", "b"},    {"coverUrl", ""}};
    struct Case {
        json args;
        // Text the error must contain, so that a caller can tell which member was wrong.
        const char* names;
    };
    // Both helpers change a copy of the good record, so each case has exactly one fault.
    auto without = [&](const char* member) {
        json p = good;
        p.erase(member);
        return json{{"payload", p}};
    };
    auto with = [&](const char* member, json value) {
        json p = good;
        p[member] = std::move(value);
        return json{{"payload", p}};
    };
    // The first case passes the good record without its "payload" wrapper. A number is not
    // accepted for a flag, nor null for a text.
    const Case cases[] = {
        {good, "payload"},
        {json{{"payload", "x"}}, "payload"},
        {without("enabled"), "payload.enabled"},
        {without("coverUrl"), "payload.coverUrl"},
        {with("playing", 1), "payload.playing"},
        {with("title", json::array()), "payload.title"},
        {with("album", nullptr), "payload.album"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.dump());
        auto p = read_os_now_playing(c.args);
        ASSERT_FALSE(p);
        EXPECT_NE(p.error().find(c.names), std::string::npos) << p.error();
        EXPECT_NE(p.error().find("set_os_now_playing"), std::string::npos) << p.error();
    }
}

TEST(OsNowPlayingPayload, BoundsTextsAtACharacterAndDropsNulAndOverlongCovers) {
    // 1023 ASCII bytes, then a two-byte letter that would straddle the limit.
    const std::string title = std::string(1023, 't') + "\xD0\xAF" + "tail";
    // The explicit length of 3 keeps the NUL inside the artist; without it the string would end
    // after "a".
    const json args = {{"payload",
                        {{"enabled", true},
                         {"playing", true},
                         {"title", title},
                         {"artist", std::string("a\0b", 3)},
                         {"album", ""},
                         {"coverUrl", "/cover.php?k=" + std::string(kMaxCoverUrlBytes, 'x')}}}};
    auto p = read_os_now_playing(args);
    ASSERT_TRUE(p) << p.error();
    // Cutting at 1024 bytes would keep half of the two-byte letter, so the whole letter goes and
    // 1023 bytes remain.
    EXPECT_EQ(p.value().title, std::string(1023, 't'));
    EXPECT_EQ(p.value().artist, "ab");
    // An overlong address is dropped whole, since a shortened one would name something else, and
    // the rest of the record is still accepted.
    EXPECT_EQ(p.value().cover_url, "");
}

}  // namespace
}  // namespace orvane::media
