#pragma once

#include <nlohmann/json.hpp>

namespace orvane {

// The kind of desktop session the program runs in, whatever display server it reaches.
enum class SessionType { X11, Wayland };

// What the desktop around the program and the host itself offer, for the document to shape its
// behaviour by. The document asks once at boot (command host_capabilities); a member that
// changes while the program runs also comes as an event of its own (trayHost:
// tray-host-changed).
struct HostCapabilities {
    // A tray host shows the tray icon: hiding the window leaves a way back. Without one the
    // window is minimised instead.
    bool tray_host = false;
    // Through XWayland in a Wayland session: no global keys, positions are XWayland's.
    SessionType session_type = SessionType::X11;
    // set_outer_frame sets origin, size and limits in one request; without it the document
    // sends the size and the position separately.
    bool frame_in_one_call = false;

    // { "trayHost": bool, "sessionType": "x11" | "wayland", "frameInOneCall": bool }
    nlohmann::ordered_json to_json() const;
};

}  // namespace orvane
