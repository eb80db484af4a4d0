#include <gio/gio.h>
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "core/owned_temp_paths.hpp"
#include "core/user_temp_dir.hpp"
#include "host/bridge_dispatch.hpp"
#include "host/embedded_assets.hpp"
#include "host/instance_lock.hpp"
#include "host/setup_sequence.hpp"
#include "platform/application.hpp"
#include "platform/linux/glib_handles.hpp"
#include "platform/linux/setup_steps.hpp"
#include "platform/linux/shell.hpp"
#include "platform/linux/shell_services.hpp"
#include "platform/main_thread.hpp"
#include "platform/restart_handover.hpp"
#include "platform/worker_pool.hpp"

namespace orvane::platform {

namespace {

std::string object_path_for(const std::string& id) {
    std::string path = "/" + id;
    for (char& c : path) {
        if (c == '.')
            c = '/';
        if (c == '-')
            c = '_';
    }
    return path;
}

// Another copy holds the lock: ask it over the session bus to come forward the way a system
// activation does (its "raise" action leaves a hidden window hidden), then leave quietly.
void activate_running_copy(const std::string& bundle_id) {
    GError* raw_error = nullptr;
    GRef<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw_error));
    GErrorPtr bus_error(raw_error);
    if (!bus)
        return;
    raw_error = nullptr;
    GVariantPtr reply(g_dbus_connection_call_sync(
        bus.get(), bundle_id.c_str(), object_path_for(bundle_id).c_str(),
        "org.freedesktop.Application", "ActivateAction",
        g_variant_new("(s@av@a{sv})", "raise",
                      g_variant_new_array(G_VARIANT_TYPE_VARIANT, nullptr, 0),
                      g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)),
        nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &raw_error));
    GErrorPtr call_error(raw_error);
}

update::UpdateConfig update_config_of(const AppConfig& c) {
    update::UpdateConfig config;
    config.endpoint = c.update_endpoint;
    config.public_key = c.update_public_key;
    config.current_version = c.version;
    return config;
}

// Everything one run of the program holds, on the stack of run_application.
struct Run {
    const AppConfig& config;
    Shell shell;
    ShellServices services;
    BridgeDispatcher dispatcher;
    SetupInputs inputs;
    SetupSequence setup;
    bool activated = false;
    int status = 0;

    Run(const AppConfig& c, GtkApplication* app, net::StationEndpoints station,
        const std::string& lock_path)
        : config(c),
          shell(),
          services(shell, station, update_config_of(c), restart_handover(lock_path)),
          dispatcher(c.permissions, services, run_blocking),
          inputs{c, AssetStore(embedded_assets()), dispatcher, station},
          setup(setup_steps(shell, inputs)) {
        shell.app = app;
    }
};

void on_activate(GApplication* app, gpointer data) {
    auto& run = *static_cast<Run*>(data);
    if (run.activated) {
        // A launch of another copy reached us through the bus.
        if (run.shell.window)
            run.shell.window->bring_back();
        return;
    }
    run.activated = true;
    if (auto started = run.setup.set_up(); !started) {
        std::fprintf(stderr, "error while running %s: %s\n", run.config.product.c_str(),
                     started.error().c_str());
        run.status = 1;
        g_application_quit(app);
    }
}

// A second launch. Without a tray host a hidden window has no other way back, so it is shown.
void on_raise(GSimpleAction*, GVariant*, gpointer data) {
    auto& run = *static_cast<Run*>(data);
    if (!run.shell.window)
        return;
    if (tray_host_present(run.shell))
        run.shell.window->raise_if_visible();
    else
        run.shell.window->bring_back();
}

// SIGTERM and SIGINT end the program the way quitting does, so everything it made is undone.
// The source goes with the first signal: a second one ends the process at once.
gboolean on_end_signal(gpointer data) {
    g_application_quit(G_APPLICATION(data));
    return G_SOURCE_REMOVE;
}

}  // namespace

int run_application(const AppConfig& config) {
    const std::string lock_path = user_temp_dir() + "/" + config.lock_file_name();
    if (acquire_instance_lock(lock_path) == LockOutcome::HeldElsewhere) {
        activate_running_copy(config.bundle_id);
        return 0;
    }

    // A native Wayland window cannot place itself, and the window's placement, the desktop
    // switch and the global shortcuts all need to: XWayland first, any other backend only when
    // there is no X server.
    gdk_set_allowed_backends("x11,*");
    // Nothing here draws with GL: the web view never composites. GDK's GL probe and the web
    // view's DMA-BUF renderer would still set up the software renderer's contexts (about 5 MiB).
    // A value the user set wins.
    g_setenv("GDK_GL", "disable", FALSE);
    g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "error while running %s: cannot open the display\n",
                     config.product.c_str());
        return 1;
    }
    mark_main_thread();
    GRef<GtkApplication> app(
        gtk_application_new(config.bundle_id.c_str(), G_APPLICATION_DEFAULT_FLAGS));
    if (!app) {
        std::fprintf(stderr, "error while running %s: cannot create the application\n",
                     config.product.c_str());
        return 1;
    }
    g_set_prgname(config.bundle_id.c_str());
    // Window class = application id = desktop file name, so docks and media widgets match them.
    gdk_set_program_class(config.bundle_id.c_str());
    g_set_application_name(config.product.c_str());

    net::StationEndpoints station{config.origin, config.stream_server, config.stream_port};
    Run run(config, app.get(), station, lock_path);

    GRef<GSimpleAction> raise(g_simple_action_new("raise", nullptr));
    g_signal_connect(raise.get(), "activate", G_CALLBACK(on_raise), &run);
    g_action_map_add_action(G_ACTION_MAP(app.get()), G_ACTION(raise.get()));
    g_signal_connect(app.get(), "activate", G_CALLBACK(on_activate), &run);
    g_unix_signal_add(SIGTERM, on_end_signal, app.get());
    g_unix_signal_add(SIGINT, on_end_signal, app.get());

    // The options it has are answered in main() before this; GTK gets none of the command line.
    const int status = g_application_run(G_APPLICATION(app.get()), 0, nullptr);
    run.setup.tear_down();
    // What the steps' undoing left, such as a cover still held by a late worker.
    remove_owned_temp_paths();
    return run.status != 0 ? run.status : status;
}

}  // namespace orvane::platform
