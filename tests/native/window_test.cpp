// The main window's operations on a real GtkWindow, read back from the X server itself.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <vector>

#include "platform/linux/gtk_main_window.hpp"
#include "platform/window_operations.hpp"
#include "support/main_loop.hpp"
#include "support/x_server.hpp"

namespace orvane::platform {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

using test::server_geometry;
using test::ServerGeometry;

// Builds the argument object for "set_size" in logical pixels. The server and the read-backs use
// physical pixels, so at scale 2 logical_size(500, 640) has to come back as 1000 by 1280.
json logical_size(int w, int h) {
    return {{"size", {{"type", "Logical"}, {"width", w}, {"height", h}}}};
}

// Each test gets a fresh window, already mapped, with its move reports collected in `moves`. Tests
// act through run(), which goes by operation name and JSON, and check the result against the X
// server as well as the window's own answers.
class MainWindowOnAServer : public testing::Test {
  protected:
    void SetUp() override {
        window = create_main_window(nullptr, WEBKIT_WEB_VIEW(webkit_web_view_new()),
                                    {"ORVANE v.test", std::nullopt, ""});
        // Registered before show(), so moves reported while the window is being mapped are
        // recorded too.
        window->on_moved([this](PixelPoint p) { moves.push_back(p); });
        window->show();
        // Mapping completes only while the main loop runs. A fatal failure here keeps the test
        // body from running against a window that never appeared.
        ASSERT_TRUE(test::run_loop_until(
            [this] { return gtk_widget_get_mapped(GTK_WIDGET(gtk_window_of(*window))); }, 10s));
    }

    ServerGeometry on_server() { return server_geometry(gtk_window_of(*window)); }

    // Runs an operation that must exist and succeed.
    json run(const char* name, const json& args = json::object()) {
        // The outcome has two layers: an empty optional means there is no operation of that name,
        // while a held result may still carry an error.
        auto outcome = run_window_operation(*window, name, args);
        EXPECT_TRUE(outcome.has_value()) << name;
        // EXPECT does not stop the function, so this return keeps the lines below from
        // dereferencing an empty optional.
        if (!outcome)
            return nullptr;
        EXPECT_TRUE(outcome->ok()) << name << ": " << outcome->error();
        return outcome->ok() ? outcome->value() : json(nullptr);
    }

    // Both the X server and the window's own read-back agree on `expected`.
    bool settles_at(ServerGeometry expected) {
        // Moves and resizes take effect asynchronously, so the state is polled while the loop runs
        // instead of being read once. `expected` is in physical pixels.
        return test::run_loop_until(
            [&] {
                // Both sources are read in the same pass, so the wait goes on while either one
                // still lags behind the other.
                const PixelPoint p = window->position();
                const PixelSize s = window->size();
                return on_server() == expected &&
                       ServerGeometry{p.x, p.y, s.width, s.height} == expected;
            },
            5s);
    }

    std::unique_ptr<MainWindow> window;
    std::vector<PixelPoint> moves;
};

TEST_F(MainWindowOnAServer, SizePositionAndLimitsReachTheServerAndReadBack) {
    const int scale = run("scale_factor").get<int>();
    ASSERT_GE(scale, 1);
    // The starting size is 390 by 700 logical pixels, reported in physical ones: 780 by 1400 at
    // scale 2.
    EXPECT_EQ(run("inner_size"), json({{"width", 390 * scale}, {"height", 700 * scale}}));
    EXPECT_EQ(on_server().width, 390 * scale);

    run("set_position", {{"position", {{"type", "Logical"}, {"x", 40}, {"y", 30}}}});
    run("set_size", logical_size(500, 640));
    ASSERT_TRUE(settles_at({40 * scale, 30 * scale, 500 * scale, 640 * scale})) << on_server();
    EXPECT_EQ(run("outer_position"), json({{"x", 40 * scale}, {"y", 30 * scale}}));
    EXPECT_EQ(run("inner_size"), json({{"width", 500 * scale}, {"height", 640 * scale}}));

    // Physical pixels are divided by the scale on the way in.
    run("set_position",
        {{"position", {{"type", "Physical"}, {"x", 60 * scale}, {"y", 50 * scale}}}});
    // Only the position was set, so the size must still be 500 by 640 logical. At scale 2,
    // physical x 120 becomes logical 60 and reaches the server as 120 again.
    ASSERT_TRUE(settles_at({60 * scale, 50 * scale, 500 * scale, 640 * scale})) << on_server();

    // The window keeps within its limits whatever size is asked for, until they are lifted.
    struct Case {
        const char* limit;
        json limit_size;
        json asked;
        int width, height;
    };
    // The rows run in order on one window, so limits carry over. The maximum is set while the 420
    // by 650 minimum still holds. A null size lifts a limit: 200 by 200 becomes possible once the
    // minimum is gone, and 900 by 700 only after the maximum is lifted too.
    const Case cases[] = {
        {"set_min_size",
         {{"type", "Logical"}, {"width", 420}, {"height", 650}},
         logical_size(100, 100),
         420,
         650},
        {"set_max_size",
         {{"type", "Logical"}, {"width", 450}, {"height", 660}},
         logical_size(900, 900),
         450,
         660},
        {"set_min_size", nullptr, logical_size(200, 200), 200, 200},
        {"set_max_size", nullptr, logical_size(900, 700), 900, 700},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.limit) + " " + c.limit_size.dump() + " then " + c.asked.dump());
        run(c.limit, {{"size", c.limit_size}});
        run("set_size", c.asked);
        // The position is compared as well: resizing must leave the window's corner where it was.
        EXPECT_TRUE(settles_at({60 * scale, 50 * scale, c.width * scale, c.height * scale}))
            << on_server();
    }

    // Every move after the first placement was reported, ending where the window is.
    ASSERT_FALSE(moves.empty());
    // Only the last report is compared, so the number of intermediate reports does not matter.
    EXPECT_EQ(moves.back().x, 60 * scale);
    EXPECT_EQ(moves.back().y, 50 * scale);
}

TEST_F(MainWindowOnAServer, StateChangesReadBackAndBadArgumentsAreRefusedByName) {
    run("set_title", {{"title", "Другое имя"}});
    EXPECT_EQ(run("title"), "Другое имя");
    run("set_always_on_top", {{"value", true}});
    EXPECT_EQ(run("is_always_on_top"), true);
    run("set_resizable", {{"value", false}});
    EXPECT_EQ(run("is_resizable"), false);
    // The colour is not read back; the check is the one inside run(), that the operation succeeds.
    run("set_background_color", {{"color", "#123456"}});

    run("hide");
    EXPECT_TRUE(test::run_loop_until(
        [this] { return !gtk_widget_get_mapped(GTK_WIDGET(gtk_window_of(*window))); }, 5s));
    EXPECT_EQ(run("is_visible"), false);
    run("show");
    EXPECT_TRUE(test::run_loop_until(
        [this] { return gtk_widget_get_mapped(GTK_WIDGET(gtk_window_of(*window))); }, 5s));
    EXPECT_EQ(run("is_visible"), true);

    struct Refusal {
        const char* name;
        json args;
        const char* names;
    };
    // `names` is the text the error must contain. It is the innermost faulty field where one is
    // missing, so a size with only a width must be refused with "height".
    const Refusal refusals[] = {
        {"set_size", json::object(), "size"},
        {"set_size", {{"size", {{"width", 10}}}}, "height"},
        {"set_position", {{"position", {{"x", "1"}, {"y", 2}}}}, "position"},
        {"set_title", {{"title", 5}}, "title"},
        {"set_always_on_top", {{"value", "yes"}}, "value"},
        {"set_background_color", {{"color", "not a colour"}}, "color"},
    };
    for (const auto& r : refusals) {
        auto outcome = run_window_operation(*window, r.name, r.args);
        ASSERT_TRUE(outcome.has_value()) << r.name;
        ASSERT_FALSE(outcome->ok()) << r.name << " " << r.args.dump();
        EXPECT_NE(outcome->error().find(r.names), std::string::npos) << outcome->error();
    }
    // An unknown operation gives an empty optional, unlike a known one refused for its arguments.
    EXPECT_FALSE(run_window_operation(*window, "theme", json::object()).has_value());
    // The refused title of 5 must have left the earlier title in place.
    EXPECT_EQ(run("title"), "Другое имя");
}

TEST_F(MainWindowOnAServer, ACloseRequestIsReportedAndTheWindowStays) {
    int requests = 0;
    window->on_close_request([&] { ++requests; });
    run("close");
    EXPECT_TRUE(test::run_loop_until([&] { return requests == 1; }, 5s));
    // Keeps the loop running after the request, so that a delayed unmapping would show up in the
    // checks below.
    test::run_loop_for(200ms);
    EXPECT_TRUE(gtk_widget_get_mapped(GTK_WIDGET(gtk_window_of(*window))));
    EXPECT_EQ(run("is_visible"), true);
}

}  // namespace
}  // namespace orvane::platform
