#include <cassert>
#include <cstdio>

#include "core/dev_log.hpp"
#include "net/stream_proxy.hpp"
#include "platform/linux/main_thread.hpp"
#include "platform/linux/shell.hpp"

namespace orvane::platform {

void run_setup_step(Shell& shell) {
    assert(on_main_thread());
    // 1. The local stream relay; without it the document falls back to the public addresses.
    net::StreamProxyConfig relay_config;
    relay_config.station = shell.endpoints;
    shell.relay = std::make_unique<net::StreamProxy>(relay_config);
    if (auto port = shell.relay->start(); !port) {
        dev_log("stream proxy failed: " + port.error());
    }

    // 2. The window's title.
    if (shell.window != nullptr) {
        gtk_window_set_title(shell.window, shell.config.window_title().c_str());
    }
}

}  // namespace orvane::platform
