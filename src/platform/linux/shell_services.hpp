#pragma once

#include "host/host_services.hpp"
#include "platform/linux/shell.hpp"

namespace orvane::platform {

// The host's services as the Linux shell provides them.
class ShellServices final : public HostServices {
  public:
    ShellServices(Shell& shell, net::StationEndpoints station)
        : shell_(shell), station_(std::move(station)) {}

    void quit() override;
    std::string relay_base() const override;
    bool left_button_down() const override;
    net::StationEndpoints station() const override { return station_; }
    std::optional<Result<nlohmann::json>> window_operation(std::string_view name,
                                                           const nlohmann::json& args) override;

  private:
    Shell& shell_;
    net::StationEndpoints station_;
};

}  // namespace orvane::platform
