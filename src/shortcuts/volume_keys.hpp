#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "shortcuts/shortcut_set.hpp"

namespace orvane::shortcuts {

// The keyboard's volume keys by their X key symbols (XF86AudioRaiseVolume, …).
inline constexpr std::uint32_t kKeysymAudioLowerVolume = 0x1008FF11;
inline constexpr std::uint32_t kKeysymAudioMute = 0x1008FF12;
inline constexpr std::uint32_t kKeysymAudioRaiseVolume = 0x1008FF13;

// The event a volume key raises; nullopt for every other key.
std::optional<ShortcutEvent> volume_key_event(std::uint32_t keysym);

// volume-up, volume-down or volume-mute.
bool is_volume_event(ShortcutEvent event);

// What the watcher of the whole desktop's keys is told of one key event. A press is reported
// twice over: once raw (never repeated) and once as a key event (repeats flagged) from the
// slave keyboard and again from its master keyboard.
struct KeyReport {
    enum class Kind { Raw, Key };
    Kind kind = Kind::Key;
    bool from_master = false;  // a master keyboard's copy of a slave keyboard's event
    bool repeat = false;       // an auto-repeat of a key still held
};

// One event per physical press and one per auto-repeat: a master keyboard's raw press, and a
// slave keyboard's repeat.
bool counts_as_volume_press(const KeyReport& report);

// Lets each press and each repeat through once when it is reported along two paths (the
// monitor and a global shortcut on the same key). A press carries the same display server time
// on both; a repeat may be a millisecond or two apart, since the slave keyboard and its master
// repeat on timers of their own. Real presses and repeats lie much further apart (a repeat rate
// of 30 a second is 33 ms).
class PressOnce {
  public:
    static constexpr std::uint32_t kSamePressMs = 10;

    // True unless this event already passed within kSamePressMs of `server_time`.
    bool first(ShortcutEvent event, std::uint32_t server_time);

  private:
    struct Seen {
        ShortcutEvent event;
        std::uint32_t server_time;
    };
    // One path may run a few reports ahead of the other when the loop was busy; about a second
    // of repeats is remembered, and no more.
    std::array<std::optional<Seen>, 32> recent_{};
    std::size_t next_ = 0;
};

}  // namespace orvane::shortcuts
