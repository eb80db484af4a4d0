/*
 * Makes a real tray and looks at it from the bus side: TrayHost reads the menu and the item's
 * properties and sends clicks, while the TrayMenu fixture records in picked_ the actions the
 * tray's handler gets. Both ends live in this process, so the main loop has to run while a test
 * waits. A test makes the tray, waits with exported_menu() until the rows are there, and only then
 * clicks or reads. To show that nothing more happens, it runs the loop for a fixed time before the
 * last check.
 */
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/tray.hpp"
#include "support/bus_call.hpp"
#include "support/file_contents.hpp"
#include "support/main_loop.hpp"

namespace orvane::platform {
namespace {

using namespace std::chrono_literals;

constexpr const char* kName = "orvane_tray_test";
constexpr const char* kItemPath = "/org/ayatana/NotificationItem/orvane_tray_test";
constexpr const char* kMenuPath = "/org/ayatana/NotificationItem/orvane_tray_test/Menu";

std::string document_icon() {
    return test::source_file("ui/icon.svg");
}

// A menu entry as a tray host sees it over the bus.
struct Exported {
    int id = 0;
    std::string type;  // "separator", or empty for an ordinary item
    std::string label;
    std::string toggle_type;
    // Stays -1 when the entry exports no state, which keeps a missing mark apart from off (0) and
    // on (1).
    int toggle_state = -1;
    // Stays true when the property is absent, as the menu protocol's default has it.
    bool enabled = true;
    bool has_shortcut = false;
};

// Talks to the tray the way a tray host does: over the session bus, to the tray's own name.
class TrayHost {
  public:
    TrayHost() {
        GError* error = nullptr;
        bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (bus_ == nullptr) {
            ADD_FAILURE() << error->message;
            g_error_free(error);
        }
    }
    ~TrayHost() {
        if (bus_ != nullptr)
            g_object_unref(bus_);
    }

    // The reply, or null after a failure (kept in last_error) or five seconds.
    GVariant* call(const char* path, const char* interface, const char* method,
                   GVariant* parameters) {
        // The name called is this connection's own: g_bus_get_sync gives the whole process one
        // shared connection, and the tray runs in the same process. release() passes the reply's
        // reference to the caller, who must unref it.
        return test::call_on_loop(bus_, g_dbus_connection_get_unique_name(bus_), path, interface,
                                  method, parameters, &last_error)
            .release();
    }

    std::vector<Exported> layout() {
        std::vector<Exported> out;
        // Parent 0 is the root, depth -1 asks for all levels, and the empty list of names asks for
        // all properties.
        GVariant* reply = call(kMenuPath, "com.canonical.dbusmenu", "GetLayout",
                               g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
        if (reply == nullptr)
            return out;
        guint revision = 0;
        GVariant* root = nullptr;
        // The reply is a revision and the root node, itself an id, its properties and its
        // children. Child 2 of the node is therefore the array of rows, each boxed in a variant.
        g_variant_get(reply, "(u@(ia{sv}av))", &revision, &root);
        GVariant* children = g_variant_get_child_value(root, 2);
        for (gsize i = 0; i < g_variant_n_children(children); ++i) {
            GVariant* boxed = g_variant_get_child_value(children, i);
            GVariant* child = g_variant_get_variant(boxed);
            Exported e;
            GVariant* props = nullptr;
            // The null skips the row's own children, so a submenu would not show up in the result.
            g_variant_get(child, "(i@a{sv}@av)", &e.id, &props, nullptr);
            // "&s" lends a pointer into props, so the text is copied into the entry before props
            // is released below. A property that is absent leaves the entry's default in place.
            const gchar* text = nullptr;
            if (g_variant_lookup(props, "type", "&s", &text))
                e.type = text;
            if (g_variant_lookup(props, "label", "&s", &text))
                e.label = text;
            if (g_variant_lookup(props, "toggle-type", "&s", &text))
                e.toggle_type = text;
            gint32 state = -1;
            if (g_variant_lookup(props, "toggle-state", "i", &state))
                e.toggle_state = state;
            gboolean enabled = TRUE;
            if (g_variant_lookup(props, "enabled", "b", &enabled))
                e.enabled = enabled;
            GVariant* shortcut = g_variant_lookup_value(props, "shortcut", nullptr);
            e.has_shortcut = shortcut != nullptr;
            if (shortcut != nullptr)
                g_variant_unref(shortcut);
            out.push_back(e);
            g_variant_unref(props);
            g_variant_unref(child);
            g_variant_unref(boxed);
        }
        g_variant_unref(children);
        g_variant_unref(root);
        g_variant_unref(reply);
        return out;
    }

    // Sends what a host sends for a click, with a dummy 0 as data and as time. The reply says only
    // that the call was answered; whether the handler ran is seen in picked_, so tests wait for
    // that.
    void click(int id) {
        GVariant* reply = call(kMenuPath, "com.canonical.dbusmenu", "Event",
                               g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u));
        EXPECT_NE(reply, nullptr) << last_error;
        if (reply != nullptr)
            g_variant_unref(reply);
    }

    // Get wraps the value in a variant, hence "(v)". A failed call marks the test failed and gives
    // an empty string; a value of another type gives an empty string without a failure.
    std::string item_property(const char* name) {
        GVariant* reply = call(kItemPath, "org.freedesktop.DBus.Properties", "Get",
                               g_variant_new("(ss)", "org.kde.StatusNotifierItem", name));
        EXPECT_NE(reply, nullptr) << name << ": " << last_error;
        if (reply == nullptr)
            return "";
        GVariant* value = nullptr;
        g_variant_get(reply, "(v)", &value);
        std::string out = g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)
                              ? g_variant_get_string(value, nullptr)
                              : "";
        g_variant_unref(value);
        g_variant_unref(reply);
        return out;
    }

    std::string last_error;

  private:
    GDBusConnection* bus_ = nullptr;
};

class TrayMenu : public ::testing::Test {
  protected:
    std::unique_ptr<Tray> make(bool launch_at_login) {
        TrayOptions options;
        options.name = kName;
        options.title = "ORVANE";
        options.icon_image = document_icon();
        options.launch_at_login = launch_at_login;
        // The handler holds `this`, so the tray must go before the fixture does. The tests keep it
        // in a local variable, which ends with the test body.
        options.on_item = [this](TrayAction action) {
            picked_.push_back(action);
            if (on_pick_)
                on_pick_(action);
        };
        auto tray = Tray::create(std::move(options));
        EXPECT_TRUE(tray.ok()) << (tray.ok() ? "" : tray.error());
        // Null after a failure, so each caller asserts on the pointer before using it.
        return tray.ok() ? std::move(tray).value() : nullptr;
    }
    // The menu once it is on the bus.
    std::vector<Exported> exported_menu() {
        // Reads the layout again until it has as many rows as kTrayMenu. When time runs out the
        // last layout read is returned, short or empty, and the caller's check of the size fails.
        std::vector<Exported> menu;
        test::run_loop_until(
            [&] {
                menu = host_.layout();
                return menu.size() == std::size(kTrayMenu);
            },
            5s);
        return menu;
    }
    // -1 when no check entry was found, also because the call failed, so a wait for 0 or 1 simply
    // goes on.
    int exported_check_state() {
        for (const auto& e : host_.layout()) {
            if (e.toggle_type == "checkmark")
                return e.toggle_state;
        }
        return -1;
    }

    TrayHost host_;
    std::vector<TrayAction> picked_;
    // Set by a test to answer a pick as the program would; while empty, picks are only recorded.
    std::function<void(TrayAction)> on_pick_;
};

TEST_F(TrayMenu, EntriesInOrderWithTheirRussianLabelsSeparatorsAndCheckState) {
    for (const bool on : {true, false}) {
        auto tray = make(on);
        ASSERT_TRUE(tray);
        const auto menu = exported_menu();
        ASSERT_EQ(menu.size(), 9u);
        // A null stands for a separator, so rows 5 and 7 are checked for their type alone.
        const char* labels[] = {"Показать",
                                "Скрыть",
                                "Играть / Стоп",
                                "Настройки…",
                                "Проверить обновления…",
                                nullptr,
                                "Запускать при входе",
                                nullptr,
                                "Выйти из ORVANE"};
        for (std::size_t i = 0; i < menu.size(); ++i) {
            SCOPED_TRACE(i);
            if (labels[i] == nullptr) {
                EXPECT_EQ(menu[i].type, "separator");
                continue;
            }
            EXPECT_EQ(menu[i].type, "");
            EXPECT_EQ(menu[i].label, labels[i]);
            EXPECT_TRUE(menu[i].enabled);
            EXPECT_FALSE(menu[i].has_shortcut);
            EXPECT_EQ(menu[i].toggle_type, i == 6 ? "checkmark" : "");
        }
        EXPECT_EQ(menu[6].toggle_state, on ? 1 : 0);
        // The next turn makes a tray under the same name, so this one has to be gone by then.
        tray.reset();
    }
}

TEST_F(TrayMenu, ClickingAnEntryCallsTheHandlerWithItsActionOnce) {
    auto tray = make(false);
    ASSERT_TRUE(tray);
    const auto menu = exported_menu();
    ASSERT_EQ(menu.size(), 9u);
    std::vector<TrayAction> expected;
    // Row i on the bus is row i of kTrayMenu, which pairs the id to click with the action
    // expected. Each click is waited for before the next, so the order in picked_ is the order of
    // the clicks.
    for (std::size_t i = 0; i < menu.size(); ++i) {
        if (kTrayMenu[i].kind == TrayEntryKind::Separator)
            continue;
        host_.click(menu[i].id);
        expected.push_back(*kTrayMenu[i].action);
        ASSERT_TRUE(test::run_loop_until([&] { return picked_.size() == expected.size(); }, 5s))
            << "row " << i;
    }
    // The waits stop as soon as the count is reached; a second call for the same click could still
    // come, and would show up here as an extra action.
    test::run_loop_for(200ms);
    EXPECT_EQ(picked_, expected);
}

// Clicks the check entry three times while the handler sets the mark on, on and off. A mark that
// merely flipped with each click would read 1, 0, 1; the right one reads 1, 1, 0.
TEST_F(TrayMenu, CheckMarkShowsTheStateTheHandlerFoundNotTheClick) {
    auto tray = make(false);
    ASSERT_TRUE(tray);
    const auto menu = exported_menu();
    ASSERT_EQ(menu.size(), 9u);
    // Row 6 is the check entry, as the test of the order above pins down.
    const int check_id = menu[6].id;

    // The switch worked: the state read back is on.
    on_pick_ = [&](TrayAction) { tray->set_launch_at_login_mark(true); };
    host_.click(check_id);
    ASSERT_TRUE(test::run_loop_until([&] { return picked_.size() == 1; }, 5s));
    EXPECT_TRUE(test::run_loop_until([&] { return exported_check_state() == 1; }, 5s));

    // The switch failed: the state read back is still on, whatever the click did to the mark.
    host_.click(check_id);
    ASSERT_TRUE(test::run_loop_until([&] { return picked_.size() == 2; }, 5s));
    // The mark was 1 before the click too, so waiting for 1 could end at once. A fixed time lets a
    // wrong change reach the bus first.
    test::run_loop_for(200ms);
    EXPECT_EQ(exported_check_state(), 1);

    on_pick_ = [&](TrayAction) { tray->set_launch_at_login_mark(false); };
    host_.click(check_id);
    ASSERT_TRUE(test::run_loop_until([&] { return picked_.size() == 3; }, 5s));
    EXPECT_TRUE(test::run_loop_until([&] { return exported_check_state() == 0; }, 5s));
    test::run_loop_for(200ms);
    EXPECT_EQ(picked_.size(), 3u) << "setting the mark is not a pick";
}

TEST_F(TrayMenu, SettingTheMarkFromACommandReachesTheHostWithoutAPick) {
    auto tray = make(false);
    ASSERT_TRUE(tray);
    ASSERT_EQ(exported_menu().size(), 9u);
    tray->set_launch_at_login_mark(true);
    // The tray starts with the mark off, so a 1 can come only from the call, and the 0 waited for
    // next only from the second one.
    EXPECT_TRUE(test::run_loop_until([&] { return exported_check_state() == 1; }, 5s));
    tray->set_launch_at_login_mark(false);
    EXPECT_TRUE(test::run_loop_until([&] { return exported_check_state() == 0; }, 5s));
    EXPECT_TRUE(picked_.empty());
}

TEST_F(TrayMenu, IconIsTheDocumentsIconAt32PixelsWithTheTitle) {
    auto tray = make(false);
    ASSERT_TRUE(tray);
    ASSERT_EQ(exported_menu().size(), 9u);
    EXPECT_EQ(host_.item_property("Title"), "ORVANE");
    const std::string folder = host_.item_property("IconThemePath");
    const std::string name = host_.item_property("IconName");
    ASSERT_FALSE(folder.empty());
    ASSERT_FALSE(name.empty());
    // The item gives a theme folder and an icon name without an ending; the file is expected as a
    // PNG right in that folder.
    const std::string file = folder + "/" + name + ".png";
    GError* error = nullptr;
    GdkPixbuf* icon = gdk_pixbuf_new_from_file(file.c_str(), &error);
    ASSERT_NE(icon, nullptr) << file << ": " << (error ? error->message : "");
    EXPECT_EQ(gdk_pixbuf_get_width(icon), 32);
    EXPECT_EQ(gdk_pixbuf_get_height(icon), 32);
    EXPECT_TRUE(gdk_pixbuf_get_has_alpha(icon));
    g_object_unref(icon);

    tray.reset();
    EXPECT_FALSE(std::filesystem::exists(folder)) << "the icon folder goes with the tray";
}

TEST_F(TrayMenu, IconThatCannotBeDrawnOrANameNoBusPathTakesFailsTheTray) {
    // Each case has one bad part. A null image stands for the document's real icon, so the last
    // two can fail only because of the name.
    const std::pair<const char*, const char*> cases[] = {
        {kName, "<svg"},
        {"orvane/../x", nullptr},
        {"", nullptr},
    };
    for (const auto& [name, image] : cases) {
        TrayOptions options;
        options.name = name;
        options.icon_image = image != nullptr ? image : document_icon();
        auto tray = Tray::create(std::move(options));
        ASSERT_FALSE(tray.ok()) << name;
        EXPECT_NE(tray.error().find("tray"), std::string::npos) << tray.error();
    }
}

}  // namespace
}  // namespace orvane::platform
