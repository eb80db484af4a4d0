#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/bridge_message.hpp"
#include "host/command_args.hpp"
#include "host/commands.hpp"

namespace orvane {
namespace {

using nlohmann::json;

TEST(BridgeMessage, EnvelopeIsParsedOrRefusedWithAReason) {
    struct Case {
        const char* text;
        bool ok;
        const char* error_part;
    };
    const Case cases[] = {
        {R"({"kind":"command","name":"quit_app","args":{}})", true, ""},
        {R"({"kind":"command","name":"quit_app"})", true, ""},
        {R"({"kind":"command","name":"quit_app","args":null})", true, ""},
        {R"({"kind":"command","name":"x","args":[1]})", false, "not an object"},
        {R"({"kind":"command"})", false, "lacks kind or name"},
        {R"([1,2])", false, "not an object"},
        {R"({"kind":"command","name":)", false, "not JSON"},
        {R"({"kind":"command","name":"a","args":{"sid":1,"sid":2}})", false,
         "command a: duplicate member sid"},
        {R"({"kind":"command","name":"set_os_now_playing","args":{"payload":{"title":"a","title":"b"}}})",
         false, "command set_os_now_playing: duplicate member payload.title"},
        {R"({"kind":"command","kind":"window","name":"a"})", false, "duplicate member kind"},
    };
    for (const auto& c : cases) {
        auto msg = parse_bridge_message(c.text);
        EXPECT_EQ(msg.ok(), c.ok) << c.text;
        if (!c.ok && !msg.ok()) {
            EXPECT_NE(msg.error().find(c.error_part), std::string::npos) << msg.error();
        }
    }
}

TEST(BridgeMessage, SameMemberNameInSiblingObjectsIsNotADuplicate) {
    auto msg = parse_bridge_message(
        R"({"kind":"window","name":"set_size","args":{"size":{"type":"Logical","width":1},"other":{"type":"x"}}})");
    ASSERT_TRUE(msg.ok()) << msg.error();
    EXPECT_EQ(msg.value().args["size"]["width"], 1);
}

TEST(Permissions, OnlyListedOperationsPass) {
    const char* const list[] = {"command:quit_app", "window:set_title", "image:*", "event:listen"};
    struct Case {
        const char* kind;
        const char* name;
        bool allowed;
    };
    const Case cases[] = {
        {"command", "quit_app", true},
        {"command", "Quit_app", false},
        {"command", "quit_ap", false},
        {"command", "quit_app ", false},
        {"command", "open_input_permissions", false},
        {"window", "set_title", true},
        {"window", "quit_app", false},
        {"image", "from_bytes", true},
        {"imagex", "from_bytes", false},
        {"event", "listen", true},
        {"event", "emit", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_permitted(list, c.kind, c.name), c.allowed) << c.kind << ":" << c.name;
    }
}

TEST(CommandTable, DecodesKnownNamesAndRefusesBadArgumentsNamingBoth) {
    struct Case {
        const char* name;
        const char* args;
        enum { Unknown, Ok, Refused } outcome;
    };
    const Case cases[] = {
        {"quit_app", "{}", Case::Ok},
        {"quit_app", R"({"ignored":true})", Case::Ok},
        {"left_mouse_down", "{}", Case::Ok},
        {"stream_proxy_base", "{}", Case::Ok},
        {"fetch_nowplaying", R"({"sid":3})", Case::Ok},
        {"fetch_nowplaying", R"({"sid":0})", Case::Ok},  // range is the command's own check
        {"fetch_nowplaying", R"({"sid":4294967295})", Case::Ok},
        {"fetch_nowplaying", "{}", Case::Refused},
        {"fetch_nowplaying", R"({"sid":null})", Case::Refused},
        {"fetch_nowplaying", R"({"sid":-1})", Case::Refused},
        {"fetch_nowplaying", R"({"sid":1.5})", Case::Refused},
        {"fetch_nowplaying", R"({"sid":"3"})", Case::Refused},
        {"fetch_nowplaying", R"({"sid":4294967296})", Case::Refused},
        {"fetch_nowplaying", R"({"Sid":3})", Case::Refused},
        {"Quit_app", "{}", Case::Unknown},
        {"open_input_permissions", "{}", Case::Unknown},
        {"", "{}", Case::Unknown},
    };
    for (const auto& c : cases) {
        auto decoded = commands::decode(c.name, json::parse(c.args));
        SCOPED_TRACE(std::string(c.name) + " " + c.args);
        switch (c.outcome) {
            case Case::Unknown:
                EXPECT_FALSE(decoded.has_value());
                break;
            case Case::Ok:
                ASSERT_TRUE(decoded.has_value());
                EXPECT_TRUE(decoded->ok()) << decoded->error();
                break;
            case Case::Refused:
                ASSERT_TRUE(decoded.has_value());
                ASSERT_FALSE(decoded->ok());
                EXPECT_NE(decoded->error().find("sid"), std::string::npos) << decoded->error();
                EXPECT_NE(decoded->error().find(c.name), std::string::npos) << decoded->error();
                break;
        }
    }
}

TEST(CommandTable, SidIsCarriedThroughAndOnlyTheFetchRunsOnThePool) {
    auto fetch = commands::decode("fetch_nowplaying", json{{"sid", 6}});
    ASSERT_TRUE(fetch && fetch->ok());
    EXPECT_EQ(std::get<commands::FetchNowplaying>(fetch->value()).sid, 6u);
    EXPECT_TRUE(commands::runs_async(fetch->value()));
    for (const char* sync : {"quit_app", "left_mouse_down", "stream_proxy_base"}) {
        auto c = commands::decode(sync, json::object());
        ASSERT_TRUE(c && c->ok());
        EXPECT_FALSE(commands::runs_async(c->value())) << sync;
    }
}

TEST(ArgReader, RecordMembersAreCheckedAndNamedWithTheirRecord) {
    json args = json::parse(R"({"payload":{"enabled":true,"title":5},"minW":null,"maxW":"x"})");
    ArgReader reader("set_os_now_playing", args);
    auto payload = reader.record("payload");
    ASSERT_TRUE(payload.ok());
    EXPECT_TRUE(payload.value().boolean("enabled").value());
    auto title = payload.value().string("title");
    ASSERT_FALSE(title.ok());
    EXPECT_NE(title.error().find("payload.title"), std::string::npos) << title.error();
    auto artist = payload.value().string("artist");
    ASSERT_FALSE(artist.ok());
    EXPECT_NE(artist.error().find("missing required argument payload.artist"), std::string::npos);

    EXPECT_FALSE(reader.optional_number("minW").value().has_value());
    EXPECT_FALSE(reader.optional_number("minH").value().has_value());
    EXPECT_FALSE(reader.optional_number("maxW").ok());
    EXPECT_FALSE(ArgReader("x", json::object()).record("payload").ok());
}

}  // namespace
}  // namespace orvane
