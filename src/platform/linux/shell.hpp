#pragma once
// What the Linux program holds while it runs. Only the set-up steps and the services that the
// host's commands reach include this; features see HostServices and the facility headers.

#include <gtk/gtk.h>

#include <memory>

#include "net/stream_proxy.hpp"
#include "platform/main_window.hpp"
#include "platform/web_bridge.hpp"

namespace orvane::platform {

struct Shell {
    GtkApplication* app = nullptr;  // owned by run_application
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<WebBridge> bridge;
    std::unique_ptr<net::StreamProxy> relay;
};

}  // namespace orvane::platform
