#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <span>
#include <string_view>

#include "core/command_args.hpp"
#include "core/result.hpp"
#include "host/host_services.hpp"

namespace orvane::commands {

// Where a command's work runs: on the main thread, answered before the bridge's handler
// returns; on the worker pool, answered when the work is done; or started on the main thread and
// answered there later, when another program (a desktop service) has answered it.
enum class Place { MainThread, Pool, MainThreadLater };

// Ordered: an answer's members reach the document in the order the command gives them.
using Answer = Result<nlohmann::ordered_json>;
// A command's work, bound to everything it needs. Work that runs on the pool holds copies and
// never touches the host's services.
using Work = std::function<Answer()>;
// A call whose arguments are decoded. Started on the main thread with the host's services, it
// either refuses at once (the command's own early check) or hands back its work.
using Start = std::function<Result<Work>(HostServices&)>;

// The answer of a call that finishes later: given exactly once, on the main thread.
using Reply = std::function<void(Answer)>;
// A MainThreadLater call whose arguments are decoded: started on the main thread with the host's
// services and its reply.
using StartLater = std::function<void(HostServices&, Reply)>;

struct CommandRow {
    std::string_view name;
    Place place;
    // Reads the arguments; a missing or ill-typed one is refused, naming it and the command.
    // Rows that answer later have `decode_later` instead.
    std::function<Result<Start>(const ArgReader&)> decode;
    std::function<Result<StartLater>(const ArgReader&)> decode_later = nullptr;
};

// Every command the host serves, one row each; each name is on the permission list too.
std::span<const CommandRow> table();

// Exact, case-sensitive lookup; null when no row has that name.
const CommandRow* find(std::span<const CommandRow> rows, std::string_view name);

}  // namespace orvane::commands
