#pragma once
// What the Linux program holds while it runs. Only the set-up steps and the services that the
// host's commands reach include this; features see HostServices and the facility headers.

#include <gtk/gtk.h>

#include <memory>
#include <optional>

#include "login/autostart_entry.hpp"
#include "media/os_now_playing.hpp"
#include "net/stream_proxy.hpp"
#include "platform/desktop_notifications.hpp"
#include "platform/hotkeys.hpp"
#include "platform/main_window.hpp"
#include "platform/media_controls.hpp"
#include "platform/shortcuts_portal.hpp"
#include "platform/tray.hpp"
#include "platform/tray_host.hpp"
#include "platform/volume_keys.hpp"
#include "platform/web_bridge.hpp"
#include "shortcuts/volume_keys.hpp"

namespace orvane::platform {

struct Shell {
    GtkApplication* app = nullptr;  // owned by run_application
    // A volume key is seen by the monitor and, when bound as a shortcut too, by the grab: both
    // pass here, so one press is one event. Outlives both.
    shortcuts::PressOnce volume_presses;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<WebBridge> bridge;
    std::unique_ptr<net::StreamProxy> relay;
    std::unique_ptr<MediaControls> media_controls;
    std::shared_ptr<media::OsNowPlayingLink> now_playing;  // shared with pool work in flight
    std::unique_ptr<DesktopNotifications> notifications;
    std::optional<login::AutostartEntry> autostart;
    std::unique_ptr<VolumeKeyMonitor> volume_keys;
    std::unique_ptr<Tray> tray;
    std::unique_ptr<TrayHostWatch> tray_host;
    std::unique_ptr<Hotkeys> hotkeys;
    // In a Wayland session the user's shortcuts go through the desktop's portal instead.
    std::unique_ptr<ShortcutsPortal> shortcuts_portal;
};

// Whether hiding the window leaves the tray icon as the way back.
inline bool tray_host_present(const Shell& shell) {
    return shell.tray_host && shell.tray_host->present();
}

}  // namespace orvane::platform
