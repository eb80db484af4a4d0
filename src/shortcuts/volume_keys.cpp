/*
 * Tells the volume keys from other keys, picks which report of a press counts, and drops the
 * second copy of one that arrives along two paths.
 */
#include "shortcuts/volume_keys.hpp"

namespace orvane::shortcuts {

std::optional<ShortcutEvent> volume_key_event(std::uint32_t keysym) {
    switch (keysym) {
        case kKeysymAudioRaiseVolume:
            return ShortcutEvent::VolumeUp;
        case kKeysymAudioLowerVolume:
            return ShortcutEvent::VolumeDown;
        case kKeysymAudioMute:
            return ShortcutEvent::VolumeMute;
        default:
            return std::nullopt;
    }
}

bool is_volume_event(ShortcutEvent event) {
    return event == ShortcutEvent::VolumeUp || event == ShortcutEvent::VolumeDown ||
           event == ShortcutEvent::VolumeMute;
}

bool counts_as_volume_press(const KeyReport& report) {
    if (report.kind == KeyReport::Kind::Raw)
        return report.from_master;
    return !report.from_master && report.repeat;
}

bool PressOnce::first(ShortcutEvent event, std::uint32_t server_time) {
    for (const auto& seen : recent_) {
        if (!seen || seen->event != event)
            continue;
        // The server's clock wraps around after 49 days: the distance is taken both ways.
        const std::uint32_t ahead = server_time - seen->server_time;
        // Unsigned subtraction survives the wrap: with 4294967294 seen and 3 now, `ahead` is 5, so
        // the report counts as the same press.
        const std::uint32_t behind = seen->server_time - server_time;
        if (ahead < kSamePressMs || behind < kSamePressMs)
            return false;
    }
    // Only reports let through are stored, so the window runs from the first copy. Once all 32
    // places are filled, the oldest is overwritten.
    recent_[next_] = Seen{event, server_time};
    next_ = (next_ + 1) % recent_.size();
    return true;
}

}  // namespace orvane::shortcuts
