#include "host/commands.hpp"

#include <cstdint>
#include <string>
#include <utility>

#include "net/nowplaying_fetch.hpp"

namespace orvane::commands {

namespace {

using nlohmann::json;

// --- arguments -------------------------------------------------------------------------------

struct NoArguments {};
Result<NoArguments> no_arguments(const ArgReader&) {
    return NoArguments{};
}

struct StationId {
    std::uint32_t sid;
};
Result<StationId> station_id(const ArgReader& args) {
    auto sid = args.u32("sid");
    if (!sid)
        return make_error(sid.error());
    return StationId{sid.value()};
}

// --- what each command does --------------------------------------------------------------------

Answer quit_app(const NoArguments&, HostServices& host) {
    host.quit();
    return json(nullptr);
}

Answer left_mouse_down(const NoArguments&, HostServices& host) {
    return json(host.left_button_down());
}

Answer stream_proxy_base(const NoArguments&, HostServices& host) {
    return json(host.relay_base());
}

Result<Work> fetch_nowplaying(const StationId& call, HostServices& host) {
    // Cheap, so a bad id is refused before any work is scheduled.
    if (auto valid = net::check_nowplaying_sid(call.sid); !valid)
        return make_error(valid.error());
    return Work([sid = call.sid, station = host.station()]() -> Answer {
        return net::fetch_nowplaying_blocking(station, sid);
    });
}

// --- rows ------------------------------------------------------------------------------------

template <class Args>
CommandRow on_main_thread(std::string_view name, Result<Args> (*decode)(const ArgReader&),
                          Answer (*run)(const Args&, HostServices&)) {
    return {
        name, Place::MainThread, [decode, run](const ArgReader& reader) -> Result<Start> {
            auto args = decode(reader);
            if (!args)
                return make_error(args.error());
            // Run at once by the dispatcher, so the services outlive the work.
            return Start([run, args = std::move(args).value()](HostServices& host) -> Result<Work> {
                return Work([run, args, &host] { return run(args, host); });
            });
        }};
}

template <class Args>
CommandRow on_pool(std::string_view name, Result<Args> (*decode)(const ArgReader&),
                   Result<Work> (*start)(const Args&, HostServices&)) {
    return {name, Place::Pool, [decode, start](const ArgReader& reader) -> Result<Start> {
                auto args = decode(reader);
                if (!args)
                    return make_error(args.error());
                return Start([start, args = std::move(args).value()](HostServices& host) {
                    return start(args, host);
                });
            }};
}

}  // namespace

std::span<const CommandRow> table() {
    static const CommandRow rows[] = {
        on_pool("fetch_nowplaying", station_id, fetch_nowplaying),
        on_main_thread("left_mouse_down", no_arguments, left_mouse_down),
        on_main_thread("quit_app", no_arguments, quit_app),
        on_main_thread("stream_proxy_base", no_arguments, stream_proxy_base),
    };
    return rows;
}

const CommandRow* find(std::span<const CommandRow> rows, std::string_view name) {
    for (const CommandRow& row : rows) {
        if (row.name.size() == name.size() && row.name == name)
            return &row;
    }
    return nullptr;
}

}  // namespace orvane::commands
