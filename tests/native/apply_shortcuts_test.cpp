/*
 * Tests apply_shortcuts and register_default_shortcuts against a live X server. One part of each
 * test plays a rival program through KeyClient, and xdotool sends the key strokes. The fixture's
 * sink appends what the grabbed keys trigger to events_, which fills while the main loop runs, so
 * a test sends its keys first and then runs the loop before it looks. The answers are compared as
 * JSON text, which fixes the field order as well as the values.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/hotkeys.hpp"
#include "shortcuts/shortcut_set.hpp"
#include "support/key_client.hpp"
#include "support/main_loop.hpp"
#include "support/xdotool.hpp"

#include <X11/XF86keysym.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#undef KeyPress
#undef Status

namespace orvane::shortcuts {
namespace {

using namespace std::chrono_literals;

class ApplyShortcutsOnX : public ::testing::Test {
  protected:
    // The returned callable holds a pointer to the fixture, so it may be used as long as the
    // fixture lives. GoogleTest builds a fresh fixture for each test, so events_ starts empty.
    ShortcutSink sink() {
        return [this](ShortcutEvent e, const KeyPress&) { events_.push_back(e); };
    }
    platform::Hotkeys keys_;
    std::vector<ShortcutEvent> events_;
};

TEST_F(ApplyShortcutsOnX, KeyHeldByAnotherProgramIsListedAndTheRestWork) {
    test::KeyClient other;
    // The rival must grab first: X gives a key combination to one client at a time, so the later
    // request is the one refused.
    ASSERT_TRUE(other.grab(XK_p, ControlMask | Mod1Mask));
    // The second accelerator has spaces around it, yet the answer below lists it without them.
    ShortcutSpec spec{"Ctrl+Shift+Space", " Ctrl+Alt+KeyP ", "Ctrl+Alt+KeyN", std::nullopt, false};
    const auto answer = apply_shortcuts(keys_, spec, sink());
    EXPECT_EQ(answer.to_json().dump(), R"({"failed":["Ctrl+Alt+KeyP"],"mediaOk":true})");

    ASSERT_EQ(test::xdotool({"key", "ctrl+alt+n", "ctrl+shift+space"}), 0);
    ASSERT_TRUE(test::run_loop_until([&] { return events_.size() >= 2; }, 5s));
    // Events come in the order the keys were sent: N first, then Space.
    EXPECT_EQ(events_, (std::vector<ShortcutEvent>{ShortcutEvent::StationNext,
                                                   ShortcutEvent::TogglePlayback}));
}

TEST_F(ApplyShortcutsOnX, MediaKeyHeldByTheDesktopMakesMediaNotOk) {
    test::KeyClient desktop;
    ASSERT_TRUE(desktop.grab(XF86XK_AudioNext, 0));
    ShortcutSpec spec{"Ctrl+Shift+Space", std::nullopt, std::nullopt, std::nullopt, true};
    const auto answer = apply_shortcuts(keys_, spec, sink());
    EXPECT_EQ(answer.to_json().dump(), R"({"failed":[],"mediaOk":false})");

    // The media keys nobody else holds still work.
    ASSERT_EQ(test::xdotool({"key", "XF86AudioPrev"}), 0);
    ASSERT_TRUE(test::run_loop_until([&] { return !events_.empty(); }, 5s));
    EXPECT_EQ(events_, (std::vector<ShortcutEvent>{ShortcutEvent::StationPrev}));
}

// A desktop volume control that starts after the player still gets every volume key.
TEST_F(ApplyShortcutsOnX, WithMediaKeysOnTheVolumeKeysStayFreeForOthers) {
    ShortcutSpec spec;
    ASSERT_EQ(apply_shortcuts(keys_, spec, sink()).to_json().dump(),
              R"({"failed":[],"mediaOk":true})");
    for (const KeySym key : {XF86XK_AudioRaiseVolume, XF86XK_AudioLowerVolume, XF86XK_AudioMute}) {
        test::KeyClient later;
        EXPECT_TRUE(later.grab(key, 0)) << XKeysymToString(key);
    }
}

// A Wayland session opens no display for global keys: every path through them must still be
// safe, as the document drives them (start-up defaults, each settings change, shut-down).
TEST(ApplyShortcutsInWayland, EveryShortcutIsRefusedAndEveryCallIsSafe) {
    ::setenv("WAYLAND_DISPLAY", "wayland-0", 1);
    ::setenv("XDG_SESSION_TYPE", "wayland", 1);
    // Both variables are set just while this object is built. The refusals below come after they
    // are unset, so the session type has to be settled at construction.
    auto keys = std::make_unique<platform::Hotkeys>();
    ::unsetenv("WAYLAND_DISPLAY");
    ::unsetenv("XDG_SESSION_TYPE");
    const ShortcutSink ignore = [](ShortcutEvent, const KeyPress&) {};
    register_default_shortcuts(*keys, ignore);
    const ShortcutSpec spec{"Ctrl+Shift+Space", "Ctrl+Alt+KeyP", "Ctrl+Alt+KeyN", "Ctrl+KeyM",
                            true};
    // The second round stands for a later settings change and must give the same answer as the
    // first.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(apply_shortcuts(*keys, spec, ignore).to_json().dump(),
                  R"({"failed":["Ctrl+Shift+Space","Ctrl+Alt+KeyP","Ctrl+Alt+KeyN","Ctrl+KeyM"],)"
                  R"("mediaOk":false})");
    }
    keys->release_all();
    keys.reset();
    test::KeyClient other;
    // The grab succeeds for another client, so the refused accelerator left no grab behind.
    EXPECT_TRUE(other.grab(XK_space, ControlMask | ShiftMask));
}

TEST_F(ApplyShortcutsOnX, WithoutMediaKeysTheDefaultsAndMediaKeysGoBackToOthers) {
    // The defaults go in first so that the spec without media keys has something to give back.
    register_default_shortcuts(keys_, sink());
    ShortcutSpec spec;
    spec.media_keys = false;
    EXPECT_EQ(apply_shortcuts(keys_, spec, sink()).to_json().dump(),
              R"({"failed":[],"mediaOk":true})");
    ASSERT_EQ(test::xdotool({"key", "XF86AudioPlay", "ctrl+shift+space"}), 0);
    // No event is expected, so there is no condition to wait for and the loop runs for a fixed
    // time.
    test::run_loop_for(300ms);
    EXPECT_TRUE(events_.empty());
}

TEST_F(ApplyShortcutsOnX, DefaultsToggleFromTheKeyboardAndTheMediaKey) {
    register_default_shortcuts(keys_, sink());
    ASSERT_EQ(test::xdotool({"key", "ctrl+shift+space", "XF86AudioPlay"}), 0);
    ASSERT_TRUE(test::run_loop_until([&] { return events_.size() >= 2; }, 5s));
    EXPECT_EQ(events_, (std::vector<ShortcutEvent>{ShortcutEvent::TogglePlayback,
                                                   ShortcutEvent::TogglePlayback}));
}

}  // namespace
}  // namespace orvane::shortcuts
