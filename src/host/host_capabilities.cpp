/*
 * Writes the capabilities as a JSON object, with any session type but Wayland reported as "x11".
 */
#include "host/host_capabilities.hpp"

namespace orvane {

nlohmann::ordered_json HostCapabilities::to_json() const {
    nlohmann::ordered_json out;
    out["trayHost"] = tray_host;
    out["sessionType"] = session_type == SessionType::Wayland ? "wayland" : "x11";
    out["frameInOneCall"] = frame_in_one_call;
    return out;
}

}  // namespace orvane
