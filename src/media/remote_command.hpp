#pragma once

namespace orvane::media {

// What the desktop's media controls (widgets, lock screen, headsets) ask the player to do.
enum class RemoteCommand { play, pause, play_pause, next, previous, stop };

}  // namespace orvane::media
