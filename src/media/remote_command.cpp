/*
 * Maps media-control commands to the player's event names; play and pause both toggle, whatever
 * the current state, and stop has no event.
 */
#include "media/remote_command.hpp"

namespace orvane::media {

std::optional<std::string_view> event_for_remote_command(RemoteCommand command) {
    switch (command) {
        case RemoteCommand::play:
        case RemoteCommand::pause:
        case RemoteCommand::play_pause:
            return "toggle-playback";
        case RemoteCommand::next:
            return "station-next";
        case RemoteCommand::previous:
            return "station-prev";
        case RemoteCommand::stop:
            return std::nullopt;
    }
    // Reached only by a value outside the enumerators.
    return std::nullopt;
}

}  // namespace orvane::media
