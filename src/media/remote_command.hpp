#pragma once

#include <optional>
#include <string_view>

namespace orvane::media {

// What the desktop's media controls (widgets, lock screen, headsets) ask the player to do.
enum class RemoteCommand { play, pause, play_pause, next, previous, stop };

// The host event a remote command becomes, the same the tray and the hotkeys send; none for
// commands the player ignores. Play and pause both toggle: the document owns the state.
std::optional<std::string_view> event_for_remote_command(RemoteCommand command);

}  // namespace orvane::media
