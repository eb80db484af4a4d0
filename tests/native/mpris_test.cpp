// The media controls as the desktop sees them: a private session bus (dbus-run-session), our
// player on it, and real clients: playerctl, gdbus, and a bus connection of the test's own.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "media/remote_command.hpp"
#include "platform/linux/glib_handles.hpp"
#include "platform/main_thread.hpp"
#include "platform/media_controls.hpp"
#include "support/bus_call.hpp"
#include "support/main_loop.hpp"
#include "support/session_bus.hpp"

namespace orvane::platform {
namespace {

using media::NowPlayingInfo;
using media::RemoteCommand;

// The part after the standard MPRIS prefix is the name that playerctl selects with
// --player=orvane.
constexpr const char* kBusName = "org.mpris.MediaPlayer2.orvane";
constexpr const char* kPath = "/org/mpris/MediaPlayer2";
constexpr const char* kRoot = "org.mpris.MediaPlayer2";
constexpr const char* kPlayer = "org.mpris.MediaPlayer2.Player";

using Variant = platform::GVariantPtr;

using test::run_loop_for;
using test::run_loop_until;

// A command-line client, run while our loop keeps serving the bus.
struct ToolRun {
    bool ok = false;
    std::string out;
};
// Runs the program without blocking, since the player it talks to is served by this same loop; a
// blocking wait would leave both sides waiting for each other. The result has ok set when the
// program ended with success, and its output without trailing newlines. A program that cannot be
// started is a test failure and gives an empty result.
ToolRun run_tool(const std::vector<std::string>& argv) {
    std::vector<const char*> args;
    for (const auto& a : argv) {
        args.push_back(a.c_str());
    }
    // The argument array must end with a null pointer. Its entries point into argv's strings, so
    // argv has to stay unchanged until the program is started.
    args.push_back(nullptr);
    GError* error = nullptr;
    GSubprocess* process =
        g_subprocess_newv(args.data(),
                          static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_PIPE |
                                                        G_SUBPROCESS_FLAGS_STDERR_SILENCE),
                          &error);
    if (process == nullptr) {
        ADD_FAILURE() << argv[0] << ": " << error->message;
        g_error_free(error);
        return {};
    }
    // The completion callback gets a pointer to this and fills it while the loop below runs.
    struct State {
        bool done = false;
        ToolRun result;
    } state;
    g_subprocess_communicate_utf8_async(
        process, nullptr, nullptr,
        [](GObject* source, GAsyncResult* res, gpointer data) {
            auto& s = *static_cast<State*>(data);
            char* out = nullptr;
            auto* p = G_SUBPROCESS(source);
            if (g_subprocess_communicate_utf8_finish(p, res, &out, nullptr, nullptr)) {
                s.result.out = out != nullptr ? out : "";
                g_free(out);
            }
            // Set whether or not the output could be read, so that a failed read ends the wait
            // instead of running into the timeout.
            s.done = true;
        },
        &state);
    EXPECT_TRUE(run_loop_until([&] { return state.done; })) << argv[0] << " did not finish";
    bool exited = false;
    if (state.done) {
        // Having the output does not mean that the process has been reaped. GLib allows asking for
        // its success after it has terminated, so its exit is awaited separately.
        g_subprocess_wait_async(
            process, nullptr,
            [](GObject*, GAsyncResult*, gpointer flag) { *static_cast<bool*>(flag) = true; },
            &exited);
        run_loop_until([&] { return exited; });
    }
    if (exited) {
        state.result.ok = g_subprocess_get_successful(process) != FALSE;
    } else {
        // A program that did not finish is killed, and ok keeps its initial false.
        g_subprocess_force_exit(process);
    }
    g_object_unref(process);
    // Tools end their output with a newline: "Playing\n" becomes "Playing", which can be compared
    // directly.
    while (!state.result.out.empty() && state.result.out.back() == '\n') {
        state.result.out.pop_back();
    }
    return state.result;
}

// Needs at least one argument, because the failure message names args[0]. A failed run is
// recorded, but the test goes on with whatever was printed.
std::string playerctl(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"playerctl", "--player=orvane"};
    argv.insert(argv.end(), args.begin(), args.end());
    const auto run = run_tool(argv);
    EXPECT_TRUE(run.ok) << "playerctl " << args[0];
    return run.out;
}

// The test's own connection to the bus: a client like any other, not our player's connection.
class BusClient {
  public:
    BusClient() {
        // Without a connection the constructor stops here, and the destructor's null check then
        // skips the clean-up.
        connection_ = test::new_session_connection();
        if (connection_ == nullptr)
            return;
        // A null sender accepts the signal from any connection, so the object path is what narrows
        // it to the player. Signals are delivered while the main loop runs.
        subscription_ = g_dbus_connection_signal_subscribe(
            connection_, nullptr, "org.freedesktop.DBus.Properties", "PropertiesChanged", kPath,
            nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
               GVariant* params, gpointer self) {
                // The parameters are borrowed for the length of the callback, so a reference is
                // taken to keep them in the list.
                static_cast<BusClient*>(self)->changes.emplace_back(g_variant_ref(params));
            },
            this, nullptr);
    }
    ~BusClient() {
        if (connection_ != nullptr) {
            // The callback holds a pointer to this object, so the subscription ends before
            // anything else is torn down.
            g_dbus_connection_signal_unsubscribe(connection_, subscription_);
            g_dbus_connection_close_sync(connection_, nullptr, nullptr);
            g_object_unref(connection_);
        }
    }

    // A method call answered while the loop runs; null with the error text on failure.
    Variant call(const char* interface, const char* method, GVariant* args,
                 std::string* error_text = nullptr, const char* destination = kBusName,
                 const char* path = kPath) {
        return test::call_on_loop(connection_, destination, path, interface, method, args,
                                  error_text);
    }

    Variant get(const char* interface, const char* name) {
        Variant reply =
            call("org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", interface, name));
        if (!reply) {
            return nullptr;
        }
        GVariant* inner = nullptr;
        // The reply is a tuple around a variant. Unpacking hands out a new reference to the inner
        // value, which the returned Variant then owns.
        g_variant_get(reply.get(), "(v)", &inner);
        return Variant(inner);
    }

    bool name_has_owner() {
        // The question goes to the bus itself and not to the player, so it can be answered while
        // the player is absent. No reply counts as no owner.
        Variant reply = call("org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", kBusName),
                             nullptr, "org.freedesktop.DBus", "/org/freedesktop/DBus");
        // The "b" format writes a gboolean, which has the size of an int; a C++ bool would be too
        // small to receive it.
        gboolean has = FALSE;
        if (reply) {
            g_variant_get(reply.get(), "(b)", &has);
        }
        return has != FALSE;
    }

    std::vector<Variant> changes;  // PropertiesChanged parameters, in arrival order

  private:
    GDBusConnection* connection_ = nullptr;
    guint subscription_ = 0;
};

std::string text(GVariant* v, bool with_types = false) {
    char* printed = v != nullptr ? g_variant_print(v, with_types) : g_strdup("<none>");
    std::string out = printed;
    g_free(printed);
    return out;
}

// The changed properties of one PropertiesChanged signal on `interface`, as name -> value.
std::vector<std::pair<std::string, std::string>> changed(GVariant* params, const char* interface) {
    const char* iface = nullptr;
    GVariantIter* props = nullptr;
    GVariantIter* invalidated = nullptr;
    // The interface name is borrowed from params, while the two iterators are new objects that are
    // freed below.
    g_variant_get(params, "(&sa{sv}as)", &iface, &props, &invalidated);
    std::vector<std::pair<std::string, std::string>> out;
    const char* name = nullptr;
    GVariant* value = nullptr;
    // g_variant_iter_loop releases the previous value on each pass, so a value must not be kept or
    // released here; its text is copied instead. The loop runs to its end, which releases the last
    // one too.
    while (g_variant_iter_loop(props, "{&sv}", &name, &value)) {
        // A signal for another interface gives an empty list, which the callers' size checks then
        // catch.
        if (std::string(iface) == interface) {
            out.emplace_back(name, text(value));
        }
    }
    g_variant_iter_free(props);
    g_variant_iter_free(invalidated);
    return out;
}

// The sample track used throughout. Its album holds a character outside ASCII and an ampersand,
// which must pass through the bus unchanged.
const NowPlayingInfo kNightBus{"Night Bus 174", "Voltfold", "ORVANE · DRUM & BASS",
                               "file:///tmp/orvane-os-cover-1a2b3c4d-1.png", true};

class Mpris : public ::testing::Test {
  protected:
    // The client is a member, so it has subscribed before the player exists and can miss none of
    // its signals. The wait makes sure that the name is on the bus before a test addresses it.
    void SetUp() override {
        mark_main_thread();
        controls = MediaControls::create(
            MediaControlsConfig{kBusName, "ORVANE", "ru.orvane.desktop"},
            MediaControlsHandlers{[this](RemoteCommand c) { commands.push_back(c); },
                                  [this] { ++raised; }, [this] { ++quits; }});
        ASSERT_TRUE(run_loop_until([&] { return client.name_has_owner(); }))
            << "the player never appeared on the bus";
    }
    // Members are destroyed in reverse order, so commands would go before controls. Dropping the
    // controls here keeps what their handlers point to alive until they are gone.
    void TearDown() override { controls.reset(); }

    // Publishes and then waits for one more PropertiesChanged signal, for two seconds at most. The
    // outcome of the wait is not reported, so information that changes nothing costs the full two
    // seconds; tests check the count or the values afterwards.
    void publish(const NowPlayingInfo& info) {
        const std::size_t before = client.changes.size();
        controls->publish(info);
        run_loop_until([&] { return client.changes.size() > before; }, std::chrono::seconds(2));
    }

    BusClient client;
    std::unique_ptr<MediaControls> controls;
    std::vector<RemoteCommand> commands;
    int raised = 0;
    int quits = 0;
};

TEST_F(Mpris, IdentifiesItselfWithEveryRootAndPlayerPropertyRight) {
    const std::pair<const char*, const char*> root[] = {
        {"Identity", "'ORVANE'"},
        {"DesktopEntry", "'ru.orvane.desktop'"},
        {"CanQuit", "true"},
        {"CanRaise", "true"},
        {"HasTrackList", "false"},
        {"SupportedUriSchemes", "@as []"},
        {"SupportedMimeTypes", "@as []"},
    };
    // Types are printed too, so an empty list of the wrong element type would not pass.
    for (const auto& [name, value] : root) {
        EXPECT_EQ(text(client.get(kRoot, name).get(), true), value) << name;
    }
    // These are the values before anything is published: the state is Paused and the metadata is
    // an empty dictionary, not a missing property.
    const std::pair<const char*, const char*> player[] = {
        {"PlaybackStatus", "'Paused'"}, {"CanPlay", "true"},       {"CanPause", "true"},
        {"CanGoNext", "true"},          {"CanGoPrevious", "true"}, {"CanControl", "true"},
        {"CanSeek", "false"},           {"Rate", "1.0"},           {"MinimumRate", "1.0"},
        {"MaximumRate", "1.0"},         {"Volume", "1.0"},         {"Metadata", "@a{sv} {}"},
    };
    for (const auto& [name, value] : player) {
        EXPECT_EQ(text(client.get(kPlayer, name).get(), true), value) << name;
    }
    const auto introspected =
        run_tool({"gdbus", "introspect", "--session", "--dest", kBusName, "--object-path", kPath});
    EXPECT_TRUE(introspected.ok);
    // The space after the first interface name matters: without it, the text would also match the
    // longer name org.mpris.MediaPlayer2.Player.
    for (const char* member : {"interface org.mpris.MediaPlayer2 ", "PlayPause();",
                               "readwrite d Volume", "readonly a{sv} Metadata"}) {
        EXPECT_NE(introspected.out.find(member), std::string::npos) << member;
    }
}

TEST_F(Mpris, ClientsReadTheTrackItsCoverAndTheState) {
    publish(kNightBus);
    EXPECT_EQ(
        playerctl({"metadata", "--format", "{{title}}|{{artist}}|{{album}}|{{mpris:artUrl}}"}),
        "Night Bus 174|Voltfold|ORVANE · DRUM & BASS|"
        "file:///tmp/orvane-os-cover-1a2b3c4d-1.png");
    EXPECT_EQ(playerctl({"status"}), "Playing");
    // playerctl quotes object paths.
    std::string track_id = playerctl({"metadata", "--format", "{{mpris:trackid}}"});
    // Strips one pair of quotes if present: for '/a/1' with its quotes, six characters, substr(1,
    // 4) gives /a/1.
    if (track_id.size() >= 2 && track_id.front() == '\'' && track_id.back() == '\'') {
        track_id = track_id.substr(1, track_id.size() - 2);
    }
    EXPECT_TRUE(g_variant_is_object_path(track_id.c_str())) << track_id;
    // MPRIS reserves paths under /org/mpris for itself, so a player's track ids must lie
    // elsewhere.
    EXPECT_FALSE(track_id.starts_with("/org/mpris/")) << track_id;
    // A stream has no length.
    EXPECT_EQ(playerctl({"metadata"}).find("mpris:length"), std::string::npos);

    NowPlayingInfo paused = kNightBus;
    paused.playing = false;
    publish(paused);
    EXPECT_EQ(playerctl({"status"}), "Paused");
    // Same track: same id.
    EXPECT_EQ(playerctl({"metadata", "--format", "{{mpris:trackid}}"}), "'" + track_id + "'");

    // Title and artist differ while the album stays the same, which must be enough for a new track
    // id.
    NowPlayingInfo next{"Amen Harbour", "Kat Mercer", kNightBus.album, "", false};
    publish(next);
    EXPECT_NE(playerctl({"metadata", "--format", "{{mpris:trackid}}"}), "'" + track_id + "'");
    EXPECT_EQ(playerctl({"metadata", "title"}), "Amen Harbour");
    // No cover, no artwork address.
    EXPECT_EQ(playerctl({"metadata"}).find("mpris:artUrl"), std::string::npos);
}

TEST_F(Mpris, InformationPublishedFromAWorkerThreadReachesClients) {
    // The worker is joined before the loop runs again. publish must therefore return without
    // waiting for the main thread, or the join would not end.
    std::thread worker([&] { controls->publish(kNightBus); });
    worker.join();
    EXPECT_TRUE(run_loop_until([&] { return !client.changes.empty(); }));
    EXPECT_EQ(playerctl({"metadata", "title"}), "Night Bus 174");
}

TEST_F(Mpris, AnnouncesExactlyThePropertiesThatChangedWithTheirNewValues) {
    publish(kNightBus);
    // State and metadata both changed, and they must arrive together in a single signal.
    ASSERT_EQ(client.changes.size(), 1u);
    auto first = changed(client.changes[0].get(), kPlayer);
    ASSERT_EQ(first.size(), 2u) << text(client.changes[0].get());
    // The entries are checked by position, so the order in the signal counts: the state first,
    // then the metadata.
    EXPECT_EQ(first[0].first, "PlaybackStatus");
    EXPECT_EQ(first[0].second, "'Playing'");
    EXPECT_EQ(first[1].first, "Metadata");
    // The metadata values are nested variants, whose types GLib prints even when types are not
    // asked for. That is why the track id appears with the word objectpath.
    for (const char* part : {"'xesam:title': <'Night Bus 174'>", "'xesam:artist': <['Voltfold']>",
                             "'xesam:album': <'ORVANE · DRUM & BASS'>",
                             "'mpris:artUrl': <'file:///tmp/orvane-os-cover-1a2b3c4d-1.png'>",
                             "'mpris:trackid': <objectpath '/"}) {
        EXPECT_NE(first[1].second.find(part), std::string::npos)
            << part << " in " << first[1].second;
    }

    // The state alone.
    NowPlayingInfo paused = kNightBus;
    paused.playing = false;
    publish(paused);
    ASSERT_EQ(client.changes.size(), 2u);
    auto second = changed(client.changes[1].get(), kPlayer);
    // A pause must not send the metadata again, so one entry is expected.
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0], (std::pair<std::string, std::string>{"PlaybackStatus", "'Paused'"}));

    // A new cover for the same track: the metadata alone.
    NowPlayingInfo recovered = paused;
    // Title, artist and state stay as they were, so the new cover address is the one difference.
    recovered.art_url = "file:///tmp/orvane-os-cover-99999999-2.jpg";
    publish(recovered);
    ASSERT_EQ(client.changes.size(), 3u);
    auto third = changed(client.changes[2].get(), kPlayer);
    ASSERT_EQ(third.size(), 1u);
    EXPECT_EQ(third[0].first, "Metadata");
    EXPECT_NE(third[0].second.find("99999999-2.jpg"), std::string::npos);

    // Nothing changed, nothing announced.
    controls->publish(recovered);
    // The call above goes to the controls directly, because the fixture's publish would wait for a
    // signal that should not come. A short fixed run gives a wrong signal time to show up.
    run_loop_for(std::chrono::milliseconds(300));
    EXPECT_EQ(client.changes.size(), 3u);
}

TEST_F(Mpris, RemoteCommandsReachThePlayerInOrder) {
    // Each playerctl run has ended before the next starts, so the order of the commands is
    // determined by this list.
    for (const char* verb : {"play", "pause", "play-pause", "next", "previous", "stop"}) {
        playerctl({verb});
    }
    // The result can be ignored: if commands are missing, the comparison below fails and shows
    // which.
    run_loop_until([&] { return commands.size() >= 6; });
    const std::vector<RemoteCommand> expected = {RemoteCommand::play,       RemoteCommand::pause,
                                                 RemoteCommand::play_pause, RemoteCommand::next,
                                                 RemoteCommand::previous,   RemoteCommand::stop};
    EXPECT_EQ(commands, expected);

    // Seeking and opening addresses succeed and do nothing.
    std::string error;
    // g_variant_new takes C variable arguments, so "x" needs a value that is really 64 bits wide.
    // A plain int literal would be read with the wrong size. MPRIS counts in microseconds, so this
    // asks to seek five seconds.
    EXPECT_TRUE(client.call(kPlayer, "Seek", g_variant_new("(x)", gint64{5000000}), &error))
        << error;
    EXPECT_TRUE(client.call(kPlayer, "SetPosition",
                            g_variant_new("(ox)", "/ru/orvane/track/1", gint64{0}), &error))
        << error;
    EXPECT_TRUE(client.call(kPlayer, "OpenUri", g_variant_new("(s)", "http://x/"), &error))
        << error;
    // Still the six commands from above: the three calls were answered without reaching the
    // handlers.
    EXPECT_EQ(commands.size(), 6u);
    EXPECT_EQ(raised, 0);
    EXPECT_EQ(quits, 0);
}

TEST_F(Mpris, RaiseAndQuitReachThePlayer) {
    std::string error;
    EXPECT_TRUE(run_tool({"gdbus", "call", "--session", "--dest", kBusName, "--object-path", kPath,
                          "--method", "org.mpris.MediaPlayer2.Raise"})
                    .ok);
    // Checked with no further wait, so the handler must have run before the call was answered.
    EXPECT_EQ(raised, 1);
    // Quit takes no parameters, so the argument tuple is null.
    EXPECT_TRUE(client.call(kRoot, "Quit", nullptr, &error)) << error;
    EXPECT_EQ(quits, 1);
    EXPECT_TRUE(commands.empty());
}

TEST_F(Mpris, VolumeAndRateWritesAreAcceptedAndIgnoredOthersRefused) {
    std::string error;
    for (const char* name : {"Volume", "Rate"}) {
        EXPECT_TRUE(client.call("org.freedesktop.DBus.Properties", "Set",
                                g_variant_new("(ssv)", kPlayer, name, g_variant_new_double(0.25)),
                                &error))
            << name << ": " << error;
        // The write is reported as successful, yet reading back gives 1.0 and not the 0.25 just
        // written.
        EXPECT_EQ(text(client.get(kPlayer, name).get()), "1.0") << name;
    }
    // Identity is read-only, so here the write itself must fail. The value is read again at the
    // end to show that it did not change.
    EXPECT_FALSE(client.call("org.freedesktop.DBus.Properties", "Set",
                             g_variant_new("(ssv)", kRoot, "Identity", g_variant_new_string("x")),
                             &error));
    EXPECT_FALSE(client.call(
        "org.freedesktop.DBus.Properties", "Set",
        g_variant_new("(ssv)", kPlayer, "PlaybackStatus", g_variant_new_string("Stopped")),
        &error));
    EXPECT_EQ(text(client.get(kRoot, "Identity").get()), "'ORVANE'");
}

TEST_F(Mpris, MalformedCallsAreRefusedAndThePlayerStaysUp) {
    std::string error;
    // Seek expects a 64-bit number and gets a string, so the call must fail with an error text.
    EXPECT_FALSE(client.call(kPlayer, "Seek", g_variant_new("(s)", "far"), &error));
    EXPECT_FALSE(error.empty());
    // A method and a property that the player does not offer must each give an error, not an empty
    // success.
    EXPECT_FALSE(client.call(kPlayer, "Eject", nullptr, &error));
    EXPECT_FALSE(client.call("org.freedesktop.DBus.Properties", "Get",
                             g_variant_new("(ss)", kPlayer, "Shuffle"), &error));
    EXPECT_TRUE(commands.empty());
    // The player still answers after the refused calls.
    EXPECT_EQ(text(client.get(kRoot, "Identity").get()), "'ORVANE'");
}

TEST_F(Mpris, TextThatIsNotUtf8IsRepairedNotRefused) {
    NowPlayingInfo odd = kNightBus;
    // \xE9 would start a three-byte UTF-8 sequence, but a space follows it, and \xFF cannot occur
    // in UTF-8 at all. D-Bus strings must be valid UTF-8, so the text cannot be sent as it stands.
    odd.title = "Caf\xE9 \xFF";
    publish(odd);
    const auto title = playerctl({"metadata", "title"});
    EXPECT_TRUE(g_utf8_validate(title.c_str(), -1, nullptr));
    // The readable start must survive; what replaces the bad bytes is left open.
    EXPECT_TRUE(title.starts_with("Caf")) << title;
}

TEST_F(Mpris, TheNameGoesWithTheControlsAndLatePublishingIsHarmless) {
    // The publisher is taken while the controls exist and used after they are gone, as a worker
    // that finishes late would do.
    auto late = controls->publisher();
    controls.reset();
    EXPECT_TRUE(run_loop_until([&] { return !client.name_has_owner(); }));
    bool shown = false;
    // The second argument is called back even though no player is left. A caller waiting for it is
    // not left hanging.
    late(kNightBus, [&] { shown = true; });
    EXPECT_TRUE(run_loop_until([&] { return shown; }));
    run_loop_for(std::chrono::milliseconds(100));
    // The late information must not have produced a signal on the bus.
    EXPECT_TRUE(client.changes.empty());
}

}  // namespace
}  // namespace orvane::platform
