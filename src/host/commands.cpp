/*
 * Maps each command name to a row that decodes its arguments and runs it in the place it needs. A
 * row is made from two plain functions, a decoder and a body, which the three builders near the
 * end wrap in closures of a common type, so the dispatcher needs no knowledge of argument types.
 * Bodies for the main thread use the host services directly; pool commands first take what they
 * need from the services and return work that holds it. Failures travel back as error results from
 * the decoder, the start step or the work.
 */
#include "host/commands.hpp"

#include <cstdint>
#include <string>
#include <utility>

#include "core/file_write.hpp"
#include "media/os_now_playing_payload.hpp"
#include "media/track_notice.hpp"
#include "net/nowplaying_fetch.hpp"
#include "update/update_commands.hpp"
#include "window/outer_frame.hpp"

namespace orvane::commands {

namespace {

using json = nlohmann::ordered_json;

// --- arguments -------------------------------------------------------------------------------

struct NoArguments {};
// Never looks at the reader, so arguments sent to such a command are ignored rather than refused.
Result<NoArguments> no_arguments(const ArgReader&) {
    return NoArguments{};
}

struct StationId {
    std::uint32_t sid;
};
// Reads the number only; whether the id is acceptable is decided later, in fetch_nowplaying.
Result<StationId> station_id(const ArgReader& args) {
    auto sid = args.u32("sid");
    if (!sid)
        return make_error(sid.error());
    return StationId{sid.value()};
}

struct Switch {
    bool enabled;
};
Result<Switch> switch_state(const ArgReader& args) {
    auto enabled = args.boolean("enabled");
    if (!enabled)
        return make_error(enabled.error());
    return Switch{enabled.value()};
}

Result<shortcuts::ShortcutSpec> shortcut_spec(const ArgReader& args) {
    auto spec = args.record("spec");
    if (!spec)
        return make_error(spec.error());
    shortcuts::ShortcutSpec out;
    // Pairs each member name with the field it fills, so the four shortcuts share one read and
    // check. The first bad one ends the decoding, and the partly filled `out` is discarded.
    for (auto [name, slot] : {std::pair{"toggle", &out.toggle}, std::pair{"prev", &out.prev},
                              std::pair{"next", &out.next}, std::pair{"mini", &out.mini}}) {
        auto text = spec.value().optional_string(name);
        if (!text)
            return make_error(text.error());
        *slot = std::move(text).value();
    }
    auto media = spec.value().boolean("mediaKeys");
    if (!media)
        return make_error(media.error());
    out.media_keys = media.value();
    return out;
}

struct NowPlayingPayload {
    media::OsNowPlaying payload;
};
Result<NowPlayingPayload> now_playing_payload(const ArgReader& args) {
    auto payload = media::read_os_now_playing(args);
    if (!payload)
        return make_error(payload.error());
    return NowPlayingPayload{std::move(payload).value()};
}

// --- what each command does --------------------------------------------------------------------

Answer quit_app(const NoArguments&, HostServices& host) {
    host.quit();
    // Null is the answer of a command that succeeded and has nothing to report.
    return json(nullptr);
}

Answer left_mouse_down(const NoArguments&, HostServices& host) {
    return json(host.left_button_down());
}

Answer set_outer_frame(const window::FrameRequest& frame, HostServices& host) {
    if (auto set = host.set_outer_frame(frame); !set)
        return make_error(set.error());
    return json(nullptr);
}

Answer stream_proxy_base(const NoArguments&, HostServices& host) {
    return json(host.relay_base());
}

// Split in two: the id check and the captures happen on the main thread, the blocking fetch in the
// returned work on the pool.
Result<Work> fetch_nowplaying(const StationId& call, HostServices& host) {
    // Cheap, so a bad id is refused before any work is scheduled.
    if (auto valid = net::check_nowplaying_sid(call.sid); !valid)
        return make_error(valid.error());
    return Work([sid = call.sid, station = host.station()]() -> Answer {
        auto answer = net::fetch_nowplaying_blocking(station, sid);
        if (!answer)
            return make_error(answer.error());
        // The station's own object, as shallow as its parser allows.
        return json(std::move(answer).value());
    });
}

Answer host_capabilities(const NoArguments&, HostServices& host) {
    return json::parse(host.capabilities().to_json().dump());
}

Answer get_autostart(const NoArguments&, HostServices& host) {
    return json(host.autostart_on());
}

Answer set_autostart(const Switch& call, HostServices& host) {
    // The document is told the state the host returns, not an echo of the value it asked for.
    auto state = host.set_autostart(call.enabled);
    if (!state)
        return make_error(state.error());
    return json(state.value());
}

// Returns before there is an answer, so the reply moves into the callback handed to the host. The
// plain JSON given to that callback becomes a successful Answer.
void apply_shortcuts(const shortcuts::ShortcutSpec& spec, HostServices& host,
                     commands::Reply reply) {
    host.apply_shortcuts(spec, [reply = std::move(reply)](nlohmann::ordered_json answer) {
        reply(std::move(answer));
    });
}

// The link is fetched here, on the main thread, because the work may not use the services once it
// is on the pool.
Result<Work> set_os_now_playing(const NowPlayingPayload& call, HostServices& host) {
    return Work([payload = call.payload, link = host.now_playing()]() -> Answer {
        // Without media controls there is nothing to show it on; the call still succeeds.
        if (!link)
            return json(nullptr);
        if (auto published = link->set(payload); !published)
            return make_error(published.error());
        return json(nullptr);
    });
}

Answer notify_track(const media::TrackNotice& notice, HostServices& host) {
    host.notify_track(notice);
    return json(nullptr);
}

// The configuration is captured by value at the start, so the work needs no access to the host.
Result<Work> check_update(const NoArguments&, HostServices& host) {
    return Work(
        [config = host.update_config()]() -> Answer { return update::check_update(config); });
}

// Each step feeds the next: the running executable's path goes into the installation, and its
// result into the restart. The first failure ends the chain. Each return inside the work carries
// an error, so an answer to this command is a refusal.
Result<Work> install_update(const NoArguments&, HostServices& host) {
    return Work([config = host.update_config(), handover = host.restart_handover()]() -> Answer {
        auto running = running_executable();
        if (!running)
            return make_error(running.error());
        auto installed = update::install_update(config, running.value());
        if (!installed)
            return make_error(installed.error());
        // Only returns when the new program cannot be started.
        auto restarted = update::restart_program(installed.value(), handover);
        return make_error(restarted.error());
    });
}

// --- rows ------------------------------------------------------------------------------------

template <class Args>
CommandRow on_main_thread(std::string_view name, Result<Args> (*decode)(const ArgReader&),
                          Answer (*run)(const Args&, HostServices&)) {
    // Fits a body that answers directly into the same Start and Work steps that pool rows use. For
    // set_autostart, the decoder yields a Switch, Start binds it, and calling the Work runs the
    // body and gives its answer.
    return {
        name, Place::MainThread, [decode, run](const ArgReader& reader) -> Result<Start> {
            auto args = decode(reader);
            if (!args)
                return make_error(args.error());
            // Run at once by the dispatcher, so the services outlive the work.
            return Start([run, args = std::move(args).value()](HostServices& host) -> Result<Work> {
                // This work keeps a reference to the services, so a command moved to the pool has
                // to be rebuilt with on_pool, not just given another Place.
                return Work([run, args, &host] { return run(args, host); });
            });
        }};
}

// Builds a row whose body receives the reply instead of returning an answer. The place and the
// filled decoder belong together: the dispatcher picks `decode_later` by the place alone.
template <class Args>
CommandRow on_main_thread_later(std::string_view name, Result<Args> (*decode)(const ArgReader&),
                                void (*run)(const Args&, HostServices&, Reply)) {
    CommandRow row{name, Place::MainThreadLater, nullptr};
    row.decode_later = [decode, run](const ArgReader& reader) -> Result<StartLater> {
        auto args = decode(reader);
        if (!args)
            return make_error(args.error());
        return StartLater([run, args = std::move(args).value()](HostServices& host, Reply reply) {
            run(args, host, std::move(reply));
        });
    };
    return row;
}

// The body is itself the start step: it runs on the main thread, may refuse, and returns the work
// for the pool. Its arguments live in the Start closure, which is gone once the dispatcher
// returns, so the work must copy what it uses, as fetch_nowplaying does with `sid`.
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
    // Built on the first call and kept until the program ends, so spans and row pointers into it
    // stay valid. The alphabetical order is not relied on by the lookup.
    static const CommandRow rows[] = {
        on_main_thread_later("apply_shortcuts", shortcut_spec, apply_shortcuts),
        on_pool("check_update", no_arguments, check_update),
        on_pool("fetch_nowplaying", station_id, fetch_nowplaying),
        on_main_thread("get_autostart", no_arguments, get_autostart),
        on_main_thread("host_capabilities", no_arguments, host_capabilities),
        on_pool("install_update", no_arguments, install_update),
        on_main_thread("left_mouse_down", no_arguments, left_mouse_down),
        on_main_thread("notify_track", media::read_track_notice, notify_track),
        on_main_thread("quit_app", no_arguments, quit_app),
        on_main_thread("set_autostart", switch_state, set_autostart),
        on_pool("set_os_now_playing", now_playing_payload, set_os_now_playing),
        on_main_thread("set_outer_frame", window::read_frame_request, set_outer_frame),
        on_main_thread("stream_proxy_base", no_arguments, stream_proxy_base),
    };
    return rows;
}

// Scans from the front, so the first of two equal names would win. The pointer refers into the
// caller's rows and is valid only as long as they are.
const CommandRow* find(std::span<const CommandRow> rows, std::string_view name) {
    for (const CommandRow& row : rows) {
        if (row.name.size() == name.size() && row.name == name)
            return &row;
    }
    return nullptr;
}

}  // namespace orvane::commands
