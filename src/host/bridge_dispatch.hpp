#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "host/commands.hpp"
#include "host/host_services.hpp"

namespace orvane {

// The answer to one call, as the transport delivers it. The transport makes sure that exactly
// one of the two reaches the document, once, on the main thread.
class CallReply {
  public:
    virtual ~CallReply() = default;
    virtual void answer(const std::string& json_text) = 0;
    virtual void refuse(const std::string& text) = 0;
};

// Runs `work` off the main thread and hands its outcome to `done` on the main thread.
using PoolRunner = std::function<void(std::function<Result<std::string>()> work,
                                      std::function<void(Result<std::string>)> done)>;

// A message larger than this is refused unread; real calls are well under a kilobyte.
inline constexpr std::size_t kMaxBridgeMessageBytes = 1 << 20;

// What the bridge does with one message from the document, free of any toolkit: parse, check
// the permission, look the operation up, decode its arguments, run it where its row says and
// answer. Main thread only.
class BridgeDispatcher {
  public:
    BridgeDispatcher(std::span<const char* const> permissions, HostServices& services,
                     PoolRunner pool,
                     std::span<const commands::CommandRow> commands = commands::table());

    // Every call is answered or refused exactly once, now or when its pool work is done.
    void handle(std::string_view message, const std::shared_ptr<CallReply>& reply);

  private:
    void run_command(const std::string& name, const nlohmann::json& args,
                     const std::shared_ptr<CallReply>& reply);

    std::span<const char* const> permissions_;
    HostServices& services_;
    PoolRunner pool_;
    std::span<const commands::CommandRow> commands_;
};

}  // namespace orvane
