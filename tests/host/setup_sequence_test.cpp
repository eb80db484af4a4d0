/*
 * Runs SetupSequence with steps that write "up" and "down" lines into a shared Journal, so that
 * the order of work and of undoing can be compared as a list of strings. A step carries a name, a
 * failure policy, a message prefix, an action that returns its failures, and an undo action. The
 * tests cover explicit tear-down, a fatal stop, and undoing by the destructor.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/setup_sequence.hpp"
#include "support/stderr_capture.hpp"

namespace orvane {
namespace {

// Steps that write what they do into one journal.
struct Journal {
    std::vector<std::string> lines;

    // The returned step captures this Journal's address, so the Journal must outlive the sequence.
    // The tests declare it first for that reason.
    SetupStep step(std::string_view name, OnFailure policy, std::string_view prefix,
                   StepFailures failures = {}) {
        // The name is captured as a view, not a copy; the string literals passed in the tests last
        // long enough. The failures are copied into the action, so each run returns the same ones.
        return {name, policy, prefix,
                [this, name, failures] {
                    lines.push_back("up " + std::string(name));
                    return failures;
                },
                [this, name] { lines.push_back("down " + std::string(name)); }};
    }
};

TEST(SetupSequence, StepsRunInOrderAndAreUndoneInReverseOnce) {
    Journal j;
    // The title step has no undo action. It is passed over on the way down, which is why the
    // expected journal has no "down title".
    SetupSequence seq({j.step("relay", OnFailure::Logged, "relay: "),
                       {"title", OnFailure::Logged, "",
                        [&j] {
                            j.lines.push_back("up title");
                            return StepFailures{};
                        },
                        nullptr},
                       j.step("tray", OnFailure::Fatal, "tray: ")});
    ASSERT_TRUE(seq.set_up().ok());
    seq.tear_down();
    seq.tear_down();
    EXPECT_EQ(j.lines, (std::vector<std::string>{"up relay", "up title", "up tray", "down tray",
                                                 "down relay"}));
}

TEST(SetupSequence, AFatalFailureUndoesWhatWasDoneAndStopsTheRest) {
    Journal j;
    Status outcome = ok_status();
    {
        SetupSequence seq({j.step("window", OnFailure::Fatal, "window: "),
                           j.step("tray", OnFailure::Fatal, "cannot build the tray: ", {"no bus"}),
                           j.step("shortcuts", OnFailure::Gathered, "shortcuts: ")});
        outcome = seq.set_up();
        // This second call fails without running a step again: the journal below holds "up window"
        // once.
        EXPECT_FALSE(seq.set_up().ok());  // a stopped start-up stays stopped
    }
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error(), "cannot build the tray: no bus");
    // The failed step cleans up after itself; only the one before it is undone, once.
    EXPECT_EQ(j.lines, (std::vector<std::string>{"up window", "up tray", "down window"}));
}

TEST(SetupSequence, LoggedFailuresGetALineEachGatheredOnesShareOne) {
    Journal j;
    test::StderrCapture err;
    {
        // Nothing calls tear_down here. The steps are undone when the sequence leaves this block,
        // so the journal is complete by the time it is compared.
        SetupSequence seq(
            {j.step("relay", OnFailure::Logged, "stream proxy failed: ", {"no port", "no thread"}),
             j.step("shortcuts", OnFailure::Gathered,
                    "shortcuts refused by OS: ", {"CmdOrCtrl+Shift+Space", "MediaPlayPause"}),
             j.step("tray", OnFailure::Fatal, "tray: ")});
        ASSERT_TRUE(seq.set_up().ok());
    }
    // Two Logged failures give two lines, each with the prefix; two Gathered failures are joined
    // by a comma after a single prefix.
    EXPECT_EQ(err.text(),
              "[ORVANE] stream proxy failed: no port\n"
              "[ORVANE] stream proxy failed: no thread\n"
              "[ORVANE] shortcuts refused by OS: CmdOrCtrl+Shift+Space, MediaPlayPause\n");
    // Failing without being fatal still counts as done: the step is undone with the others.
    EXPECT_EQ(j.lines, (std::vector<std::string>{"up relay", "up shortcuts", "up tray", "down tray",
                                                 "down shortcuts", "down relay"}));
}

}  // namespace
}  // namespace orvane
