#include "platform/linux/setup_steps.hpp"

#include <cassert>
#include <string>

#include "core/descriptor_limit.hpp"
#include "core/dev_log.hpp"
#include "platform/linux/glib_handles.hpp"
#include "platform/linux/gtk_main_window.hpp"
#include "platform/linux/webkit_bridge.hpp"
#include "platform/linux/webkit_document.hpp"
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
    if (auto icon = in.assets.internal("icon.svg"))
        look.icon_svg = std::move(icon).value();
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
    };
}

}  // namespace orvane::platform
