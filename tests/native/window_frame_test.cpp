// The whole frame in one request, its size limits, and the desktop shown when the window is
// brought back, on a real X server.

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
using test::ServerGeometry;

gboolean record_configure(GtkWidget*, GdkEventConfigure* e, gpointer data) {
    static_cast<std::vector<ServerGeometry>*>(data)->push_back({e->x, e->y, e->width, e->height});
    return FALSE;
}

window::FrameRequest frame(double x, double y, double w, double h) {
    window::FrameRequest r;
    r.x = x;
    r.y = y;
    r.w = w;
    r.h = h;
    return r;
}

class FrameOnAServer : public testing::Test {
  protected:
    void SetUp() override {
        window = create_main_window(nullptr, WEBKIT_WEB_VIEW(webkit_web_view_new()),
                                    {"ORVANE v.test", std::nullopt, ""});
        window->show();
        ASSERT_TRUE(test::run_loop_until([this] { return mapped(); }, 10s));
        g_signal_connect(gtk_window_of(*window), "configure-event", G_CALLBACK(record_configure),
                         &configures);
    }
    void TearDown() override {
        g_signal_handlers_disconnect_by_data(gtk_window_of(*window), &configures);
    }

    bool mapped() { return gtk_widget_get_mapped(GTK_WIDGET(gtk_window_of(*window))); }
    ServerGeometry on_server() { return test::server_geometry(gtk_window_of(*window)); }
    bool settles_at(ServerGeometry want) {
        if (!test::run_loop_until([&] { return on_server() == want; }, 5s))
            return false;
        // GTK's own layout runs after the request; it must not take the frame back.
        test::run_loop_for(300ms);
        return on_server() == want;
    }
    void ask_size(int w, int h) {
        auto r = run_window_operation(
            *window, "set_size", {{"size", {{"type", "Logical"}, {"width", w}, {"height", h}}}});
        ASSERT_TRUE(r && r->ok());
    }

    std::unique_ptr<MainWindow> window;
    std::vector<ServerGeometry> configures;
};

TEST_F(FrameOnAServer, OriginAndSizeChangeInOneStepAndTheLimitsHoldUntilTheNextPair) {
    // An earlier size request of the document's: GTK must not bring it back later.
    ask_size(500, 650);
    ASSERT_TRUE(settles_at({on_server().x, on_server().y, 500, 650})) << on_server();

    struct Step {
        const char* name;
        window::FrameRequest request;
        ServerGeometry frame;
        int asked_w, asked_h;  // a later size request, as limited by what the step left
        int got_w, got_h;
    };
    auto with = [](window::FrameRequest r, double min_w, double min_h, double max_w, double max_h) {
        r.min_w = min_w;
        r.min_h = min_h;
        r.max_w = max_w;
        r.max_h = max_h;
        return r;
    };
    window::FrameRequest only_min_w = frame(30, 40, 390, 700);
    only_min_w.min_w = 360;
    const Step steps[] = {
        {"docked strip, locked to its size",
         with(frame(838, 8, 434, 56), 434, 56, 434, 56),
         {838, 8, 434, 56},
         900,
         900,
         434,
         56},
        {"the full window back",
         with(frame(120.4, 60.6, 390, 700), 360, 600, 100000, 100000),
         {120, 61, 390, 700},
         100,
         100,
         360,
         600},
        {"no limits named: the last ones stay",
         frame(0, 0, 400, 640),
         {0, 0, 400, 640},
         200,
         200,
         360,
         600},
        {"only minW: lifted to none", only_min_w, {30, 40, 390, 700}, 200, 150, 200, 150},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        configures.clear();
        ASSERT_TRUE(window->set_outer_frame(s.request).ok());
        ASSERT_TRUE(settles_at(s.frame)) << on_server();
        // Every frame the server reported on the way was the new one: no old size at the new
        // place, no new size at the old place.
        for (const auto& seen : configures)
            EXPECT_EQ(seen, s.frame);
        ask_size(s.asked_w, s.asked_h);
        EXPECT_TRUE(settles_at({s.frame.x, s.frame.y, s.got_w, s.got_h})) << on_server();
    }
}

TEST_F(FrameOnAServer, BringingTheWindowBackShowsTheDesktopItLivesOnOnce) {
    test::DesktopRequests requests;
    test::set_cardinal(nullptr, "_NET_NUMBER_OF_DESKTOPS", 4);
    test::set_cardinal(nullptr, "_NET_CURRENT_DESKTOP", 0);
    struct Case {
        const char* name;
        long window_desktop;  // -1: the window manager names none
        std::vector<long> asked;
    };
    const Case cases[] = {
        {"on another desktop", 2, {2}},
        {"on the desktop shown", 0, {}},
        {"on every desktop", 0xFFFFFFFFL, {}},
        {"on a desktop that does not exist", 7, {}},
        {"on none", -1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.window_desktop < 0) {
            test::delete_property(gtk_window_of(*window), "_NET_WM_DESKTOP");
        } else {
            test::set_cardinal(gtk_window_of(*window), "_NET_WM_DESKTOP",
                               static_cast<unsigned long>(c.window_desktop));
        }
        requests.take();
        window->bring_back();
        // All three passes.
        test::run_loop_for(700ms);
        EXPECT_EQ(requests.take(), c.asked);
    }
}

}  // namespace
}  // namespace orvane::platform
