#pragma once

#include <nlohmann/json.hpp>

namespace orvane {

// What the desktop around the program offers, for the document to shape its behaviour by. The
// document asks once at boot (command host_capabilities); a member that changes while the
// program runs also comes as an event of its own (trayHost: tray-host-changed).
struct HostCapabilities {
    // A tray host shows the tray icon: hiding the window leaves a way back. Without one the
    // window is minimised instead.
    bool tray_host = false;
    // A Wayland session: the desktop, not the program, holds the keys of the whole desktop, and
    // hands the media keys to the program's media controls.
    bool wayland_session = false;

    // { "trayHost": bool, "waylandSession": bool }; further members join as the document needs
    // them.
    nlohmann::ordered_json to_json() const;
};

}  // namespace orvane
