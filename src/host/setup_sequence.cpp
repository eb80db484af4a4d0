/*
 * Runs a table of start-up steps forwards and undoes them backwards. One counter, done_, links the
 * two directions: it is both the next step to set up and the number of steps to undo.
 */
#include "host/setup_sequence.hpp"

#include <utility>

#include "core/dev_log.hpp"

namespace orvane {

namespace {

std::string joined(const StepFailures& failures) {
    std::string out;
    for (const auto& f : failures) {
        if (!out.empty())
            out += ", ";
        out += f;
    }
    return out;
}

}  // namespace

SetupSequence::SetupSequence(std::vector<SetupStep> steps) : steps_(std::move(steps)) {}

SetupSequence::~SetupSequence() {
    tear_down();
}

Status SetupSequence::set_up() {
    if (fatal_)
        return make_error(*fatal_);
    while (done_ < steps_.size()) {
        const SetupStep& step = steps_[done_];
        StepFailures failures = step.set_up ? step.set_up() : StepFailures{};
        if (!failures.empty()) {
            switch (step.on_failure) {
                case OnFailure::Fatal:
                    fatal_ = std::string(step.log_prefix) + joined(failures);
                    // The failed step is not counted yet, so its own tear_down is not called. If
                    // steps_[2] fails, done_ is 2, and steps_[1] and then steps_[0] are undone.
                    tear_down();
                    return make_error(*fatal_);
                case OnFailure::Logged:
                    for (const auto& f : failures)
                        dev_log(std::string(step.log_prefix) + f);
                    break;
                case OnFailure::Gathered:
                    dev_log(std::string(step.log_prefix) + joined(failures));
                    break;
            }
        }
        ++done_;
    }
    return ok_status();
}

void SetupSequence::tear_down() {
    while (done_ > 0) {
        // Lowered before the call, so a tear_down that re-enters this method does not undo the
        // same step twice.
        --done_;
        if (steps_[done_].tear_down)
            steps_[done_].tear_down();
    }
}

}  // namespace orvane
