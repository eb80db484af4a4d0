#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <variant>

#include "core/result.hpp"

namespace orvane::commands {

struct QuitApp {};
struct LeftMouseDown {};
struct StreamProxyBase {};
struct FetchNowplaying {
    std::uint32_t sid;
};

using Command = std::variant<QuitApp, LeftMouseDown, StreamProxyBase, FetchNowplaying>;

// The command table: decodes a call by its exact name. nullopt when the host serves no command of
// that name; an error (naming the argument and the command) when the arguments do not fit.
std::optional<Result<Command>> decode(std::string_view name, const nlohmann::json& args);

// Commands whose work may block: they run on the worker pool and answer later.
bool runs_async(const Command& command);

}  // namespace orvane::commands
