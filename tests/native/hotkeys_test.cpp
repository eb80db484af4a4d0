/*
 * Exercises the global key grabber on a live X server: which presses reach a handler, what is
 * refused, and what is given back. Tests grab accelerators through Hotkeys, send strokes with
 * xdotool, and run the main loop until the recorded presses arrive. KeyClient takes the part of
 * another program, either holding a key beforehand or probing afterwards whether it is free. Where
 * a press must not arrive, the loop runs for a fixed time and the count is checked.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/hotkeys.hpp"
#include "shortcuts/accelerator.hpp"
#include "support/key_client.hpp"
#include "support/main_loop.hpp"
#include "support/xdotool.hpp"

#include <X11/XF86keysym.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#undef KeyPress
#undef Status

namespace orvane::platform {
namespace {

using namespace std::chrono_literals;
using shortcuts::KeyPress;
using shortcuts::KeyRepeat;
using test::run_loop_for;
using test::run_loop_until;
using test::xdotool;

// A text that does not parse is recorded as a test failure together with the text itself.
shortcuts::Accelerator parse(const char* text) {
    auto parsed = shortcuts::parse_accelerator(text);
    EXPECT_TRUE(parsed.ok()) << text;
    return parsed.value();
}

class GlobalKeys : public ::testing::Test {
  protected:
    // The handler points at the fixture. Each test keeps its Hotkeys as a local variable, which is
    // destroyed before presses_ is.
    shortcuts::PressHandler record() {
        return [this](const KeyPress& p) { presses_.push_back(p); };
    }
    // Returns as soon as at least n presses are in, or false after five seconds. Surplus presses
    // do not make it fail, so tests that care compare the exact size themselves.
    bool wait_for_presses(std::size_t n) {
        return run_loop_until([&] { return presses_.size() >= n; }, 5s);
    }
    std::vector<KeyPress> presses_;
};

TEST_F(GlobalKeys, GrabbedKeyReachesItsHandlerOncePerPressWithTheServerTime) {
    Hotkeys keys;
    ASSERT_TRUE(keys.grab(parse("CmdOrCtrl+Shift+Space"), KeyRepeat::Ignore, record()).ok());
    ASSERT_EQ(xdotool({"key", "ctrl+shift+space"}), 0);
    ASSERT_TRUE(wait_for_presses(1));
    EXPECT_FALSE(presses_[0].repeat);
    EXPECT_NE(presses_[0].server_time, 0u);

    ASSERT_EQ(xdotool({"key", "ctrl+shift+space"}), 0);
    ASSERT_TRUE(wait_for_presses(2));
    EXPECT_FALSE(presses_[1].repeat) << "a new press after a release is not a repeat";
    // Both values are server timestamps, so the later press must not carry a smaller one; equal is
    // allowed.
    EXPECT_GE(presses_[1].server_time, presses_[0].server_time);

    // The same key with other modifiers is not ours.
    ASSERT_EQ(xdotool({"key", "ctrl+space", "shift+space", "ctrl+alt+shift+space"}), 0);
    // Three strokes with one modifier missing or one too many are given time to arrive; the count
    // must stay at two.
    run_loop_for(300ms);
    EXPECT_EQ(presses_.size(), 2u);
}

TEST_F(GlobalKeys, CapsLockAndNumLockDoNotChangeAShortcut) {
    Hotkeys keys;
    ASSERT_TRUE(keys.grab(parse("Ctrl+Alt+KeyK"), KeyRepeat::Ignore, record()).ok());
    // Each entry toggles one lock before the shortcut is sent. The five rounds run with no lock,
    // Caps Lock, both, Num Lock alone, and no lock again, so every combination is covered and the
    // keyboard is left as it was found.
    const std::vector<std::vector<std::string>> locks = {
        {}, {"Caps_Lock"}, {"Num_Lock"}, {"Caps_Lock"}, {"Num_Lock"}};
    std::size_t expected = 0;
    for (const auto& toggle : locks) {
        if (!toggle.empty()) {
            ASSERT_EQ(xdotool({"key", toggle[0]}), 0);
        }
        ASSERT_EQ(xdotool({"key", "ctrl+alt+k"}), 0);
        // The count grows by one each round, so a lock state that swallows the shortcut fails in
        // its own round.
        ASSERT_TRUE(wait_for_presses(++expected)) << "after " << expected << " presses";
    }
}

TEST_F(GlobalKeys, MediaKeyIsFoundByItsSymbol) {
    Hotkeys keys;
    ASSERT_TRUE(keys.grab(parse("MediaPlayPause"), KeyRepeat::Ignore, record()).ok());
    ASSERT_EQ(xdotool({"key", "XF86AudioPlay"}), 0);
    EXPECT_TRUE(wait_for_presses(1));
}

TEST_F(GlobalKeys, KeyHeldByAnotherClientIsRefusedAndNothingOfItStaysGrabbed) {
    test::KeyClient other;
    // The other program holds only one lock combination of the key.
    ASSERT_TRUE(other.grab(XK_space, ControlMask | ShiftMask | LockMask));
    Hotkeys keys;
    const Status refused = keys.grab(parse("Ctrl+Shift+Space"), KeyRepeat::Ignore, record());
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "held by another program");

    test::KeyClient third;
    // Checked while keys is still alive, so the plain combination must have been released by the
    // refusal itself and not by the destructor.
    EXPECT_TRUE(third.grab(XK_space, ControlMask | ShiftMask))
        << "the combinations that were granted before the refusal were let go";

    // The refusal leaves the grabber working.
    ASSERT_TRUE(keys.grab(parse("Ctrl+Shift+KeyJ"), KeyRepeat::Ignore, record()).ok());
    ASSERT_EQ(xdotool({"key", "ctrl+shift+j"}), 0);
    EXPECT_TRUE(wait_for_presses(1));
}

TEST_F(GlobalKeys, MediaKeyHeldByTheDesktopIsRefused) {
    test::KeyClient desktop;
    ASSERT_TRUE(desktop.grab(XF86XK_AudioPlay, 0));
    Hotkeys keys;
    EXPECT_EQ(keys.grab(parse("MediaPlayPause"), KeyRepeat::Ignore, record()).error(),
              "held by another program");
}

TEST_F(GlobalKeys, SameKeyTwiceIsRefusedTheFirstKeepsIt) {
    Hotkeys keys;
    int second = 0;
    ASSERT_TRUE(keys.grab(parse("Ctrl+Shift+Space"), KeyRepeat::Ignore, record()).ok());
    // The spelling differs from the first grab but names the same key here, so the comparison has
    // to be made on the parsed key and not on the text.
    const Status again = keys.grab(parse("CmdOrCtrl+Shift+Space"), KeyRepeat::Ignore,
                                   [&](const KeyPress&) { ++second; });
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error(), "already bound");
    ASSERT_EQ(xdotool({"key", "ctrl+shift+space"}), 0);
    ASSERT_TRUE(wait_for_presses(1));
    // Allows time for a stray call to the second handler before it is checked.
    run_loop_for(200ms);
    EXPECT_EQ(second, 0);
}

TEST_F(GlobalKeys, ReleasedKeysGoBackToOtherPrograms) {
    Hotkeys keys;
    ASSERT_TRUE(keys.grab(parse("Ctrl+Shift+Space"), KeyRepeat::Ignore, record()).ok());
    {
        // This client lives in its own scope, so it is gone before the keys are released. It shows
        // that the key was really held.
        test::KeyClient other;
        EXPECT_FALSE(other.grab(XK_space, ControlMask | ShiftMask));
    }
    keys.release_all();
    test::KeyClient other;
    // Both the plain and the Caps Lock combination must come back, since each is a grab of its
    // own.
    EXPECT_TRUE(other.grab(XK_space, ControlMask | ShiftMask));
    EXPECT_TRUE(other.grab(XK_space, ControlMask | ShiftMask | LockMask));
}

TEST_F(GlobalKeys, HeldKeyCountsOnceUnlessItsBindingWantsRepeats) {
    Hotkeys keys;
    ASSERT_TRUE(keys.grab(parse("Ctrl+KeyT"), KeyRepeat::Ignore, record()).ok());
    std::vector<KeyPress> volume;
    ASSERT_TRUE(keys.grab(parse("AudioVolumeUp"), KeyRepeat::Deliver,
                          [&](const KeyPress& p) { volume.push_back(p); })
                    .ok());

    // Past the server's repeat delay (660 ms by default).
    ASSERT_EQ(xdotool({"keydown", "ctrl+t"}), 0);
    // With a delay of 660 ms, a hold of 1500 ms leaves about 840 ms in which the server sends
    // repeats.
    run_loop_for(1500ms);
    ASSERT_EQ(xdotool({"keyup", "t"}), 0);
    ASSERT_EQ(xdotool({"keyup", "ctrl"}), 0);
    run_loop_for(200ms);
    // The repeats came too, but this binding ignores them, so the whole hold counts as one press.
    EXPECT_EQ(presses_.size(), 1u);

    ASSERT_EQ(xdotool({"keydown", "XF86AudioRaiseVolume"}), 0);
    run_loop_for(1500ms);
    ASSERT_EQ(xdotool({"keyup", "XF86AudioRaiseVolume"}), 0);
    run_loop_for(200ms);
    // At least three calls are needed: the first press and two or more repeats.
    ASSERT_GT(volume.size(), 2u);
    EXPECT_FALSE(volume[0].repeat);
    for (std::size_t i = 1; i < volume.size(); ++i)
        EXPECT_TRUE(volume[i].repeat) << i;
}

TEST_F(GlobalKeys, LettingGoOfAModifierFirstStillEndsTheHold) {
    Hotkeys keys;
    ASSERT_TRUE(keys.grab(parse("Ctrl+Shift+KeyL"), KeyRepeat::Ignore, record()).ok());
    ASSERT_EQ(xdotool({"keydown", "ctrl+shift+l"}), 0);
    // With the modifiers released first, the release of L arrives without Ctrl and Shift. If the
    // hold were ended by matching the full shortcut, it would stay open, and the next press would
    // pass for a repeat and be dropped.
    ASSERT_EQ(xdotool({"keyup", "ctrl"}), 0);
    ASSERT_EQ(xdotool({"keyup", "shift"}), 0);
    ASSERT_EQ(xdotool({"keyup", "l"}), 0);
    ASSERT_EQ(xdotool({"key", "ctrl+shift+l"}), 0);
    ASSERT_TRUE(wait_for_presses(2));
    EXPECT_FALSE(presses_[1].repeat);
}

TEST_F(GlobalKeys, WaylandSessionRefusesEveryKey) {
    ::setenv("WAYLAND_DISPLAY", "wayland-0", 1);
    // The variable is set just while the object is built, and the refusals below still hold after
    // it is unset.
    Hotkeys keys;
    ::unsetenv("WAYLAND_DISPLAY");
    // A key with modifiers, a media key and a bare function key must get the same refusal.
    for (const char* text : {"Ctrl+Shift+Space", "MediaPlayPause", "F5"}) {
        const Status refused = keys.grab(parse(text), KeyRepeat::Ignore, record());
        ASSERT_FALSE(refused.ok()) << text;
        EXPECT_EQ(refused.error(), "keys cannot be grabbed in a Wayland session");
    }
    test::KeyClient other;
    EXPECT_TRUE(other.grab(XK_space, ControlMask | ShiftMask));
}

}  // namespace
}  // namespace orvane::platform
