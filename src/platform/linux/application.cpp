#include <gio/gio.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <string>

#include "core/user_temp_dir.hpp"
#include "host/embedded_assets.hpp"
#include "host/instance_lock.hpp"
#include "net/stream_proxy.hpp"
#include "platform/application.hpp"
#include "platform/linux/main_thread.hpp"
#include "platform/linux/shell.hpp"

namespace orvane::platform {

Shell::Shell(AppConfig c, AssetStore a) : config(std::move(c)), assets(a) {
    endpoints.origin = config.origin;
    endpoints.streaming_server = config.stream_server;
    endpoints.loopback_stream_port = config.stream_port;
}
Shell::~Shell() {
    // The relay runs until the process ends; its connections are never waited for.
    static_cast<void>(relay.release());
}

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
    GError* error = nullptr;
    GRef<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
    if (!bus) {
        if (error != nullptr)
            g_error_free(error);
        return;
    }
    GVariant* reply = g_dbus_connection_call_sync(
        bus.get(), bundle_id.c_str(), object_path_for(bundle_id).c_str(),
        "org.freedesktop.Application", "ActivateAction",
        g_variant_new("(s@av@a{sv})", "raise",
                      g_variant_new_array(G_VARIANT_TYPE_VARIANT, nullptr, 0),
                      g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)),
        nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    if (reply != nullptr)
        g_variant_unref(reply);
    if (error != nullptr)
        g_error_free(error);
}

void on_activate(GApplication*, gpointer data) {
    auto& shell = *static_cast<Shell*>(data);
    if (shell.window != nullptr) {
        // A launch of another copy reached us through the bus.
        show_main_window(shell);
        return;
    }
    create_main_window(shell);
    run_setup_step(shell);
}

void on_raise(GSimpleAction*, GVariant*, gpointer data) {
    raise_if_visible(*static_cast<Shell*>(data));
}

}  // namespace

int run_application(const AppConfig& config) {
    const std::string lock_path = user_temp_dir() + "/" + config.lock_file_name();
    if (acquire_instance_lock(lock_path) == LockOutcome::HeldElsewhere) {
        activate_running_copy(config.bundle_id);
        return 0;
    }

    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "error while running %s: cannot open the display\n",
                     config.product.c_str());
        return 1;
    }
    mark_main_thread();
    Shell shell(config, AssetStore(embedded_assets()));
    GRef<GtkApplication> app(
        gtk_application_new(config.bundle_id.c_str(), G_APPLICATION_DEFAULT_FLAGS));
    if (!app) {
        std::fprintf(stderr, "error while running %s: cannot create the application\n",
                     config.product.c_str());
        return 1;
    }
    shell.app = app.get();
    g_set_prgname(config.bundle_id.c_str());
    // Window class = application id = desktop file name, so docks and media widgets match them.
    gdk_set_program_class(config.bundle_id.c_str());
    g_set_application_name(config.product.c_str());

    GRef<GSimpleAction> raise(g_simple_action_new("raise", nullptr));
    g_signal_connect(raise.get(), "activate", G_CALLBACK(on_raise), &shell);
    g_action_map_add_action(G_ACTION_MAP(app.get()), G_ACTION(raise.get()));
    g_signal_connect(app.get(), "activate", G_CALLBACK(on_activate), &shell);

    // The program has no options of its own: the command line is not handed on.
    int status = g_application_run(G_APPLICATION(app.get()), 0, nullptr);
    shell.app = nullptr;
    return status;
}

}  // namespace orvane::platform
