#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "update/updater.hpp"

namespace orvane::update {

// The host's own failure texts; every other one is the updater's.
inline constexpr std::string_view kNoUpdateText = "no update available";
inline constexpr std::string_view kDiskImageText =
    "Приложение запущено из образа диска. Перетащите ORVANE в «Программы» и обновите оттуда.";

// The answer to `check_update`: null when nothing newer is offered, else
// {"version", "current", "notes" (text or null)} in that order. Blocking.
Result<nlohmann::ordered_json> check_update(const UpdateConfig& config);

// `install_update` up to the restart, for the executable at `running_executable` (an absolute
// path with no symbolic links): with an application bundle around it, a working folder beside
// the bundle and TMPDIR pointing at it while the install runs, and the disk-image refusal; then
// check, download, verify and replace. Answers the path to start again. TMPDIR and the working
// folder are as before whenever this returns. One install at a time. Blocking.
Result<std::string> install_update(const UpdateConfig& config,
                                   const std::string& running_executable);

// What the running program gives up just before it starts again, so that the new program finds
// it free at once: the instance lock and its names on the session bus, which the bus would
// otherwise free only once it has noticed the old connection gone, and which the new program
// would take for another copy running. Taken back when the start fails. Both run on the thread
// that restarts.
struct RestartHandover {
    std::function<void()> release;
    std::function<void()> retake;
};

// Starts the program at `path` in place of this process, with this process's arguments and
// none of its open files (the relay's socket and the bus connection go with the old image),
// after `handover.release`. Returns only when that cannot be done, after `handover.retake`.
Status restart_program(const std::string& path, const RestartHandover& handover = {});

}  // namespace orvane::update
