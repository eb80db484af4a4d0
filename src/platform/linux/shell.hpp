#pragma once
// The Linux shell's shared state. Only files under platform/linux include this.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "host/app_config.hpp"
#include "host/asset_store.hpp"
#include "net/station_endpoints.hpp"
#include "platform/linux/gobject.hpp"

namespace orvane::net {
class StreamProxy;
}

namespace orvane::platform {

struct Shell {
    AppConfig config;
    AssetStore assets;
    net::StationEndpoints endpoints;
    GtkApplication* app = nullptr;  // owned by run_application
    GtkWindow* window = nullptr;    // the window "main"; lives until the process ends
    WebKitWebView* view = nullptr;  // owned by the window
    bool always_on_top = false;
    int min_w = 360;  // size limits in logical pixels; 0 means none
    int min_h = 600;
    int max_w = 0;
    int max_h = 0;
    GRef<GtkCssProvider> background;  // the window's own colour behind the web view
    int last_x = G_MININT;            // last position reported by the moved notification
    int last_y = G_MININT;
    std::unique_ptr<net::StreamProxy> relay;

    Shell(AppConfig c, AssetStore a);
    ~Shell();
};

// main_window.cpp
void create_main_window(Shell& shell);
void show_main_window(Shell& shell);
void raise_if_visible(Shell& shell);

// bridge_host.cpp
void install_bridge(Shell& shell, WebKitUserContentManager* manager);
void emit_event(Shell& shell, const std::string& name, const nlohmann::json& payload);

// window_ops.cpp: a window operation of the bridge; the answer is JSON, a failure a text.
Result<nlohmann::json> run_window_operation(Shell& shell, const std::string& name,
                                            const nlohmann::json& args);

// setup.cpp
void run_setup_step(Shell& shell);

}  // namespace orvane::platform
