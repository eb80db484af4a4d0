#pragma once

#include <memory>

#include "shortcuts/key_grabber.hpp"

namespace orvane::platform {

// Keys taken on the whole desktop. Made, used and destroyed on the main thread once the toolkit
// is up; presses arrive on the main thread. Where the session allows no global keys (Wayland,
// a display that is not X11) every grab is refused with the reason.
class Hotkeys final : public shortcuts::KeyGrabber {
  public:
    Hotkeys();
    ~Hotkeys() override;
    Hotkeys(const Hotkeys&) = delete;
    Hotkeys& operator=(const Hotkeys&) = delete;

    Status grab(const shortcuts::Accelerator& accelerator, shortcuts::KeyRepeat repeat,
                shortcuts::PressHandler on_press) override;
    void release_all() override;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace orvane::platform
