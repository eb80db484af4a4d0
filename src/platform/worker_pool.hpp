#pragma once

#include <functional>
#include <string>

#include "core/result.hpp"

namespace orvane::platform {

// Runs `work` on the worker pool and hands its outcome to `done` on the main thread. A job
// that throws is reported to `done` as an error text "join error: " and the reason.
void run_blocking(std::function<Result<std::string>()> work,
                  std::function<void(Result<std::string>)> done);

}  // namespace orvane::platform
