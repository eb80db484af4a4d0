#include "host/commands.hpp"

#include <functional>
#include <string>

#include "host/command_args.hpp"

namespace orvane::commands {

namespace {

using Decoder = std::function<Result<Command>(const ArgReader&)>;

struct Entry {
    std::string_view name;
    Decoder decode;
};

const Entry kTable[] = {
    {"quit_app", [](const ArgReader&) -> Result<Command> { return Command{QuitApp{}}; }},
    {"left_mouse_down",
     [](const ArgReader&) -> Result<Command> { return Command{LeftMouseDown{}}; }},
    {"stream_proxy_base",
     [](const ArgReader&) -> Result<Command> { return Command{StreamProxyBase{}}; }},
    {"fetch_nowplaying",
     [](const ArgReader& a) -> Result<Command> {
         auto sid = a.u32("sid");
         if (!sid)
             return make_error(sid.error());
         return Command{FetchNowplaying{sid.value()}};
     }},
};

}  // namespace

std::optional<Result<Command>> decode(std::string_view name, const nlohmann::json& args) {
    for (const auto& entry : kTable) {
        if (entry.name.size() == name.size() && entry.name == name) {
            return entry.decode(ArgReader(name, args));
        }
    }
    return std::nullopt;
}

bool runs_async(const Command& command) {
    return std::holds_alternative<FetchNowplaying>(command);
}

}  // namespace orvane::commands
