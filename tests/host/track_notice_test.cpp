// What the document may ask the desktop to show for a new track: the arguments it sends, read
// and bounded before anything reaches the notification service.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "media/os_now_playing_payload.hpp"
#include "media/track_notice.hpp"

namespace orvane::media {
namespace {

using json = nlohmann::json;

// A valid set of arguments; the refusal cases spoil one of them at a time, so a refusal can be
// laid to that one.
json notice_args() {
    return {{"title", "Night Bus 174"},
            {"artist", "Voltfold"},
            {"channel", "DRUM & BASS"},
            {"coverUrl", "/cover.php?sid=6&track=3"}};
}

TEST(TrackNoticeArguments, AWellFormedNoticeIsReadAsSent) {
    auto read = read_track_notice(notice_args());
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read.value().title, "Night Bus 174");
    EXPECT_EQ(read.value().artist, "Voltfold");
    EXPECT_EQ(read.value().channel, "DRUM & BASS");
    EXPECT_EQ(read.value().cover_url, "/cover.php?sid=6&track=3");

    // At the limits, and in any script.
    json args = notice_args();
    // The letter я takes two bytes in UTF-8, so 1022 letters and this one make exactly 1024 bytes,
    // the longest title accepted.
    args["title"] = std::string(kMaxTrackTextBytes - 2, 'a') + "я";
    // Markup and entities must come back exactly as sent: reading neither strips nor escapes them.
    args["artist"] = "Мельница <b>&amp;</b>";
    // An empty channel is accepted, while an empty title is refused in the next test.
    args["channel"] = "";
    args["coverUrl"] = std::string(kMaxCoverUrlBytes, 'c');
    read = read_track_notice(args);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read.value().title.size(), kMaxTrackTextBytes);
    EXPECT_EQ(read.value().artist, "Мельница <b>&amp;</b>");
}

TEST(TrackNoticeArguments, WhatCannotBeShownIsRefusedNamingTheArgument) {
    struct Case {
        const char* what;
        const char* name;
        json value;  // null: the argument is left out
        const char* refusal;
    };
    // Over-long values exceed their limit by one byte. Strings holding a NUL are given their
    // length, 9 and 12, since a plain literal would end at the NUL. The C1 case is split into two
    // literals because the hex escape would otherwise take in the B of "Bus" as a further digit.
    const Case cases[] = {
        {"missing title", "title", nullptr, "missing required argument title"},
        {"empty title", "title", "", "argument title must not be empty"},
        {"title not text", "title", 174, "argument title must be a string"},
        {"artist not text", "artist", json::array({"Voltfold"}),
         "argument artist must be a string"},
        {"missing channel", "channel", nullptr, "missing required argument channel"},
        {"missing cover", "coverUrl", nullptr, "missing required argument coverUrl"},
        {"title too long", "title", std::string(kMaxTrackTextBytes + 1, 'a'),
         "argument title must be at most 1024 bytes long"},
        {"channel too long", "channel", std::string(kMaxTrackTextBytes + 1, 'b'),
         "argument channel must be at most 1024 bytes long"},
        {"cover address too long", "coverUrl", std::string(kMaxCoverUrlBytes + 1, 'c'),
         "argument coverUrl must be at most 2048 bytes long"},
        {"NUL in a title", "title", std::string("Night\0Bus", 9),
         "argument title must not hold control characters"},
        {"line break", "artist", "Volt\nfold", "argument artist must not hold control characters"},
        {"escape character", "channel", "DRUM \x1b[31m", "argument channel must not hold control"},
        {"DEL", "title", "Night\x7f", "argument title must not hold control characters"},
        {"C1 control", "title",
         "Night\xC2\x85"
         "Bus",
         "argument title must not hold control"},
        {"NUL in the cover address", "coverUrl", std::string("/cover.php\0x", 12),
         "argument coverUrl must not hold control characters"},
    };
    for (const auto& c : cases) {
        json args = notice_args();
        // Null marks an argument to erase, so this table cannot show what happens to a null that
        // is really sent.
        if (c.value.is_null())
            args.erase(c.name);
        else
            args[c.name] = c.value;
        auto read = read_track_notice(args);
        ASSERT_FALSE(read) << c.what;
        // Only a piece of the message is looked for, which lets some rows give a shortened text.
        EXPECT_NE(read.error().find(c.refusal), std::string::npos)
            << c.what << ": " << read.error();
        // The refusal must also name the command, not just the argument.
        EXPECT_NE(read.error().find("notify_track"), std::string::npos) << c.what;
    }
}

TEST(TrackNoticeArguments, LengthIsCountedInBytesNotCharacters) {
    // 600 Cyrillic letters are 1200 bytes: too long, though far fewer characters.
    json args = notice_args();
    std::string cyrillic;
    for (int i = 0; i < 600; ++i)
        cyrillic += "ж";
    args["artist"] = cyrillic;
    auto read = read_track_notice(args);
    ASSERT_FALSE(read);
    // The count of 600 lies below 1024 and the byte length of 1200 above it, so a check that
    // counted characters would let this artist through.
    EXPECT_NE(read.error().find("argument artist must be at most 1024 bytes"), std::string::npos);
}

TEST(TrackNoticeText, TheBodyNamesTheArtistOverTheChannelWithoutRepeatingIt) {
    struct Case {
        const char* artist;
        const char* channel;
        const char* body;
    };
    // Artist and channel take a line each; when they are equal, or one is empty, a single line
    // without a line break is left.
    const Case cases[] = {
        {"Voltfold", "DRUM & BASS", "Voltfold\nDRUM & BASS"},
        // A track line without an artist names the station in its place.
        {"DRUM & BASS", "DRUM & BASS", "DRUM & BASS"},
        {"", "DRUM & BASS", "DRUM & BASS"},
        {"Voltfold", "", "Voltfold"},
    };
    for (const auto& c : cases) {
        // The title is filled in but expected in none of the bodies.
        TrackNotice notice{"Night Bus", c.artist, c.channel, ""};
        EXPECT_EQ(track_notice_body(notice), c.body) << c.artist << " / " << c.channel;
    }
}

}  // namespace
}  // namespace orvane::media
