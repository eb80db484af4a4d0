// The desktop's notification service as the program uses it: a private session bus
// (the headless desktop's, with no service the bus could start by itself), and a service of the
// test's own on it, on a connection of its own, answering as told: at once, never, or wrongly.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/desktop_notifications.hpp"
#include "platform/main_thread.hpp"
#include "support/main_loop.hpp"
#include "support/session_bus.hpp"
#include "support/stderr_capture.hpp"

namespace orvane::platform {
namespace {

using namespace std::chrono_literals;

constexpr const char* kName = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
// A piece of the line logged when a notification can't be shown. The tests look for it in the
// captured stderr and count it.
constexpr const char* kNoService = "no desktop notifications";

// GDBus checks incoming calls against this description, so a method it doesn't name, or arguments
// of other types, don't reach on_call. The signals are sent without being declared here.
constexpr const char* kInterfaceXml = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg direction="out" type="as"/></method>
    <method name="Notify">
      <arg direction="in" type="s"/><arg direction="in" type="u"/><arg direction="in" type="s"/>
      <arg direction="in" type="s"/><arg direction="in" type="s"/><arg direction="in" type="as"/>
      <arg direction="in" type="a{sv}"/><arg direction="in" type="i"/>
      <arg direction="out" type="u"/>
    </method>
  </interface>
</node>)";

// One Notify call as the service received it.
struct Received {
    std::string app_name;
    // 0 asks for a new notification, any other number for one to be replaced.
    guint32 replaces_id = 0;
    std::string app_icon;
    std::string summary;
    std::string body;
    std::vector<std::string> actions;
    std::string desktop_entry;
    std::string image_path;
    // Tells a missing image-path hint from one that holds an empty string, which image_path alone
    // can't.
    bool has_image_path = false;
    bool suppress_sound = false;
    gint32 expire_timeout = 0;
};

// A notification service on the bus, on its own connection.
class FakeService {
  public:
    // How on_call ends a Notify: `number` replies with the next id, `never` keeps the call without
    // replying.
    enum class Answer { number, never, wrong_type };

    // Returns once the name is owned, so a test may show a notification right after it. Without a
    // connection it returns early and the handles stay null or 0, which the destructor checks for.
    explicit FakeService(std::vector<std::string> capabilities)
        : capabilities_(std::move(capabilities)) {
        connection_ = test::new_session_connection();
        if (connection_ == nullptr)
            return;
        node_ = g_dbus_node_info_new_for_xml(kInterfaceXml, nullptr);
        static const GDBusInterfaceVTable vtable = {&FakeService::on_call, nullptr, nullptr, {}};
        // The object goes on the bus before the name does, so a caller that finds the name finds
        // the object too.
        registration_ = g_dbus_connection_register_object(connection_, kPath, node_->interfaces[0],
                                                          &vtable, this, nullptr, nullptr);
        owner_ = g_bus_own_name_on_connection(
            connection_, kName, G_BUS_NAME_OWNER_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, gpointer self) {
                static_cast<FakeService*>(self)->owned_ = true;
            },
            nullptr, this, nullptr);
        // No handler is given for losing the name, so a name already held by another shows up
        // here, as the wait running out.
        EXPECT_TRUE(test::run_loop_until([this] { return owned_; })) << "the service's name";
    }

    // The name and the object are given up while the connection is still open. With the name
    // released, a later FakeService can claim it, as the test that goes through several cases
    // needs.
    ~FakeService() {
        for (GDBusMethodInvocation* held : held_) {
            g_object_unref(held);
        }
        if (connection_ != nullptr) {
            g_bus_unown_name(owner_);
            g_dbus_connection_unregister_object(connection_, registration_);
            g_dbus_connection_close_sync(connection_, nullptr, nullptr);
            g_object_unref(connection_);
        }
        if (node_ != nullptr) {
            g_dbus_node_info_unref(node_);
        }
    }

    // A signal as the service sends it: to everyone listening.
    void emit(const char* member, GVariant* params) {
        // The null destination makes it a broadcast. A freshly built `params` is floating and is
        // consumed here, so callers don't free it.
        g_dbus_connection_emit_signal(connection_, nullptr, kPath, kName, member, params, nullptr);
        // Emitting only queues the message; this waits until it has been written out.
        g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
    }

    // Read as each Notify arrives, so a change counts from the next call on and leaves earlier
    // ones as they were.
    Answer answer = Answer::number;
    // Moves on only when a number is sent: the first three such answers are 41, 42 and 43. As they
    // differ, a later replaces_id shows which answer the program kept.
    guint32 next_id = 41;
    std::vector<Received> received;
    int capability_questions = 0;

  private:
    // Runs from the main loop, on the thread that registered the object, so the tests read these
    // fields without a lock.
    static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                        const gchar* method, GVariant* params, GDBusMethodInvocation* invocation,
                        gpointer data) {
        auto& self = *static_cast<FakeService*>(data);
        if (g_strcmp0(method, "GetCapabilities") == 0) {
            ++self.capability_questions;
            GVariantBuilder list;
            g_variant_builder_init(&list, G_VARIANT_TYPE("as"));
            for (const auto& c : self.capabilities_) {
                g_variant_builder_add(&list, "s", c.c_str());
            }
            // Building the tuple uses up the list builder, so it needs no clearing.
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(as)", &list));
            return;
        }
        // The interface has two methods, so what gets this far is a Notify, with arguments that
        // fit the format below.
        Received r;
        const gchar *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
        GVariantIter* actions = nullptr;
        GVariantIter* hints = nullptr;
        // `&s` lends pointers into `params`, so the strings are copied below and not freed. The
        // two iterators are newly allocated and are freed after the loops.
        g_variant_get(params, "(&su&s&s&sasa{sv}i)", &app, &r.replaces_id, &icon, &summary, &body,
                      &actions, &hints, &r.expire_timeout);
        r.app_name = app;
        r.app_icon = icon;
        r.summary = summary;
        r.body = body;
        const gchar* action = nullptr;
        while (g_variant_iter_next(actions, "&s", &action)) {
            r.actions.emplace_back(action);
        }
        const gchar* key = nullptr;
        GVariant* value = nullptr;
        // The key is lent, but each value comes with a reference of its own, dropped at the end of
        // each round.
        while (g_variant_iter_next(hints, "{&sv}", &key, &value)) {
            const std::string k(key);
            if (k == "desktop-entry") {
                r.desktop_entry = g_variant_get_string(value, nullptr);
            } else if (k == "image-path") {
                r.has_image_path = true;
                r.image_path = g_variant_get_string(value, nullptr);
            } else if (k == "suppress-sound") {
                r.suppress_sound = g_variant_get_boolean(value) != FALSE;
            }
            g_variant_unref(value);
        }
        g_variant_iter_free(actions);
        g_variant_iter_free(hints);
        // Recorded before the answer is chosen, so a call that gets no reply is seen as well. A
        // new entry thus means that the call arrived, not that the program has its answer; tests
        // that depend on the answer run the loop a little longer.
        self.received.push_back(r);
        switch (self.answer) {
            case Answer::number:
                g_dbus_method_invocation_return_value(invocation,
                                                      g_variant_new("(u)", self.next_id++));
                break;
            case Answer::never:
                // The caller gets neither a value nor an error, so only its own time limit can end
                // the call.
                self.held_.push_back(G_DBUS_METHOD_INVOCATION(g_object_ref(invocation)));
                break;
            case Answer::wrong_type:
                g_dbus_method_invocation_return_value(invocation,
                                                      g_variant_new("(s)", "not a number"));
                break;
        }
    }

    std::vector<std::string> capabilities_;
    GDBusConnection* connection_ = nullptr;
    GDBusNodeInfo* node_ = nullptr;
    guint registration_ = 0;
    guint owner_ = 0;
    // Set from the main loop when the bus grants the name; the constructor waits for it.
    bool owned_ = false;
    std::vector<GDBusMethodInvocation*> held_;
};

// Another program on the bus that sends the service's signals straight to the program under
// test. Once `emit` returns the bus has passed the signal on, so what the service sends after it
// arrives after it.
class Impostor {
  public:
    // A connection of its own gives it a sender name different from the service's, the one thing
    // that tells its signals from real ones.
    Impostor() : connection_(test::new_session_connection()) {}
    ~Impostor() {
        if (connection_ != nullptr) {
            g_dbus_connection_close_sync(connection_, nullptr, nullptr);
            g_object_unref(connection_);
        }
    }
    // A copy would close and release the same connection twice.
    Impostor(const Impostor&) = delete;
    Impostor& operator=(const Impostor&) = delete;

    void emit(const char* member, GVariant* params) {
        // The process-wide session connection: its unique name is the address the signal is sent
        // to. The call returns a reference, dropped below.
        GDBusConnection* shared = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        ASSERT_NE(shared, nullptr);
        g_dbus_connection_emit_signal(connection_, g_dbus_connection_get_unique_name(shared), kPath,
                                      kName, member, params, nullptr);
        g_object_unref(shared);
        // The bus handles one connection's messages in order, so a reply to this call means the
        // signal before it has been dealt with. Which call is made doesn't matter, only that it is
        // answered.
        GVariant* id = g_dbus_connection_call_sync(connection_, "org.freedesktop.DBus",
                                                   "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                                   "GetId", nullptr, G_VARIANT_TYPE("(s)"),
                                                   G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
        ASSERT_NE(id, nullptr);
        g_variant_unref(id);
    }

  private:
    GDBusConnection* connection_;
};

class DesktopNotificationsTest : public ::testing::Test {
  protected:
    void SetUp() override { mark_main_thread(); }

    // Only the time limit and the click handler differ between tests. The label is set even
    // without a handler, so a test can check that the label alone doesn't offer a click.
    std::unique_ptr<DesktopNotifications> make(std::chrono::milliseconds limit = 2s,
                                               std::function<void()> on_click = nullptr) {
        DesktopNotificationsConfig config;
        config.app_name = "ORVANE";
        config.desktop_entry = "ru.orvane.desktop";
        config.call_limit = limit;
        config.on_click = std::move(on_click);
        config.click_label = "Показать";
        return DesktopNotifications::create(std::move(config));
    }

    // Both helpers return floating values, meant to be handed straight to an `emit`, which
    // consumes them.
    static GVariant* action(guint32 id, const char* key) { return g_variant_new("(us)", id, key); }
    static GVariant* closed(guint32 id) { return g_variant_new("(uu)", id, 2u); }

    // Steps on by one character after each find, so overlapping matches count too: "aa" is found
    // twice in "aaa".
    static std::size_t count(const std::string& text, const std::string& needle) {
        std::size_t n = 0;
        for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
            ++n;
        }
        return n;
    }
};

TEST_F(DesktopNotificationsTest, ShowsTheTrackAsTheProgramAndReplacesItsOwnNotification) {
    // "body-markup" is what makes the program escape the body; the next test leaves it out and
    // gets the same text unescaped.
    FakeService service({"body", "body-markup", "icon-static"});
    auto notifications = make();
    notifications->show(
        {"Low Orbit", "Kessel Run & <Friends>\nBASS", "/tmp/orvane-os-cover-1.png"});
    ASSERT_TRUE(test::run_loop_until([&] { return service.received.size() == 1; }));
    const Received& first = service.received[0];
    EXPECT_EQ(first.app_name, "ORVANE");
    EXPECT_EQ(first.replaces_id, 0u);
    EXPECT_EQ(first.app_icon, "");
    EXPECT_EQ(first.summary, "Low Orbit");
    // The service reads markup in the body: the text is escaped, never read as markup.
    EXPECT_EQ(first.body, "Kessel Run &amp; &lt;Friends&gt;\nBASS");
    EXPECT_TRUE(first.actions.empty());
    EXPECT_EQ(first.desktop_entry, "ru.orvane.desktop");
    EXPECT_EQ(first.image_path, "/tmp/orvane-os-cover-1.png");
    EXPECT_TRUE(first.suppress_sound);
    // -1 leaves it to the service how long the notification stays.
    EXPECT_EQ(first.expire_timeout, -1);

    // The next one takes the place of the first, and a track without a picture names none.
    notifications->show({"Tidewater", "Marrow\nBASS", ""});
    ASSERT_TRUE(test::run_loop_until([&] { return service.received.size() == 2; }));
    // 41 was the answer to the first. There is no pause before the second `show`, so this also
    // needs the program to hold it back until that answer is in.
    EXPECT_EQ(service.received[1].replaces_id, 41u);
    EXPECT_FALSE(service.received[1].has_image_path);
    notifications->show({"Outro", "Fourth Wall\nBASS", ""});
    ASSERT_TRUE(test::run_loop_until([&] { return service.received.size() == 3; }));
    EXPECT_EQ(service.received[2].replaces_id, 42u);
    // Three notifications, one question: the capabilities are remembered after the first.
    EXPECT_EQ(service.capability_questions, 1);
}

TEST_F(DesktopNotificationsTest, ABodyForAServiceWithoutMarkupGoesAsItIs) {
    FakeService service({"body"});
    auto notifications = make();
    notifications->show({"Low Orbit", "Kessel Run & <Friends>", ""});
    ASSERT_TRUE(test::run_loop_until([&] { return service.received.size() == 1; }));
    EXPECT_EQ(service.received[0].body, "Kessel Run & <Friends>");
}

TEST_F(DesktopNotificationsTest, NotificationsAskedForWhileOneIsOutWaitAndOnlyTheLatestGoes) {
    FakeService service({"body"});
    auto notifications = make();
    // Gets the capabilities question and the first id out of the way, so that "One" leaves at once
    // and the other two find it still out.
    notifications->show({"Zero", "", ""});
    ASSERT_TRUE(test::run_loop_until([&] { return service.received.size() == 1; }));
    test::run_loop_for(200ms);  // its answer, too, has come back
    notifications->show({"One", "", ""});
    notifications->show({"Two", "", ""});
    notifications->show({"Three", "", ""});
    ASSERT_TRUE(test::run_loop_until([&] { return service.received.size() == 3; }));
    // Time for a wrongly sent "Two" to turn up as a fourth call.
    test::run_loop_for(200ms);
    ASSERT_EQ(service.received.size(), 3u);
    EXPECT_EQ(service.received[1].summary, "One");
    EXPECT_EQ(service.received[2].summary, "Three");
    // "Zero" was answered with 41 and "One" with 42, so "Three" replaces 42.
    EXPECT_EQ(service.received[2].replaces_id, 42u);
}

TEST_F(DesktopNotificationsTest, AServiceThatNeverAnswersIsGivenUpAtTheLimitWithOneLine) {
    test::StderrCapture log;
    FakeService service({"body"});
    service.answer = FakeService::Answer::never;
    auto notifications = make(300ms);
    notifications->show({"One", "", ""});
    ASSERT_TRUE(test::run_loop_until([&] { return service.received.size() == 1; }));
    // Taken when the call has already arrived, so part of its 300 ms is gone. The check below
    // therefore asks for 200 ms, enough to show that the call wasn't given up at once.
    const auto start = std::chrono::steady_clock::now();
    notifications->show({"Two", "", ""});
    ASSERT_TRUE(
        test::run_loop_until([&] { return log.text().find(kNoService) != std::string::npos; }, 5s));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);
    // The one waiting goes next and meets the same silence: still one line.
    ASSERT_TRUE(test::run_loop_until([&] { return service.received.size() == 2; }, 5s));
    // Twice the call limit, so the second call runs out as well and would have logged its line by
    // now.
    test::run_loop_for(600ms);
    EXPECT_EQ(count(log.text(), kNoService), 1u) << log.text();

    // Once the service answers again, a later failure is reported again.
    service.answer = FakeService::Answer::number;
    notifications->show({"Three", "", ""});
    ASSERT_TRUE(test::run_loop_until([&] { return service.received.size() == 3; }));
    // Lets the good answer reach the program; that success is what allows the count to go from 1
    // to 2 below.
    test::run_loop_for(100ms);
    service.answer = FakeService::Answer::wrong_type;
    notifications->show({"Four", "", ""});
    ASSERT_TRUE(test::run_loop_until([&] { return count(log.text(), kNoService) == 2; }, 5s))
        << log.text();
}

TEST_F(DesktopNotificationsTest, WithoutAServiceNothingShowsAndOneLineIsLogged) {
    test::StderrCapture log;
    auto notifications = make();
    for (const char* title : {"One", "Two", "Three"}) {
        notifications->show({title, "", ""});
        // Lets each attempt fail by itself. Shown in one go, "Two" could be dropped in favour of
        // "Three" while "One" is still out.
        test::run_loop_for(150ms);
    }
    ASSERT_TRUE(test::run_loop_until([&] { return count(log.text(), kNoService) >= 1; }));
    // The wait above ends at the first line; this leaves time for a second one to appear.
    test::run_loop_for(300ms);
    EXPECT_EQ(count(log.text(), kNoService), 1u) << log.text();

    // A service that appears later is used from then on.
    FakeService service({"body"});
    notifications->show({"Four", "", ""});
    ASSERT_TRUE(test::run_loop_until([&] { return service.received.size() == 1; }));
    EXPECT_EQ(service.received[0].summary, "Four");
}

TEST_F(DesktopNotificationsTest, TheClickIsOfferedOnlyToAServiceWithActionsAndWhenHeard) {
    // `heard` says whether a click handler is given. `actions` is the list expected in Notify: a
    // key followed by its label.
    struct Case {
        std::vector<std::string> capabilities;
        bool heard;
        std::vector<std::string> actions;
    };
    const std::vector<Case> cases = {
        {{"body", "actions"}, true, {"default", "Показать"}},
        {{"body"}, true, {}},
        {{"body", "actions"}, false, {}},
    };
    for (const Case& c : cases) {
        FakeService service(c.capabilities);
        // An empty lambda still makes a std::function that holds something, so it counts as a
        // handler; nullptr gives an empty one.
        auto notifications = make(2s, c.heard ? std::function<void()>([] {}) : nullptr);
        notifications->show({"Low Orbit", "", ""});
        ASSERT_TRUE(test::run_loop_until([&] { return service.received.size() == 1; }));
        // The case is named by its capability count and `heard`: a failure in the first prints
        // "2true", in the third "2false".
        EXPECT_EQ(service.received[0].actions, c.actions) << c.capabilities.size() << c.heard;
    }
}

TEST_F(DesktopNotificationsTest, OnlyTheServiceClickingOurNotificationOnScreenCallsBack) {
    FakeService service({"body", "actions"});
    Impostor impostor;
    // Declared before `notifications`, whose handler refers to it, so it outlives that handler.
    int clicks = 0;
    auto notifications = make(2s, [&clicks] { ++clicks; });
    notifications->show({"One", "", ""});
    ASSERT_TRUE(test::run_loop_until([&] { return service.received.size() == 1; }));
    test::run_loop_for(100ms);
    notifications->show({"Two", "", ""});  // 42 takes the place of 41
    ASSERT_TRUE(test::run_loop_until([&] { return service.received.size() == 2; }));
    // The program must have taken in 42 before the signals below, or they would be ignored for the
    // wrong reason.
    test::run_loop_for(100ms);

    // Each signal up to the pause is wrong in one way. This one has the right number and key but
    // the wrong sender; the next names the replaced 41, then come another key, number 0 and
    // arguments of the wrong types.
    impostor.emit("ActionInvoked", action(42, "default"));
    service.emit("ActionInvoked", action(41, "default"));
    service.emit("ActionInvoked", action(42, "reply"));
    service.emit("ActionInvoked", action(0, "default"));
    service.emit("ActionInvoked", g_variant_new("(ss)", "42", "default"));
    service.emit("ActionInvoked", g_variant_new("(u)", 42u));
    // A close with a string for its number must not make the program forget 42, which is clicked
    // successfully further down.
    service.emit("NotificationClosed", g_variant_new("(s)", "42"));
    test::run_loop_for(300ms);
    EXPECT_EQ(clicks, 0);
    // Closing ours is the service's word too: still clickable after this.
    impostor.emit("NotificationClosed", closed(42));
    service.emit("ActionInvoked", action(42, "default"));
    ASSERT_TRUE(test::run_loop_until([&] { return clicks > 0; }));
    // Time for a second callback from the same click to show.
    test::run_loop_for(100ms);
    EXPECT_EQ(clicks, 1);

    // Once closed it is forgotten: its number is not ours any more, and the next one is new.
    service.emit("NotificationClosed", closed(42));
    // Sent on the same connection as the close, so it arrives after it.
    service.emit("ActionInvoked", action(42, "default"));
    test::run_loop_for(200ms);
    EXPECT_EQ(clicks, 1);
    notifications->show({"Three", "", ""});
    ASSERT_TRUE(test::run_loop_until([&] { return service.received.size() == 3; }));
    // 42 was closed, so there is nothing left to replace, though the program had been given that
    // number.
    EXPECT_EQ(service.received[2].replaces_id, 0u);
    // The click below counts only once the program has learnt its new number, 43.
    test::run_loop_for(100ms);
    service.emit("ActionInvoked", action(43, "default"));
    ASSERT_TRUE(test::run_loop_until([&] { return clicks == 2; }));

    // Gone notifications hear nothing more.
    notifications.reset();
    // The same signal that has just raised the count to 2; with the object gone it must change
    // nothing.
    service.emit("ActionInvoked", action(43, "default"));
    test::run_loop_for(200ms);
    EXPECT_EQ(clicks, 2);
}

}  // namespace
}  // namespace orvane::platform
