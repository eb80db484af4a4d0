/*
 * Carries out the host's commands on the shared Shell and builds the sinks that turn key presses
 * into document events. Set-up steps fill the Shell's members one by one, so methods that go
 * through the window, relay, tray or hotkeys test the pointer first and answer with an error,
 * false or an empty value. The static functions need only what they are passed, which lets the
 * set-up steps use the same shortcut and portal paths as later changes from the document. The
 * sinks keep references to the event sink and the press filter, and both must outlive them.
 */
#include "platform/linux/shell_services.hpp"

#include "core/dev_log.hpp"
#include "core/file_write.hpp"
#include "host/event_sources.hpp"
#include "login/launch_at_login.hpp"
#include "platform/linux/x11_session.hpp"
#include "platform/main_thread.hpp"
#include "platform/window_operations.hpp"

namespace orvane::platform {

namespace {

void emit_event(EventSink& events, shortcuts::ShortcutEvent event) {
    events.emit(host_event_for(event));
}

// The language the desktop lists our shortcuts in: the user's, as the interface first picks it.
shortcuts::Language system_language() {
    // GLib lists the names by preference, so only the first one decides: "ru_RU.UTF-8" gives
    // Russian, while a list of "en" then "ru" gives English.
    const gchar* const* names = g_get_language_names();
    const bool russian =
        names != nullptr && names[0] != nullptr && g_str_has_prefix(names[0], "ru");
    return russian ? shortcuts::Language::Russian : shortcuts::Language::English;
}

}  // namespace

void ShellServices::quit() {
    // Posted, so that the call's answer leaves before the loop ends.
    GApplication* app = G_APPLICATION(shell_.app);
    // The task captures the application pointer and not `this`, so it does not depend on this
    // object when it runs.
    post([app] { g_application_quit(app); });
}

std::string ShellServices::relay_base() const {
    return shell_.relay ? shell_.relay->base_url() : std::string();
}

bool ShellServices::left_button_down() const {
    return shell_.window && shell_.window->left_button_down();
}

std::optional<Result<nlohmann::json>> ShellServices::window_operation(std::string_view name,
                                                                      const nlohmann::json& args) {
    // The error sits in a filled optional: the caller gets a failed answer, not nullopt.
    if (!shell_.window)
        return Result<nlohmann::json>(make_error("no window main"));
    return run_window_operation(*shell_.window, name, args);
}

// False covers both an entry that is off and no entry at all; set_autostart tells the two apart
// with an error.
bool ShellServices::autostart_on() const {
    return shell_.autostart && shell_.autostart->is_on();
}

Result<bool> ShellServices::set_autostart(bool enabled) {
    if (!shell_.autostart)
        return make_error("launch at login is not available");
    auto state = login::set_launch_at_login(*shell_.autostart, enabled, running_executable());
    // The tray's mark follows the state the login call reports, not the one requested, and stays
    // as it was on failure. The entry is made before the tray, so it can exist without one.
    if (state && shell_.tray)
        shell_.tray->set_launch_at_login_mark(state.value());
    return state;
}

// Takes one of three routes: refuse everything, use key grabs alone, or split the work between
// grabs and the portal. `done` runs before this returns on the first two, but may run later on the
// third, when the portal replies.
void ShellServices::apply_shortcuts(const shortcuts::ShortcutSpec& spec,
                                    std::function<void(nlohmann::ordered_json)> done) {
    if (!shell_.hotkeys || !shell_.bridge) {
        // Nothing can be bound: every shortcut the document asked for is refused.
        shortcuts::ShortcutAnswer none;
        // Unset and empty slots ask for nothing and are not refused: with only `toggle` filled and
        // `mini` empty, `failed` gets one entry.
        for (const auto* slot : {&spec.toggle, &spec.prev, &spec.next, &spec.mini}) {
            if (*slot && !slot->value().empty())
                none.failed.push_back(**slot);
        }
        // Media keys that were not requested count as fine, so this is false only when the
        // document wanted them.
        none.media_ok = !spec.media_keys;
        done(none.to_json());
        return;
    }
    const auto sink = shortcut_sink(*shell_.bridge, shell_.volume_presses);
    if (!shell_.shortcuts_portal) {
        done(shortcuts::apply_shortcuts(*shell_.hotkeys, spec, sink).to_json());
        return;
    }
    // The media keys stay with the key grabs, which say why they cannot have them here.
    shortcuts::ShortcutSpec media_only;
    // Only this flag is copied. With a toggle key and media keys in `spec`, the grabs are asked
    // for the media keys and the portal for the toggle.
    media_only.media_keys = spec.media_keys;
    auto answer = shortcuts::apply_shortcuts(*shell_.hotkeys, media_only, sink);
    bind_through_portal(
        *shell_.shortcuts_portal, spec, std::move(answer),
        [done = std::move(done)](shortcuts::ShortcutAnswer out) { done(out.to_json()); });
}

void ShellServices::bind_through_portal(ShortcutsPortal& portal,
                                        const shortcuts::ShortcutSpec& spec,
                                        shortcuts::ShortcutAnswer answer,
                                        std::function<void(shortcuts::ShortcutAnswer)> done) {
    auto slots = shortcuts::portal_slots(spec, system_language());
    if (slots.empty()) {
        // Nothing to ask for: the desktop still forgets what it held of ours.
        portal.bind({}, [](const ShortcutsPortal::Bound&) {});
        done(std::move(answer));
        return;
    }
    // The callback needs its own `slots` to match the reply against, and is mutable so that
    // `answer` can be changed and moved out.
    portal.bind(slots, [slots, answer = std::move(answer),
                        done = std::move(done)](const ShortcutsPortal::Bound& bound) mutable {
        if (!bound)
            dev_log("shortcuts not bound by the desktop: " + bound.error());
        // A failed bind does not return early: the outcome is worked out from the error too, so
        // `done` still runs.
        auto outcome = shortcuts::portal_outcome(slots, bound);
        if (!outcome.failed.empty())
            dev_log("shortcuts refused by the desktop: " +
                    shortcuts::list_notation(outcome.failed));
        // Only these two lists are replaced; `media_ok` passes through as the key grabs left it.
        answer.failed = std::move(outcome.failed);
        answer.triggers = std::move(outcome.described);
        done(std::move(answer));
    });
}

// An id that matches no shortcut event is ignored.
ShortcutsPortal::Activated ShellServices::portal_sink(EventSink& events) {
    return [&events](const std::string& id) {
        if (auto event = shortcuts::portal_event(id))
            emit_event(events, *event);
    };
}

Status ShellServices::set_outer_frame(const window::FrameRequest& frame) {
    if (!shell_.window)
        return make_error("no window main");
    return shell_.window->set_outer_frame(frame);
}

void ShellServices::notify_track(const media::TrackNotice& notice) {
    if (!shell_.notifications)
        return;
    DesktopNotification shown{notice.title, media::track_notice_body(notice), {}};
    // Only the cover file the program itself wrote is shown: the document names an address,
    // never a path.
    if (shell_.now_playing) {
        // Without a match the notification still goes out, just without this cover.
        if (auto file = shell_.now_playing->published_cover(notice.cover_url))
            shown.image_path = std::move(*file);
    }
    shell_.notifications->show(std::move(shown));
}

// Worked out afresh on each call, so a tray host that appears or goes shows in the next answer.
HostCapabilities ShellServices::capabilities() const {
    HostCapabilities caps;
    caps.tray_host = tray_host_present(shell_);
    caps.session_type = session_type();
    // gdk_window_move_resize: one request for origin and size, on X11 and through XWayland.
    caps.frame_in_one_call = shell_.window != nullptr;
    return caps;
}

shortcuts::ShortcutSink ShellServices::shortcut_sink(EventSink& events,
                                                     shortcuts::PressOnce& volume_presses) {
    return [&events, &volume_presses](shortcuts::ShortcutEvent event,
                                      const shortcuts::KeyPress& press) {
        // Only volume events reach the filter; other shortcuts are emitted on each press. If the
        // grab and the monitor both report a volume press with server time 5000, the first to
        // arrive emits it and the second is dropped.
        if (shortcuts::is_volume_event(event) && !volume_presses.first(event, press.server_time))
            return;
        emit_event(events, event);
    };
}

// Must be given the same `volume_presses` as shortcut_sink, or one press seen by both would become
// two events.
VolumeKeyMonitor::Handler ShellServices::volume_key_sink(EventSink& events,
                                                         shortcuts::PressOnce& volume_presses) {
    return [&events, &volume_presses](shortcuts::ShortcutEvent event, std::uint32_t server_time) {
        if (volume_presses.first(event, server_time))
            emit_event(events, event);
    };
}

}  // namespace orvane::platform
