#pragma once

#include <vector>

#include "host/app_config.hpp"
#include "host/asset_store.hpp"
#include "host/bridge_dispatch.hpp"
#include "host/setup_sequence.hpp"
#include "net/station_endpoints.hpp"
#include "platform/linux/shell.hpp"

namespace orvane::platform {

// What the steps build from; it outlives them.
struct SetupInputs {
    const AppConfig& config;
    AssetStore assets;
    BridgeDispatcher& dispatcher;
    net::StationEndpoints station;
};

// The program's start-up, in order, each step with its failure policy and its undoing. Run when
// the event loop starts, on the main thread.
std::vector<SetupStep> setup_steps(Shell& shell, const SetupInputs& in);

}  // namespace orvane::platform
