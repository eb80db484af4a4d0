/*
 * Presses keys with xdotool on a real X server and checks what VolumeKeyMonitor reports. The
 * VolumeKeyWatch fixture gathers the reports while the main loop runs; its tests press, wait for
 * the reports they need, and often run the loop a little longer to catch extra ones. Two tests go
 * one stage further and check the event names that the sinks from ShellServices deliver to the
 * document; in the last one the shortcut sink and the volume key sink share one PressOnce.
 */
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "host/host_events.hpp"
#include "platform/hotkeys.hpp"
#include "platform/linux/shell_services.hpp"
#include "platform/volume_keys.hpp"
#include "shortcuts/shortcut_set.hpp"
#include "shortcuts/volume_keys.hpp"
#include "support/main_loop.hpp"
#include "support/xdotool.hpp"

#include <X11/XF86keysym.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#undef KeyPress
#undef Status

namespace orvane::platform {
namespace {

using namespace std::chrono_literals;
using shortcuts::ShortcutEvent;
using test::run_loop_for;
using test::run_loop_until;
using test::xdotool;

struct Report {
    ShortcutEvent event;
    std::uint32_t server_time;
};

// The document's end of the events, as names.
class RecordingSink : public EventSink {
  public:
    std::vector<std::string> names;

  protected:
    void deliver(std::string_view wire_name, const nlohmann::json&) override {
        names.emplace_back(wire_name);
    }
};

// Another program that holds a volume key, as a desktop's own volume control does, and counts
// the presses it gets.
class KeyHolder {
  public:
    explicit KeyHolder(KeySym keysym) : dpy_(XOpenDisplay(nullptr)) {
        // AnyModifier on the root window takes the key whatever window has the focus and whatever
        // modifiers are down.
        XGrabKey(dpy_, XKeysymToKeycode(dpy_, keysym), AnyModifier, DefaultRootWindow(dpy_), False,
                 GrabModeAsync, GrabModeAsync);
        // The grab is in force before the test presses the key.
        XSync(dpy_, False);
    }
    ~KeyHolder() { XCloseDisplay(dpy_); }
    // All the presses it got so far.
    int presses() {
        // Takes only what has arrived and does not wait, so a test asks again until the count is
        // right.
        while (XPending(dpy_) > 0) {
            XEvent e;
            XNextEvent(dpy_, &e);
            // The KeyPress macro is undefined above, so its value stands here. The grab brings key
            // releases too, which are not counted.
            presses_ += e.type == 2 ? 1 : 0;  // KeyPress
        }
        return presses_;
    }

  private:
    Display* dpy_;
    int presses_ = 0;
};

TEST(ShortcutSink, EachShortcutReachesTheDocumentAsItsEvent) {
    RecordingSink sink;
    shortcuts::PressOnce presses;
    const auto to_sink = ShellServices::shortcut_sink(sink, presses);
    std::uint32_t time = 1000;
    for (ShortcutEvent e :
         {ShortcutEvent::TogglePlayback, ShortcutEvent::StationPrev, ShortcutEvent::StationNext,
          ShortcutEvent::ToggleMini, ShortcutEvent::VolumeUp, ShortcutEvent::VolumeDown,
          ShortcutEvent::VolumeMute}) {
        // Times run 1040, 1080 and so on up to 1280, so no two presses share one.
        to_sink(e, shortcuts::KeyPress{time += 40, false});
    }
    EXPECT_EQ(sink.names,
              (std::vector<std::string>{"toggle-playback", "station-prev", "station-next",
                                        "toggle-mini", "volume-up", "volume-down", "volume-mute"}));
}

class VolumeKeyWatch : public ::testing::Test {
  protected:
    void SetUp() override {
        auto started = VolumeKeyMonitor::start([this](ShortcutEvent e, std::uint32_t t) {
            reports_.push_back({e, t});
        });
        ASSERT_TRUE(started.ok()) << started.error();
        monitor_ = std::move(started).value();
    }
    std::vector<ShortcutEvent> events() const {
        std::vector<ShortcutEvent> out;
        for (const auto& r : reports_)
            out.push_back(r.event);
        return out;
    }
    // Holds the key past the display's repeat delay (660 ms by default) and lets go.
    void hold(const std::string& key) {
        ASSERT_EQ(xdotool({"keydown", key}), 0);
        // With a delay of 660 ms this leaves about 840 ms for repeats, room for the more than
        // three reports the tests ask for.
        run_loop_for(1500ms);
        ASSERT_EQ(xdotool({"keyup", key}), 0);
        run_loop_for(200ms);
    }
    std::vector<Report> reports_;
    // Declared after reports_, so it is destroyed first: its callback writes there.
    std::unique_ptr<VolumeKeyMonitor> monitor_;
};

// Six keys go out and four reports are due: space and the play key must leave none, and ctrl must
// not hide the mute key.
TEST_F(VolumeKeyWatch, EachVolumeKeyPressIsReportedOnceAndOtherKeysNotAtAll) {
    ASSERT_EQ(xdotool({"key", "XF86AudioLowerVolume", "space", "XF86AudioPlay",
                       "XF86AudioRaiseVolume", "ctrl+XF86AudioMute", "XF86AudioLowerVolume"}),
              0);
    ASSERT_TRUE(run_loop_until([&] { return reports_.size() >= 4; }, 5s));
    // The wait ends at the fourth report; a fifth gets time to arrive.
    run_loop_for(300ms);
    EXPECT_EQ(events(),
              (std::vector<ShortcutEvent>{ShortcutEvent::VolumeDown, ShortcutEvent::VolumeUp,
                                          ShortcutEvent::VolumeMute, ShortcutEvent::VolumeDown}));
    // Both are the lower key, so two presses of one key carry different times.
    EXPECT_LT(reports_[0].server_time, reports_[3].server_time);
}

TEST_F(VolumeKeyWatch, AHeldKeyIsReportedForThePressAndEveryRepeat) {
    hold("XF86AudioRaiseVolume");
    // Fatal, because the first two reports are read by index below.
    ASSERT_GT(reports_.size(), 3u) << "a held key repeats";
    std::set<std::uint32_t> times;
    for (const auto& r : reports_) {
        EXPECT_EQ(r.event, ShortcutEvent::VolumeUp);
        times.insert(r.server_time);
    }
    // The set drops equal times, so one repeat reported twice would leave it smaller than the
    // list.
    EXPECT_EQ(times.size(), reports_.size()) << "no repeat reported twice";
    EXPECT_GE(reports_[1].server_time - reports_[0].server_time, 500u)
        << "the first repeat waits for the display's repeat delay";
}

TEST_F(VolumeKeyWatch, RepeatsAreReportedAlsoWhileAWindowOfThisProgramHasTheFocus) {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_show_all(window);
    // The server refuses the focus with an error for a window that is not viewable.
    run_loop_until([&] { return gtk_widget_get_mapped(window); }, 2s);
    GdkWindow* gdk_window = gtk_widget_get_window(window);
    XSetInputFocus(GDK_WINDOW_XDISPLAY(gdk_window), GDK_WINDOW_XID(gdk_window), RevertToParent,
                   CurrentTime);
    run_loop_for(200ms);
    hold("XF86AudioLowerVolume");
    gtk_widget_destroy(window);
    EXPECT_GT(reports_.size(), 3u);
}

TEST_F(VolumeKeyWatch, KeysHeldByAnotherProgramStillReachItAndAreReportedToo) {
    KeyHolder desktop(XF86XK_AudioMute);
    ASSERT_EQ(xdotool({"key", "XF86AudioMute"}), 0);
    ASSERT_TRUE(run_loop_until([&] { return !reports_.empty(); }, 5s));
    EXPECT_EQ(events(), std::vector<ShortcutEvent>{ShortcutEvent::VolumeMute});
    // The holder has its own connection, where the press may arrive later than the report.
    EXPECT_TRUE(run_loop_until([&] { return desktop.presses() == 1; }, 2s))
        << "the key was swallowed";
}

// As the program runs with the media keys on: the shortcuts leave the volume keys alone and the
// monitor alone reports them, one event for each press and each repeat.
TEST_F(VolumeKeyWatch, WithTheMediaKeysBoundEachPressAndRepeatIsOneEvent) {
    // The fixture's monitor is stopped, so that the one started below is the only one.
    monitor_.reset();
    RecordingSink sink;
    shortcuts::PressOnce presses;
    std::vector<Report> watched;
    Hotkeys keys;
    const shortcuts::ShortcutSpec spec{std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                       true};
    shortcuts::apply_shortcuts(keys, spec, ShellServices::shortcut_sink(sink, presses));
    auto watch_sink = ShellServices::volume_key_sink(sink, presses);
    // The callback refers to locals declared before the monitor, so they outlive it.
    auto started = VolumeKeyMonitor::start([&](ShortcutEvent e, std::uint32_t t) {
        watched.push_back({e, t});
        watch_sink(e, t);
    });
    ASSERT_TRUE(started.ok()) << started.error();

    ASSERT_EQ(xdotool({"key", "XF86AudioLowerVolume"}), 0);
    ASSERT_TRUE(run_loop_until([&] { return !watched.empty(); }, 5s));
    run_loop_for(300ms);
    // A second name here would mean that the shortcuts had reported the same press too.
    EXPECT_EQ(sink.names, std::vector<std::string>{"volume-down"});

    sink.names.clear();
    watched.clear();
    hold("XF86AudioLowerVolume");
    ASSERT_GT(watched.size(), 3u);
    // The number of repeats differs from run to run, so it is taken from the monitor's reports: 20
    // of them call for exactly 20 names.
    EXPECT_EQ(sink.names, std::vector<std::string>(watched.size(), "volume-down"));
}

}  // namespace
}  // namespace orvane::platform
