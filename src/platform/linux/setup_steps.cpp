#include "platform/linux/setup_steps.hpp"

#include <cassert>
#include <chrono>
#include <string>

#include "core/descriptor_limit.hpp"
#include "core/dev_log.hpp"
#include "core/file_write.hpp"
#include "core/user_temp_dir.hpp"
#include "host/event_sources.hpp"
#include "login/launch_at_login.hpp"
#include "platform/linux/glib_handles.hpp"
#include "platform/linux/gtk_main_window.hpp"
#include "platform/linux/shell_services.hpp"
#include "platform/linux/webkit_bridge.hpp"
#include "platform/linux/webkit_document.hpp"
#include "platform/linux/x11_session.hpp"
#include "platform/main_thread.hpp"

namespace orvane::platform {

namespace {

std::string user_dir(const gchar* base, const std::string& bundle_id) {
    GCharPtr path(g_build_filename(base, bundle_id.c_str(), nullptr));
    return path.get();
}

// The window and the web view inside it, not yet showing anything.
StepFailures create_window(Shell& shell, const SetupInputs& in) {
    DocumentViewSetup document{in.assets, in.config.content_security_policy,
                               user_dir(g_get_user_data_dir(), in.config.bundle_id),
                               user_dir(g_get_user_cache_dir(), in.config.bundle_id)};
    WebKitWebView* view = create_document_view(document);
    MainWindowLook look{in.config.window_title(), std::nullopt, in.config.bundle_id};
    if (auto icon = in.assets.internal("window-icon.png"))
        look.icon_png = std::move(icon).value();
    shell.window = create_main_window(shell.app, view, look);
    return {};
}

// Calls from the document in, events out; the window's close requests and moves become events.
StepFailures attach_bridge(Shell& shell, const SetupInputs& in) {
    StepFailures failures;
    auto script = in.assets.internal("bridge.js");
    if (!script)
        failures.push_back(script.error());
    WebKitWebView* view = webkit_view_of(*shell.window);
    shell.bridge =
        attach_webkit_bridge(view, script ? script.value() : std::string(), in.dispatcher);
    EventSink& events = *shell.bridge;
    shell.window->on_close_request([&events] { events.emit(HostEvent::AskQuit); });
    shell.window->on_moved(
        [&events](PixelPoint p) { events.emit(HostEvent::WindowMoved, p.x, p.y); });
    return failures;
}

void detach_bridge(Shell& shell) {
    if (shell.window) {
        shell.window->on_close_request(nullptr);
        shell.window->on_moved(nullptr);
    }
    shell.bridge.reset();
}

StepFailures start_relay(Shell& shell, const SetupInputs& in) {
    net::StreamProxyConfig relay_config;
    relay_config.station = in.station;
    relay_config.fixed_ports = in.config.relay_ports;
    shell.relay = std::make_unique<net::StreamProxy>(relay_config);
    auto port = shell.relay->start();
    if (!port)
        return {port.error()};
    return {};
}

// The desktop's media controls, and the link that feeds them the document's now-playing calls.
StepFailures create_media_controls(Shell& shell, const SetupInputs& in) {
    EventSink& events = *shell.bridge;
    Shell* s = &shell;
    MediaControlsHandlers handlers;
    handlers.on_command = [&events](media::RemoteCommand command) {
        if (auto event = host_event_for(command))
            events.emit(*event);
    };
    handlers.on_raise = [s] {
        if (s->window)
            s->window->bring_back();
    };
    handlers.on_quit = [s] { g_application_quit(G_APPLICATION(s->app)); };
    shell.media_controls = MediaControls::create(
        {"org.mpris.MediaPlayer2.orvane", in.config.product, in.config.bundle_id},
        std::move(handlers));
    if (!shell.media_controls)
        return {"media controls cannot be made"};
    shell.now_playing = std::make_shared<media::OsNowPlayingLink>(
        media::CoverSettings{in.config.origin, user_temp_dir(), {}},
        shell.media_controls->publisher());
    return {};
}

void tray_item(Shell& shell, TrayAction action) {
    EventSink& events = *shell.bridge;
    switch (action) {
        case TrayAction::Show:
            shell.window->bring_back();
            return;
        case TrayAction::Hide:
            // With nothing showing the tray icon, a hidden window could not be reached again.
            if (tray_host_present(shell))
                shell.window->hide();
            else
                shell.window->minimize();
            return;
        case TrayAction::Play:
            events.emit(HostEvent::TogglePlayback);
            return;
        case TrayAction::Settings:
            shell.window->bring_back();
            events.emit(HostEvent::OpenSettings);
            return;
        case TrayAction::Update:
            shell.window->bring_back();
            events.emit(HostEvent::CheckUpdate);
            return;
        case TrayAction::Autostart: {
            const bool on = login::toggle_launch_at_login(*shell.autostart, running_executable());
            shell.tray->set_launch_at_login_mark(on);
            events.emit(HostEvent::AutostartChanged, on);
            return;
        }
        case TrayAction::Quit:
            g_application_quit(G_APPLICATION(shell.app));
            return;
    }
}

StepFailures create_tray(Shell& shell, const SetupInputs& in) {
    shell.autostart = login::AutostartEntry::for_user(in.config.product);
    // The window's icon, drawn at build time: an SVG here would map its renderer for good.
    auto icon = in.assets.internal("window-icon.png");
    TrayOptions options;
    options.name = "orvane";
    options.title = in.config.product;
    options.icon_image = icon ? icon.value() : std::string();
    options.launch_at_login = shell.autostart->is_on();
    Shell* s = &shell;
    options.on_item = [s](TrayAction action) { tray_item(*s, action); };
    auto tray = Tray::create(std::move(options));
    if (!tray)
        return {tray.error()};
    shell.tray = std::move(tray).value();
    return {};
}

void watch_tray_host(Shell& shell) {
    EventSink& events = *shell.bridge;
    Shell* s = &shell;
    shell.tray_host = TrayHostWatch::start([&events, s](bool present) {
        dev_log(present ? "tray host: present" : "tray host: none");
        // A window hidden to the tray would be out of reach with the icon gone: it goes to the
        // taskbar instead, minimised, as closing without a tray host does.
        if (!present && s->window && !s->window->is_visible()) {
            s->window->minimize();
            s->window->show();
        }
        events.emit(HostEvent::TrayHostChanged, present);
    });
}

StepFailures watch_volume_keys(Shell& shell) {
    auto monitor = VolumeKeyMonitor::start(
        ShellServices::volume_key_sink(*shell.bridge, shell.volume_presses));
    if (!monitor)
        return {monitor.error()};
    shell.volume_keys = std::move(monitor).value();
    return {};
}

StepFailures register_shortcuts(Shell& shell, const SetupInputs& in) {
    shell.hotkeys = std::make_unique<Hotkeys>();
    if (desktop_keys() != DesktopKeys::WaylandSession) {
        shortcuts::register_default_shortcuts(
            *shell.hotkeys, ShellServices::shortcut_sink(*shell.bridge, shell.volume_presses));
        return {};
    }
    // A Wayland session grants keys of the whole desktop only through its portal. The media
    // keys are not asked for: the desktop hands them to our media controls.
    shell.shortcuts_portal = ShortcutsPortal::start(
        in.config.bundle_id, ShellServices::portal_sink(*shell.bridge),
        [](const std::vector<shortcuts::PortalBound>& bound) {
            std::string held;
            for (const auto& b : bound)
                held += (held.empty() ? "" : ", ") + b.id + " = " + b.trigger_description;
            dev_log("shortcuts changed by the desktop: " + held);
        });
    shortcuts::ShortcutSpec defaults;
    defaults.toggle = std::string(shortcuts::kDefaultToggle);
    defaults.media_keys = false;
    ShellServices::bind_through_portal(*shell.shortcuts_portal, defaults, {},
                                       [](const shortcuts::ShortcutAnswer&) {});
    return {};
}

}  // namespace

std::vector<SetupStep> setup_steps(Shell& shell, const SetupInputs& in) {
    assert(on_main_thread());
    return {
        {"descriptor limit", OnFailure::Logged, "descriptor limit unchanged: ",
         [] { return failures_of(raise_descriptor_limit()); }, nullptr},
        {"main window", OnFailure::Fatal, "cannot create the window: ",
         [&shell, &in] { return create_window(shell, in); }, [&shell] { shell.window.reset(); }},
        {"bridge", OnFailure::Logged, "bridge script missing: ",
         [&shell, &in] { return attach_bridge(shell, in); }, [&shell] { detach_bridge(shell); }},
        {"document", OnFailure::Logged, "",
         [&shell] {
             load_document(webkit_view_of(*shell.window));
             shell.window->show();
             return StepFailures{};
         },
         nullptr},
        // Without the relay the document falls back to the station's public addresses.
        {"stream relay", OnFailure::Logged,
         "stream proxy failed: ", [&shell, &in] { return start_relay(shell, in); },
         // Runs until the process ends; its connections are never waited for.
         [&shell] { static_cast<void>(shell.relay.release()); }},
        {"window title", OnFailure::Logged, "",
         [&shell, &in] {
             shell.window->set_title(in.config.window_title());
             return StepFailures{};
         },
         nullptr},
        {"media controls", OnFailure::Logged, "",
         [&shell, &in] { return create_media_controls(shell, in); },
         [&shell] {
             shell.now_playing.reset();
             shell.media_controls.reset();
         }},
        // The service is looked for at each notification: one that starts later is used then.
        {"desktop notifications", OnFailure::Logged, "",
         [&shell, &in] {
             DesktopNotificationsConfig config;
             config.app_name = in.config.product;
             config.desktop_entry = in.config.bundle_id;
             config.call_limit = std::chrono::milliseconds(2000);
             // A click on the track brings the player back as the tray's show does.
             config.on_click = [s = &shell] {
                 if (s->window)
                     s->window->bring_back();
             };
             config.click_label = std::string(tray_label(TrayAction::Show));
             shell.notifications = DesktopNotifications::create(std::move(config));
             return StepFailures{};
         },
         [&shell] { shell.notifications.reset(); }},
        // Only observes the keys, which nothing grabs; without it the player does not hear them.
        {"volume keys", OnFailure::Logged, "volume keys not watched: ",
         [&shell] { return watch_volume_keys(shell); }, [&shell] { shell.volume_keys.reset(); }},
        {"tray", OnFailure::Logged, "no tray: ", [&shell, &in] { return create_tray(shell, in); },
         [&shell] { shell.tray.reset(); }},
        {"tray host", OnFailure::Logged, "",
         [&shell] {
             watch_tray_host(shell);
             return StepFailures{};
         },
         [&shell] { shell.tray_host.reset(); }},
        // Refusals are logged by the shortcuts themselves, in one line.
        {"global shortcuts", OnFailure::Logged, "",
         [&shell, &in] { return register_shortcuts(shell, in); },
         [&shell] {
             // The portal's session is closed here, while the bus and the bridge still live.
             shell.shortcuts_portal.reset();
             shell.hotkeys.reset();
         }},
    };
}

}  // namespace orvane::platform
