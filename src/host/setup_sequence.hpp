#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace orvane {

// What becomes of a step's failures.
enum class OnFailure {
    Fatal,     // the start-up stops: the steps already done are undone and the failure is returned
    Logged,    // each failure is one developer-log line: the step's log prefix and the failure
    Gathered,  // all of a step's failures in one log line, after the prefix, joined by ", "
};

// Whatever went wrong in a step, one text per failure; empty when nothing did.
using StepFailures = std::vector<std::string>;

inline StepFailures failures_of(const Status& status) {
    return status ? StepFailures{} : StepFailures{status.error()};
}

struct SetupStep {
    std::string_view name;
    OnFailure on_failure;
    std::string_view log_prefix;  // "stream proxy failed: "; for a fatal step, the error's start
    std::function<StepFailures()> set_up;
    // Undoes the step; empty when there is nothing to undo. A step that failed without being
    // fatal is undone too, so this must cope with a half-done step.
    std::function<void()> tear_down;
};

// Start-up as an ordered table: set up in order, torn down in reverse.
class SetupSequence {
  public:
    explicit SetupSequence(std::vector<SetupStep> steps);
    ~SetupSequence();
    SetupSequence(const SetupSequence&) = delete;
    SetupSequence& operator=(const SetupSequence&) = delete;

    // Runs every step not yet run, in order. A fatal failure undoes the steps done so far, last
    // first, and is returned (the step's prefix and its failures); nothing runs after it.
    Status set_up();

    // Undoes the steps done so far, last first, each once.
    void tear_down();

  private:
    std::vector<SetupStep> steps_;
    std::size_t done_ = 0;              // steps set up and not yet undone, from the first
    std::optional<std::string> fatal_;  // the failure that ended the start-up
};

}  // namespace orvane
