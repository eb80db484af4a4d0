/*
 * Exercises apply_shortcuts and register_default_shortcuts against an in-memory KeyGrabber, with
 * no display server. A spec's slots are grabbed first and its media keys after them; refusals end
 * up in the ShortcutAnswer or in a log line. A press on a held key runs its stored handler, which
 * passes the event to the fixture's sink, where the tests read it.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "shortcuts/shortcut_set.hpp"
#include "support/stderr_capture.hpp"

namespace orvane::shortcuts {
namespace {

// Holds keys the way a display server does: one owner per key, and keys that another program
// already holds are refused.
class TableGrabber : public KeyGrabber {
  public:
    // Entries must be spelled as to_string spells them, because grab looks up the canonical name:
    // "Ctrl+Shift+Space", not "CmdOrCtrl+Shift+Space".
    std::set<std::string> held_elsewhere;
    std::map<std::string, std::pair<KeyRepeat, PressHandler>> held;
    // Successful grabs in the order they were made, which the map can't tell because it sorts by
    // name.
    std::vector<std::string> order;

    Status grab(const Accelerator& accelerator, KeyRepeat repeat, PressHandler on_press) override {
        // The canonical name makes different spellings of a combination collide, as they would on
        // one real key.
        const std::string name = to_string(accelerator);
        if (held_elsewhere.count(name) != 0)
            return make_error("held by another program");
        // The first owner stays: a second grab is refused before the stored handler could be
        // overwritten.
        if (held.count(name) != 0)
            return make_error("already bound");
        held[name] = {repeat, std::move(on_press)};
        order.push_back(name);
        return ok_status();
    }
    void release_all() override {
        held.clear();
        // Cleared along with the keys, so the order lists only what was grabbed since the last
        // release.
        order.clear();
    }
    void press(const std::string& name, std::uint32_t time = 1) {
        // at() throws when the key isn't held, so a press on an unbound key fails the test instead
        // of passing quietly.
        held.at(name).second(KeyPress{time, false});
    }
};

struct Raised {
    ShortcutEvent event;
    std::uint32_t time;
};

class ShortcutSet : public ::testing::Test {
  protected:
    ShortcutSink sink() {
        // The handler keeps a pointer to the fixture. The grabber that stores it is a member of
        // the same fixture, so a handler isn't called after raised_ is gone.
        return [this](ShortcutEvent e, const KeyPress& p) {
            raised_.push_back({e, p.server_time});
        };
    }
    TableGrabber grabber_;
    std::vector<Raised> raised_;
};

const std::vector<std::string> kMediaKeys = {"MediaPlayPause", "MediaTrackPrevious",
                                             "MediaTrackNext"};

TEST_F(ShortcutSet, AnswerHasFailedThenMediaOk) {
    // The dumped text is compared, which pins the order of the members too. With no triggers to
    // report, that member is left out altogether.
    ShortcutAnswer answer{{"Ctrl+KeyA", "x"}, false, {}};
    EXPECT_EQ(answer.to_json().dump(), R"({"failed":["Ctrl+KeyA","x"],"mediaOk":false})");
    // A desktop that chose its own triggers adds what it said of them, after the two.
    answer.triggers = {{"toggle", "Ctrl+Alt+T"}, {"mini", "Meta+M"}};
    EXPECT_EQ(answer.to_json().dump(), R"({"failed":["Ctrl+KeyA","x"],"mediaOk":false,)"
                                       R"("triggers":{"toggle":"Ctrl+Alt+T","mini":"Meta+M"}})");
}

TEST_F(ShortcutSet, EverySlotEmptyAndNoMediaKeysRemovesEvenTheDefaults) {
    // Bound first so that there is something to remove: applying an empty spec must release these
    // two keys.
    register_default_shortcuts(grabber_, sink());
    ASSERT_EQ(grabber_.order, (std::vector<std::string>{"Ctrl+Shift+Space", "MediaPlayPause"}));
    ShortcutSpec spec;
    spec.media_keys = false;
    const auto answer = apply_shortcuts(grabber_, spec, sink());
    // No media keys were asked for, so none were refused, and mediaOk is true.
    EXPECT_EQ(answer.to_json().dump(), R"({"failed":[],"mediaOk":true})");
    EXPECT_TRUE(grabber_.held.empty());
}

// The volume keys are left to the desktop: the volume-key monitor only watches them.
TEST_F(ShortcutSet, SlotsBindInOrderThenTheMediaKeysAndNeverTheVolumeKeys) {
    // A tab alone counts as an empty slot: it is skipped and not listed as failed.
    ShortcutSpec spec{"  Ctrl+Shift+Space ", "Ctrl+ArrowLeft", "\t", "Alt+KeyM", true};
    const auto answer = apply_shortcuts(grabber_, spec, sink());
    EXPECT_TRUE(answer.failed.empty());
    EXPECT_TRUE(answer.media_ok);
    std::vector<std::string> expected = {"Ctrl+Shift+Space", "Ctrl+ArrowLeft", "Alt+KeyM"};
    expected.insert(expected.end(), kMediaKeys.begin(), kMediaKeys.end());
    EXPECT_EQ(grabber_.order, expected);
}

TEST_F(ShortcutSet, EachBindingRaisesItsEventOncePerHold) {
    ShortcutSpec spec{"Ctrl+KeyT", "Ctrl+KeyP", "Ctrl+KeyN", "Ctrl+KeyM", true};
    apply_shortcuts(grabber_, spec, sink());
    const std::pair<const char*, ShortcutEvent> table[] = {
        {"Ctrl+KeyT", ShortcutEvent::TogglePlayback},
        {"Ctrl+KeyP", ShortcutEvent::StationPrev},
        {"Ctrl+KeyN", ShortcutEvent::StationNext},
        {"Ctrl+KeyM", ShortcutEvent::ToggleMini},
        {"MediaPlayPause", ShortcutEvent::TogglePlayback},
        {"MediaTrackPrevious", ShortcutEvent::StationPrev},
        {"MediaTrackNext", ShortcutEvent::StationNext},
    };
    // The time goes up with each row, starting at 101, so a handler that passed on a fixed or
    // earlier time would be caught.
    std::uint32_t time = 100;
    for (const auto& [name, event] : table) {
        raised_.clear();
        grabber_.press(name, ++time);
        ASSERT_EQ(raised_.size(), 1u) << name;
        EXPECT_EQ(raised_[0].event, event) << name;
        EXPECT_EQ(raised_[0].time, time) << "the press keeps the server's time";
        // The press count above comes from a single call. Keeping a held key from raising again is
        // left to the grabber, which must be told so here.
        EXPECT_EQ(grabber_.held.at(name).first, KeyRepeat::Ignore) << name;
    }
}

TEST_F(ShortcutSet, RefusedSlotsAreListedTrimmedInSlotOrder) {
    grabber_.held_elsewhere = {"Ctrl+Alt+KeyP"};
    // Each slot fails for a different reason: an empty token after the plus, a key held elsewhere,
    // an unknown key, and a text over the length limit.
    ShortcutSpec spec{" Ctrl+ ", "  Ctrl+Alt+KeyP", "Ctrl+KeyÄ", std::string(10 * 1024, 'x'),
                      false};
    const auto answer = apply_shortcuts(grabber_, spec, sink());
    ASSERT_EQ(answer.failed.size(), 4u);
    EXPECT_EQ(answer.failed[0], "Ctrl+");
    EXPECT_EQ(answer.failed[1], "Ctrl+Alt+KeyP");
    EXPECT_EQ(answer.failed[2], "Ctrl+KeyÄ");
    // The answer returns the slot's text uncut, here 10240 characters.
    EXPECT_EQ(answer.failed[3].size(), 10u * 1024);
    EXPECT_TRUE(grabber_.held.empty()) << "nothing half-registered";
}

TEST_F(ShortcutSet, SameAcceleratorTwiceKeepsTheFirstSlot) {
    ShortcutSpec spec{"Ctrl+Shift+Space", std::nullopt, "CmdOrCtrl+Shift+Space", std::nullopt,
                      false};
    const auto answer = apply_shortcuts(grabber_, spec, sink());
    // The refused slot is reported in the spelling it was given, not the canonical one, so the
    // caller can find its own text again.
    EXPECT_EQ(answer.failed, (std::vector<std::string>{"CmdOrCtrl+Shift+Space"}));
    grabber_.press("Ctrl+Shift+Space");
    ASSERT_EQ(raised_.size(), 1u);
    EXPECT_EQ(raised_[0].event, ShortcutEvent::TogglePlayback);
}

TEST_F(ShortcutSet, MediaKeyTakenByASlotMakesMediaNotOkWithOneLogLine) {
    test::StderrCapture log;
    // The slots are bound before the media keys, so toggle already owns MediaPlayPause when the
    // media grab asks for it. That one refusal makes media_ok false, while the slot itself
    // succeeds.
    ShortcutSpec spec{"MediaPlayPause", std::nullopt, std::nullopt, std::nullopt, true};
    const auto answer = apply_shortcuts(grabber_, spec, sink());
    EXPECT_TRUE(answer.failed.empty());
    EXPECT_FALSE(answer.media_ok);
    EXPECT_NE(log.text().find("[ORVANE] media keys unavailable: [\"MediaPlayPause\"]\n"),
              std::string::npos)
        << log.text();
    EXPECT_EQ(log.text().find("volume keys"), std::string::npos);
}

TEST_F(ShortcutSet, RefusedDefaultsAreLoggedInOneLine) {
    test::StderrCapture log;
    // The refusal is set up with the canonical name, but the log line shows the default as it was
    // written, with CmdOrCtrl.
    grabber_.held_elsewhere = {"Ctrl+Shift+Space", "MediaPlayPause"};
    register_default_shortcuts(grabber_, sink());
    EXPECT_NE(log.text().find("[ORVANE] shortcuts refused by OS: "
                              "[\"CmdOrCtrl+Shift+Space\", \"MediaPlayPause\"]\n"),
              std::string::npos)
        << log.text();
}

TEST_F(ShortcutSet, DefaultsThatBindLogNothing) {
    test::StderrCapture log;
    register_default_shortcuts(grabber_, sink());
    EXPECT_EQ(log.text().find("[ORVANE]"), std::string::npos) << log.text();
}

}  // namespace
}  // namespace orvane::shortcuts
