#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string_view>

#include "host/host_events.hpp"

namespace orvane::platform {

// The document's end of the host bridge: calls come in and go to the dispatcher it was made
// with; events go out to the document's listeners as data. Main thread only. Its Linux state
// lives in linux/webkit_bridge.cpp, which also makes it.
class WebBridge final : public EventSink {
  public:
    struct Impl;
    explicit WebBridge(std::unique_ptr<Impl> native);
    // Takes no more calls; calls in flight are still answered.
    ~WebBridge() override;
    WebBridge(const WebBridge&) = delete;
    WebBridge& operator=(const WebBridge&) = delete;

  protected:
    void deliver(std::string_view wire_name, const nlohmann::json& payload) override;

  private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace orvane::platform
