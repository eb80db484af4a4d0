/*
 * Checks how a JSON message from the document turns into a single answer or refusal. A message is
 * parsed into an envelope, held against the permission list and matched to a command row, whose
 * arguments are decoded before its work starts on the main thread, in the pool, or with a reply
 * given later. The first tests take these stages one by one; the fixture's tests run them together
 * through a BridgeDispatcher with fake services, a pool that holds its work until run_all(), and a
 * reply that records into an Outcome. That Outcome must stay in scope until its reply has been
 * given.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/command_args.hpp"
#include "host/bridge_dispatch.hpp"
#include "host/bridge_message.hpp"
#include "host/commands.hpp"
#include "host/json_bounds.hpp"
#include "support/loopback_socket.hpp"
#include "support/scripted_http_server.hpp"
#include "support/stub_host_services.hpp"

namespace orvane {
namespace {

using nlohmann::json;
using test::ScriptedHttpServer;

TEST(BridgeMessage, EnvelopeIsParsedOrRefusedWithAReason) {
    struct Case {
        const char* text;
        bool ok;
        const char* error_part;
    };
    // Missing args and null args are accepted like an empty object, while an array is refused. A
    // duplicate is reported with its full path, such as payload.title, and with the command's name
    // when the duplicate lies inside args.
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
        // A wrong verdict has already been reported above; the guard keeps error() from being
        // called on a message that parsed.
        if (!c.ok && !msg.ok()) {
            EXPECT_NE(msg.error().find(c.error_part), std::string::npos) << msg.error();
        }
    }
}

TEST(BridgeMessage, SameMemberNameInSiblingObjectsIsNotADuplicate) {
    // "type" occurs in both size and other. Duplicates are judged within one object, so a check
    // that pooled names across the whole message would wrongly refuse this one.
    auto msg = parse_bridge_message(
        R"({"kind":"window","name":"set_size","args":{"size":{"type":"Logical","width":1},"other":{"type":"x"}}})");
    ASSERT_TRUE(msg.ok()) << msg.error();
    EXPECT_EQ(msg.value().args["size"]["width"], 1);
}

TEST(Permissions, OnlyListedOperationsPass) {
    // An entry is a kind and a name joined by a colon. The star stands for any name of that kind,
    // but the kind itself must match whole, which is why imagex is refused.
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
    // Names match exactly: another case, a missing last letter or a trailing space is enough to be
    // refused, and a name listed under one kind gives nothing to another.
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
    // Decoding checks presence and type, and passes over members it does not know. For sid the
    // bounds are those of an unsigned 32-bit integer: 4294967295 is the largest that fits, and
    // 4294967296 is one too many. Member names are case-sensitive, so "Sid" counts as missing.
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
        const json args = json::parse(c.args);
        const commands::CommandRow* row = commands::find(commands::table(), c.name);
        SCOPED_TRACE(std::string(c.name) + " " + c.args);
        // An unknown name has no row, so there is nothing to decode and the rest of the loop would
        // dereference null.
        if (c.outcome == Case::Unknown) {
            EXPECT_EQ(row, nullptr);
            continue;
        }
        ASSERT_NE(row, nullptr);
        auto decoded = row->decode(ArgReader(c.name, args));
        if (c.outcome == Case::Ok) {
            EXPECT_TRUE(decoded.ok()) << decoded.error();
        } else {
            ASSERT_FALSE(decoded.ok());
            // Each refused case here is about sid, so the message has to name that argument as
            // well as the command it was meant for.
            EXPECT_NE(decoded.error().find("sid"), std::string::npos) << decoded.error();
            EXPECT_NE(decoded.error().find(c.name), std::string::npos) << decoded.error();
        }
    }
}

// --- the dispatcher -----------------------------------------------------------------------------

// What the document would receive.
struct Outcome {
    // Two flags and a count, rather than one state, let a test tell no reply from a refusal and
    // notice a second reply.
    bool answered = false;
    bool refused = false;
    std::string text;
    int replies = 0;
};

// Holds a reference, not a copy, so the Outcome must outlive this object. The dispatcher may keep
// the shared pointer until held work is done, which is why tests of pool commands declare their
// Outcome outside call().
class RecordingReply final : public CallReply {
  public:
    explicit RecordingReply(Outcome& out) : out_(out) {}
    void answer(const std::string& json_text) override {
        ++out_.replies;
        out_.answered = true;
        out_.text = json_text;
    }
    void refuse(const std::string& text) override {
        ++out_.replies;
        out_.refused = true;
        out_.text = text;
    }

  private:
    Outcome& out_;
};

class FakeServices final : public test::StubHostServices {
  public:
    void quit() override { ++quits; }
    std::string relay_base() const override { return relay; }
    bool left_button_down() const override { return button; }
    net::StationEndpoints station() const override { return endpoints; }
    // The three returns drive three paths in the dispatcher: a value becomes the answer, an error
    // is passed on as the refusal text, and nullopt is reported as an operation that is not
    // available.
    std::optional<Result<json>> window_operation(std::string_view name, const json&) override {
        if (name == "title")
            return Result<json>(json("ORVANE v.1.4.10"));
        if (name == "set_title")
            return Result<json>(
                make_error("window operation set_title: argument title must be a string"));
        return std::nullopt;
    }
    Status set_outer_frame(const window::FrameRequest& frame) override {
        frames.push_back(frame);
        return ok_status();
    }
    // Left as constructed unless a test fills it in; without an endpoint, check_update and
    // install_update are refused once their work runs.
    update::UpdateConfig update_config() const override { return update; }

    int quits = 0;
    update::UpdateConfig update;
    std::vector<window::FrameRequest> frames;
    std::string relay = "http://127.0.0.1:18766";
    bool button = true;
    net::StationEndpoints endpoints;
};

// Holds pool work until the test runs it, on a thread of its own, as the real pool would.
class HeldPool {
  public:
    PoolRunner runner() {
        // The returned function captures this pool by address, so the pool must outlive whatever
        // dispatcher holds the runner.
        return [this](std::function<Result<std::string>()> work,
                      std::function<void(Result<std::string>)> done) {
            held_.push_back({std::move(work), std::move(done)});
        };
    }
    size_t held() const { return held_.size(); }
    // Runs every held job off this thread, then hands each outcome back here.
    void run_all() {
        // A done callback must not queue new work: a push_back into held_ would invalidate this
        // loop.
        for (auto& job : held_) {
            Result<std::string> outcome = make_error("not run");
            std::thread worker([&] { outcome = job.work(); });
            // Joining first means the worker has finished writing the outcome before this thread
            // reads it, so no lock is needed. It also runs the jobs one after another, in the
            // order they were queued.
            worker.join();
            job.done(std::move(outcome));
        }
        // Emptied after the loop so that a second run_all() does not repeat these jobs and held()
        // counts new ones from zero.
        held_.clear();
    }

  private:
    struct Job {
        std::function<Result<std::string>()> work;
        std::function<void(Result<std::string>)> done;
    };
    std::vector<Job> held_;
};

// Some entries have nothing behind them in the usual setup, such as not_built_yet, window:theme
// and app:name. They get past the permission check on purpose, so that a test can reach the later
// "is not available" refusal. The names deep and later are served by rows which their own tests
// supply.
const char* const kAllowed[] = {"command:quit_app",
                                "command:left_mouse_down",
                                "command:stream_proxy_base",
                                "command:fetch_nowplaying",
                                "command:apply_shortcuts",
                                "command:check_update",
                                "command:get_autostart",
                                "command:host_capabilities",
                                "command:install_update",
                                "command:set_autostart",
                                "command:set_os_now_playing",
                                "command:set_outer_frame",
                                "command:notify_track",
                                "command:deep",
                                "command:later",
                                "command:not_built_yet",
                                "window:title",
                                "window:set_title",
                                "window:theme",
                                "event:listen",
                                "app:name",
                                "image:*"};

class Dispatcher : public testing::Test {
  protected:
    // For calls answered at once: the reply records into a value that lives only this long.
    Outcome call(const std::string& message) {
        Outcome out;
        dispatcher.handle(message, std::make_shared<RecordingReply>(out));
        return out;
    }

    // The order of these members matters: the dispatcher is built from services and from the
    // pool's runner, so it must come after both, and it is then destroyed before them.
    FakeServices services;
    HeldPool pool;
    BridgeDispatcher dispatcher{kAllowed, services, pool.runner()};
};

TEST_F(Dispatcher, HostCapabilitiesSayTrayHostSessionTypeAndWhetherTheFrameTakesOneCall) {
    struct Case {
        bool tray_host;
        SessionType session;
        bool one_call;
        json expected;
    };
    const Case cases[] = {
        {false,
         SessionType::X11,
         false,
         {{"trayHost", false}, {"sessionType", "x11"}, {"frameInOneCall", false}}},
        {true,
         SessionType::Wayland,
         true,
         {{"trayHost", true}, {"sessionType", "wayland"}, {"frameInOneCall", true}}},
    };
    for (const Case& c : cases) {
        // The values are changed under the same dispatcher, so the second case also shows that the
        // answer is made afresh for each call and not remembered from the first.
        services.caps = {c.tray_host, c.session, c.one_call};
        const Outcome out = call(R"({"kind":"command","name":"host_capabilities","args":{}})");
        ASSERT_TRUE(out.answered) << out.text;
        EXPECT_EQ(json::parse(out.text), c.expected);
    }
}

TEST_F(Dispatcher, MainThreadCommandsAnswerAtOnceAndPoolCommandsWhenTheirWorkIsDone) {
    // The doubled space after the dash is deliberate: the last check of this test expects the
    // title to reach the document with a single one.
    ScriptedHttpServer origin([](const auto&) {
        return ScriptedHttpServer::json(200, R"({"songtitle":"Artist -  Song"})");
    });
    test::RefusingPort nobody;
    services.endpoints = {origin.url(), "http://127.0.0.1:" + std::to_string(nobody.port()),
                          nobody.port()};
    // Walking the table itself means that a new command is tested as soon as it has a row. If it
    // has required arguments, it also needs an entry in args_of and a permission in kAllowed, or
    // it will be refused here.
    for (const commands::CommandRow& row : commands::table()) {
        SCOPED_TRACE(std::string(row.name));
        Outcome out;
        const std::map<std::string_view, json> args_of = {
            {"fetch_nowplaying", {{"sid", 6}}},
            {"apply_shortcuts", {{"spec", {{"toggle", "Ctrl+Alt+P"}, {"mediaKeys", true}}}}},
            {"set_autostart", {{"enabled", true}}},
            {"set_outer_frame", {{"x", 0}, {"y", 0}, {"w", 390}, {"h", 700}}},
            {"notify_track",
             {{"title", "Song"}, {"artist", "Artist"}, {"channel", "BASS"}, {"coverUrl", ""}}},
            {"set_os_now_playing",
             {{"payload",
               {{"enabled", false},
                {"playing", false},
                {"title", ""},
                {"artist", ""},
                {"album", ""},
                {"coverUrl", ""}}}}},
        };
        // A command without an entry is sent an empty object, which suits those that take no
        // arguments.
        const auto given = args_of.find(row.name);
        const json args = given != args_of.end() ? given->second : json::object();
        // With no update address built in, both update commands are refused by their work.
        const bool refused_by_work = row.name == "check_update" || row.name == "install_update";
        // The reply writes to this iteration's Outcome, so any held work has to be run before the
        // iteration ends.
        dispatcher.handle(json{{"kind", "command"}, {"name", row.name}, {"args", args}}.dump(),
                          std::make_shared<RecordingReply>(out));
        // The stub's services answer a later command at once.
        if (row.place != commands::Place::Pool) {
            EXPECT_TRUE(out.answered) << out.text;
            EXPECT_EQ(pool.held(), 0u);
        } else {
            // The reply count is the sharper check here, since an early refusal would leave
            // answered false as well.
            EXPECT_EQ(out.replies, 0) << "answered before its work ran: " << out.text;
            EXPECT_EQ(pool.held(), 1u);
            pool.run_all();
            EXPECT_EQ(out.answered, !refused_by_work) << out.text;
        }
        // Holds on both branches, and for the refused update commands too: a refusal counts as a
        // reply, and a command must give exactly one.
        EXPECT_EQ(out.replies, 1);
    }
    // One notice and one quit for the whole walk show that a command's effect happens once and not
    // again when its reply is given.
    ASSERT_EQ(services.notices.size(), 1u);
    EXPECT_EQ(services.notices[0].title, "Song");
    EXPECT_EQ(services.notices[0].channel, "BASS");
    EXPECT_EQ(services.quits, 1);
    // The station id reached the station, and its answer the document.
    ASSERT_EQ(origin.requests().size(), 1u);
    // rfind with position 0 looks at the start of the string alone, so this is a prefix check. The
    // trailing "&" makes sure that sid is exactly 6, not 60, and leaves the parameters after it
    // free.
    EXPECT_EQ(origin.requests()[0].target.rfind("/nowplaying.php?sid=6&", 0), 0u)
        << origin.requests()[0].target;
    // The loop looked at whether the fetch was answered, not at its content, so the command is
    // sent once more to read the text.
    Outcome fetched;
    dispatcher.handle(R"({"kind":"command","name":"fetch_nowplaying","args":{"sid":6}})",
                      std::make_shared<RecordingReply>(fetched));
    pool.run_all();
    ASSERT_TRUE(fetched.answered) << fetched.text;
    EXPECT_EQ(json::parse(fetched.text)["songtitle"], "Artist - Song");
}

// The document reads members by name, but the answer's contract orders them; a plain JSON
// object would sort them by name on the way out.
TEST_F(Dispatcher, TheUpdateCheckAnswersItsMembersInTheirOrder) {
    ScriptedHttpServer station([](const auto&) {
        // The reply offers a version one step above the current 1.4.10, under the key of the
        // platform the test runs on, so that the check finds an update wherever it is built. It
        // carries no notes, which the answer must show as null.
        return ScriptedHttpServer::json(
            200, R"({"version":"1.4.11","platforms":{")" + std::string(update::current_platform()) +
                     R"(":{"url":"http://127.0.0.1/x","signature":"s"}}})");
    });
    services.update.endpoint = station.url() + "/downloads/latest.json";
    services.update.current_version = "1.4.10";
    Outcome checked;
    dispatcher.handle(R"({"kind":"command","name":"check_update"})",
                      std::make_shared<RecordingReply>(checked));
    pool.run_all();
    ASSERT_TRUE(checked.answered) << checked.text;
    // Compared as text, because parsing into a plain JSON object would sort the members and hide a
    // wrong order. Sorted by name, "current" would come before "notes" and "version".
    EXPECT_EQ(checked.text, R"({"version":"1.4.11","current":"1.4.10","notes":null})");
}

TEST_F(Dispatcher, AnswersAndRefusalsSayWhatTheDocumentNeedsToKnow) {
    struct Case {
        std::string message;
        bool answered;
        std::string text;
    };
    // Well-formed envelopes are built through the JSON type. The broken ones below are written by
    // hand, since a JSON value can hold neither a duplicate member nor a missing brace.
    auto msg = [](const char* kind, const char* name, json args = json::object()) {
        return json{{"kind", kind}, {"name", name}, {"args", std::move(args)}}.dump();
    };
    // The texts also fix the order of the checks. A message one byte over the limit is refused for
    // its length although it is nothing but spaces, so size is checked before parsing. A name off
    // the list is "not allowed" even if nothing serves it, so permission comes before the lookup.
    // A sid of "6" fails in decoding, while 0 and 100 decode well and are refused by the command
    // itself.
    const Case cases[] = {
        {msg("command", "stream_proxy_base"), true, R"("http://127.0.0.1:18766")"},
        {msg("command", "left_mouse_down"), true, "true"},
        {msg("command", "quit_app"), true, "null"},
        {msg("window", "title"), true, R"("ORVANE v.1.4.10")"},
        {msg("event", "listen", {{"event", "ask-quit"}}), true, "null"},
        // Outside the permission list.
        {msg("command", "open_input_permissions"), false,
         "command open_input_permissions is not allowed"},
        {msg("window", "set_size"), false, "window set_size is not allowed"},
        {msg("tray", "new"), false, "tray new is not allowed"},
        // On the list, but nothing serves it.
        {msg("command", "not_built_yet"), false, "command not_built_yet is not available"},
        // A frame of the wrong size: refused with the text the document knows.
        {msg("command", "set_outer_frame", {{"x", 0}, {"y", 0}, {"w", 31.9}, {"h", 700}}), false,
         "bad frame size"},
        {msg("window", "theme"), false, "window theme is not available"},
        {msg("app", "name"), false, "app name is not available"},
        {msg("image", "from_bytes"), false, "image from_bytes is not available"},
        // Record arguments: the shortcuts' spec needs mediaKeys and nothing else.
        {msg("command", "apply_shortcuts", {{"spec", {{"toggle", nullptr}}}}), false,
         "command apply_shortcuts: missing required argument spec.mediaKeys"},
        {msg("command", "apply_shortcuts", {{"spec", {{"mediaKeys", true}}}}), true,
         R"({"failed":[],"mediaOk":true})"},
        {msg("command", "set_autostart", {{"enabled", true}}), true, "true"},
        {msg("command", "set_os_now_playing"), false,
         "command set_os_now_playing: missing required argument payload"},
        // The command's or the operation's own refusal.
        {msg("command", "fetch_nowplaying", {{"sid", 0}}), false, "bad sid"},
        {msg("command", "fetch_nowplaying", {{"sid", 100}}), false, "bad sid"},
        {msg("command", "fetch_nowplaying", {{"sid", "6"}}), false,
         "command fetch_nowplaying: argument sid must be an unsigned 32-bit integer"},
        {msg("window", "set_title", {{"title", 1}}), false,
         "window operation set_title: argument title must be a string"},
        // The envelope itself.
        {"{", false, "bridge message is not JSON"},
        {R"({"kind":"command","name":"quit_app","args":{"a":1,"a":2}})", false,
         "command quit_app: duplicate member a"},
        {std::string(kMaxBridgeMessageBytes + 1, ' '), false, "bridge message is too long"},
        {R"({"kind":"command","name":"quit_app","args":{"x":)" + std::string(100000, '[') +
             std::string(100000, ']') + "}}",
         false, "bridge message is nested more than 64 levels deep"},
    };
    for (const auto& c : cases) {
        // Cut short because two of the messages are huge and would flood the output of a failing
        // case.
        SCOPED_TRACE(c.message.substr(0, 120));
        Outcome out = call(c.message);
        EXPECT_EQ(out.replies, 1);
        EXPECT_EQ(out.answered, c.answered);
        // The whole text is compared, since the document may act on it, so rewording a refusal has
        // to be done here as well.
        EXPECT_EQ(out.text, c.text);
    }
    // The bad sids are refused before anything is queued; the range check does not wait for a pool
    // thread.
    EXPECT_EQ(pool.held(), 0u);
}

// Writing JSON out recurses once per level: an answer far deeper than any real one is refused,
// wherever its command runs, instead of overflowing the stack.
TEST_F(Dispatcher, AnAnswerNestedTooDeeplyIsRefusedNotWritten) {
    // Builds from the leaf outwards in a loop, moving the value at each step. A recursive build,
    // or a copy of the finished value, would itself go 200000 calls deep. nested(2) gives
    // {"x":{"x":"leaf"}}.
    auto nested = [](int levels) {
        nlohmann::ordered_json v = "leaf";
        for (int i = 0; i < levels; ++i) {
            nlohmann::ordered_json outer = nlohmann::ordered_json::object();
            outer["x"] = std::move(v);
            v = std::move(outer);
        }
        return v;
    };
    auto row = [&](commands::Place place, int levels) {
        // A row works in stages: decode reads the arguments and returns a Start, Start takes the
        // services and returns the Work, and Work makes the answer. The deep value is built in the
        // last stage, so it comes to the dispatcher just as a real answer would.
        return commands::CommandRow{
            "deep", place, [nested, levels](const ArgReader&) -> Result<commands::Start> {
                return commands::Start([nested, levels](HostServices&) -> Result<commands::Work> {
                    return commands::Work(
                        [nested, levels]() -> commands::Answer { return nested(levels); });
                });
            }};
    };
    for (auto place : {commands::Place::MainThread, commands::Place::Pool}) {
        // 256 is the deepest answer accepted and 257 the first refused; 200000 is there to exhaust
        // the stack if the depth were checked by recursion or after writing.
        for (int levels : {2, 256, 257, 200000}) {
            SCOPED_TRACE(std::to_string(levels) + " levels, " +
                         (place == commands::Place::Pool ? "pool" : "main thread"));
            const commands::CommandRow rows[] = {row(place, levels)};
            // The fourth argument replaces the usual command table, so this dispatcher knows the
            // one row above. Its name still has to be in kAllowed.
            BridgeDispatcher deep{kAllowed, services, pool.runner(), rows};
            Outcome out;
            deep.handle(R"({"kind":"command","name":"deep"})",
                        std::make_shared<RecordingReply>(out));
            // Does nothing for the main-thread case, where no work is held, so both places can
            // share the checks that follow.
            pool.run_all();
            ASSERT_EQ(out.replies, 1);
            if (levels <= 256) {
                EXPECT_TRUE(out.answered);
                // Depth counts the objects and not the string inside them, so nested(2) has depth
                // 2 and the number of levels can be compared directly.
                EXPECT_EQ(nesting_depth(json::parse(out.text)), static_cast<size_t>(levels));
            } else {
                EXPECT_TRUE(out.refused);
                EXPECT_EQ(out.text, "command deep: answer is nested more than 256 levels deep");
            }
        }
    }
}

// A command that waits for a desktop service answers when that service has answered, once, and
// a refusal of its arguments comes at once.
TEST_F(Dispatcher, ACommandAnsweredLaterReachesTheDocumentWhenItsReplyIsGiven) {
    // Takes the place of the desktop service: each started command leaves its reply here, and the
    // test decides when to give it.
    std::vector<commands::Reply> waiting;
    // The plain decode stays null, because a command with this place is decoded through
    // decode_later, set just below.
    commands::CommandRow later{"later", commands::Place::MainThreadLater, nullptr};
    later.decode_later = [&waiting](const ArgReader& args) -> Result<commands::StartLater> {
        auto sid = args.u32("sid");
        if (!sid)
            return make_error(sid.error());
        // The reply is copied into the vector, so it stays usable after handle() has returned.
        return commands::StartLater(
            [&waiting](HostServices&, commands::Reply reply) { waiting.push_back(reply); });
    };
    const commands::CommandRow rows[] = {later};
    // Hides the fixture's member of the same name, so the calls below go to the dispatcher that
    // knows the later command.
    BridgeDispatcher dispatcher{kAllowed, services, pool.runner(), rows};

    Outcome out;
    dispatcher.handle(R"({"kind":"command","name":"later","args":{"sid":1}})",
                      std::make_shared<RecordingReply>(out));
    // No reply and no held work together show that the command has started and is waiting, not
    // that it was passed to the pool.
    EXPECT_EQ(out.replies, 0);
    EXPECT_EQ(pool.held(), 0u);
    ASSERT_EQ(waiting.size(), 1u);
    waiting[0](nlohmann::ordered_json{{"failed", json::array()}, {"mediaOk", true}});
    EXPECT_EQ(out.replies, 1);
    EXPECT_TRUE(out.answered);
    EXPECT_EQ(out.text, R"({"failed":[],"mediaOk":true})");

    Outcome refused_args;
    dispatcher.handle(R"({"kind":"command","name":"later","args":{}})",
                      std::make_shared<RecordingReply>(refused_args));
    EXPECT_TRUE(refused_args.refused);
    // Still one entry: the arguments failed in decoding, so the start function was not run and no
    // reply was left waiting.
    EXPECT_EQ(waiting.size(), 1u);

    Outcome refused_work;
    dispatcher.handle(R"({"kind":"command","name":"later","args":{"sid":2}})",
                      std::make_shared<RecordingReply>(refused_work));
    ASSERT_EQ(waiting.size(), 2u);
    // An error given through the late reply becomes a refusal with its text unchanged, with no
    // command name put in front.
    waiting[1](make_error("the desktop did not answer"));
    EXPECT_TRUE(refused_work.refused);
    EXPECT_EQ(refused_work.text, "the desktop did not answer");
}

TEST(ArgReader, RecordMembersAreCheckedAndNamedWithTheirRecord) {
    // The faults are chosen to differ: title is present with the wrong type, artist is absent,
    // minW is null, minH is absent and maxW is a string.
    json args = json::parse(R"({"payload":{"enabled":true,"title":5},"minW":null,"maxW":"x"})");
    ArgReader reader("set_os_now_playing", args);
    auto payload = reader.record("payload");
    ASSERT_TRUE(payload.ok());
    EXPECT_TRUE(payload.value().boolean("enabled").value());
    auto title = payload.value().string("title");
    ASSERT_FALSE(title.ok());
    // The nested reader remembers which record it came from, so the error says payload.title, not
    // a bare title that could belong to the outer arguments.
    EXPECT_NE(title.error().find("payload.title"), std::string::npos) << title.error();
    auto artist = payload.value().string("artist");
    ASSERT_FALSE(artist.ok());
    EXPECT_NE(artist.error().find("missing required argument payload.artist"), std::string::npos);

    // For an optional number null and absent mean the same: success with no value. A value of the
    // wrong type is still an error, as maxW shows, so a caller must check ok() before looking for
    // the number.
    EXPECT_FALSE(reader.optional_number("minW").value().has_value());
    EXPECT_FALSE(reader.optional_number("minH").value().has_value());
    EXPECT_FALSE(reader.optional_number("maxW").ok());
    EXPECT_FALSE(ArgReader("x", json::object()).record("payload").ok());
}

}  // namespace
}  // namespace orvane
