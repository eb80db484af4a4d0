#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "shortcuts/volume_keys.hpp"

namespace orvane::shortcuts {
namespace {

TEST(VolumeKeys, EachVolumeKeySymbolRaisesItsEventAndNoOtherKeyDoes) {
    const struct {
        std::uint32_t keysym;
        std::optional<ShortcutEvent> event;
    } cases[] = {
        {0x1008FF13, ShortcutEvent::VolumeUp},    // XF86AudioRaiseVolume
        {0x1008FF11, ShortcutEvent::VolumeDown},  // XF86AudioLowerVolume
        {0x1008FF12, ShortcutEvent::VolumeMute},  // XF86AudioMute
        {0x1008FF14, std::nullopt},               // XF86AudioPlay
        {0x1008FFB2, std::nullopt},               // XF86AudioMicMute
        {0x0020, std::nullopt},                   // space
        {0, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(volume_key_event(c.keysym), c.event) << std::hex << c.keysym;
}

// A press reaches the watcher as a raw event from the master keyboard and from the slave, and as
// a key event from each; a held key's repeats only as key events. One of each may count.
TEST(VolumeKeys, APressCountsOnceAndEachRepeatOnce) {
    using Kind = KeyReport::Kind;
    const struct {
        KeyReport report;
        bool counts;
    } cases[] = {
        {{Kind::Raw, true, false}, true},    // the press, from the master keyboard
        {{Kind::Raw, false, false}, false},  // the same press from the slave
        {{Kind::Key, false, false}, false},  // the press as a key event: the raw one counted
        {{Kind::Key, true, false}, false},
        {{Kind::Key, false, true}, true},  // a repeat, from the slave keyboard
        {{Kind::Key, true, true}, false},  // the same repeat from the master
    };
    for (const auto& c : cases) {
        EXPECT_EQ(counts_as_volume_press(c.report), c.counts)
            << "raw " << (c.report.kind == Kind::Raw) << " master " << c.report.from_master
            << " repeat " << c.report.repeat;
    }
}

// The monitor and a global shortcut on the same key both report a press, in either order, and
// a held key's repeats up to a couple of milliseconds apart.
TEST(VolumeKeys, APressReportedAlongTwoPathsPassesOnce) {
    PressOnce gate;
    std::vector<std::uint32_t> passed;
    const std::uint32_t reports[] = {1000, 1000, 1660, 1661, 1701, 1700, 1740, 1742, 1781, 1780};
    for (std::uint32_t t : reports) {
        if (gate.first(ShortcutEvent::VolumeDown, t))
            passed.push_back(t);
    }
    EXPECT_EQ(passed, (std::vector<std::uint32_t>{1000, 1660, 1701, 1740, 1781}));

    // Another key at the same moment is another press.
    EXPECT_TRUE(gate.first(ShortcutEvent::VolumeMute, 1781));
    // Across the wrap of the server's clock (49 days) both ways.
    EXPECT_TRUE(gate.first(ShortcutEvent::VolumeUp, 0xFFFFFFFE));
    EXPECT_FALSE(gate.first(ShortcutEvent::VolumeUp, 2));
    EXPECT_TRUE(gate.first(ShortcutEvent::VolumeUp, 40));
    EXPECT_FALSE(gate.first(ShortcutEvent::VolumeUp, 0xFFFFFFFF));
}

// One path a few reports behind the other, as when the loop was busy with the other's socket.
TEST(VolumeKeys, APathRunningBehindIsStillRecognised) {
    PressOnce gate;
    int passed = 0;
    for (std::uint32_t t = 660; t < 660 + 10 * 33; t += 33)
        passed += gate.first(ShortcutEvent::VolumeUp, t) ? 1 : 0;
    for (std::uint32_t t = 661; t < 661 + 10 * 33; t += 33)
        passed += gate.first(ShortcutEvent::VolumeUp, t) ? 1 : 0;
    EXPECT_EQ(passed, 10);
}

TEST(VolumeKeys, RepeatsAtThirtyASecondEachPassOnce) {
    PressOnce gate;
    int passed = 0;
    for (std::uint32_t t = 0; t < 10000; t += 33) {
        passed += gate.first(ShortcutEvent::VolumeUp, t) ? 1 : 0;
        passed += gate.first(ShortcutEvent::VolumeUp, t) ? 1 : 0;
    }
    EXPECT_EQ(passed, 304);
}

}  // namespace
}  // namespace orvane::shortcuts
