#pragma once

#include <optional>

#include "host/host_events.hpp"
#include "media/remote_command.hpp"
#include "shortcuts/shortcut_set.hpp"

namespace orvane {

// What the lower layers' own events become on the bridge. Exhaustive switches, so a new key
// event or remote command does not compile until it is given its host event (or none).

constexpr HostEvent host_event_for(shortcuts::ShortcutEvent event) {
    using S = shortcuts::ShortcutEvent;
    switch (event) {
        case S::TogglePlayback:
            return HostEvent::TogglePlayback;
        case S::StationPrev:
            return HostEvent::StationPrev;
        case S::StationNext:
            return HostEvent::StationNext;
        case S::ToggleMini:
            return HostEvent::ToggleMini;
        case S::VolumeUp:
            return HostEvent::VolumeUp;
        case S::VolumeDown:
            return HostEvent::VolumeDown;
        case S::VolumeMute:
            return HostEvent::VolumeMute;
    }
    return HostEvent::TogglePlayback;  // unreachable: every enumerator is handled above
}

// Play and pause both toggle: the document owns the playing state. Stop is ignored.
constexpr std::optional<HostEvent> host_event_for(media::RemoteCommand command) {
    using R = media::RemoteCommand;
    switch (command) {
        case R::play:
        case R::pause:
        case R::play_pause:
            return HostEvent::TogglePlayback;
        case R::next:
            return HostEvent::StationNext;
        case R::previous:
            return HostEvent::StationPrev;
        case R::stop:
            return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace orvane
