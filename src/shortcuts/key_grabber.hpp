#pragma once

#include <cstdint>
#include <functional>

#include "core/result.hpp"
#include "shortcuts/accelerator.hpp"

namespace orvane::shortcuts {

// One press of a grabbed key, as the display server reports it.
struct KeyPress {
    std::uint32_t server_time = 0;  // milliseconds, the display server's clock
    bool repeat = false;            // an auto-repeat of a key still held
};

enum class KeyRepeat {
    Ignore,   // a held key counts once
    Deliver,  // every auto-repeat is a press of its own
};

using PressHandler = std::function<void(const KeyPress&)>;

// What binding shortcuts needs from the platform: keys taken system-wide, each press handed to
// its handler on the main thread (releases are not reported).
class KeyGrabber {
  public:
    virtual ~KeyGrabber() = default;
    // Fails with a short reason when the system refuses the key (another program holds it, the
    // keyboard has no such key, the session allows no global keys) or this grabber already holds
    // the same key with the same modifiers. A refusal leaves nothing of the key grabbed.
    virtual Status grab(const Accelerator& accelerator, KeyRepeat repeat,
                        PressHandler on_press) = 0;
    // Lets go of every key this grabber holds.
    virtual void release_all() = 0;
};

}  // namespace orvane::shortcuts
