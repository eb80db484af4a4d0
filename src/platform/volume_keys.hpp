#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "core/result.hpp"
#include "shortcuts/shortcut_set.hpp"

namespace orvane::platform {

// Watches the keyboard's volume keys on the whole desktop, whichever program has the focus. It
// only observes: the keys still reach whoever else wants them. Each physical press and each
// auto-repeat of a held key is reported once, with the display server's time of the key event.
// Made, used and destroyed on the main thread; reports arrive there.
class VolumeKeyMonitor {
  public:
    using Handler = std::function<void(shortcuts::ShortcutEvent, std::uint32_t server_time)>;

    // Fails with a short reason when the session cannot be watched (no X11 display, a Wayland
    // session, a display server without XInput 2.2).
    static Result<std::unique_ptr<VolumeKeyMonitor>> start(Handler on_key);

    ~VolumeKeyMonitor();
    VolumeKeyMonitor(const VolumeKeyMonitor&) = delete;
    VolumeKeyMonitor& operator=(const VolumeKeyMonitor&) = delete;

  private:
    struct Impl;
    explicit VolumeKeyMonitor(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace orvane::platform
