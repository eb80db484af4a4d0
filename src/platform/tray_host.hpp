#pragma once

#include <functional>
#include <memory>

namespace orvane::platform {

// Whether the desktop shows status icons at all: a tray host registered with the desktop's
// status-icon watcher. Without one a hidden window has no way back, so hiding becomes
// minimising. Followed for the whole run, as watchers and hosts come and go.
class TrayHostWatch {
  public:
    // Called on the main thread each time the answer changes; never for the first answer
    // when it is "no host", the state assumed until the watcher has said otherwise.
    using Changed = std::function<void(bool present)>;

    // On the main thread. Without a session bus the answer stays "no host".
    static std::unique_ptr<TrayHostWatch> start(Changed changed);
    ~TrayHostWatch();
    TrayHostWatch(const TrayHostWatch&) = delete;
    TrayHostWatch& operator=(const TrayHostWatch&) = delete;

    bool present() const;

    struct Impl;

  private:
    TrayHostWatch();
    std::unique_ptr<Impl> impl_;
};

}  // namespace orvane::platform
