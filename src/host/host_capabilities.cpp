#include "host/host_capabilities.hpp"

namespace orvane {

nlohmann::ordered_json HostCapabilities::to_json() const {
    nlohmann::ordered_json out;
    out["trayHost"] = tray_host;
    out["waylandSession"] = wayland_session;
    return out;
}

}  // namespace orvane
