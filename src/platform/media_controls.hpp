#pragma once

#include <functional>
#include <memory>
#include <string>

#include "media/now_playing_info.hpp"
#include "media/remote_command.hpp"

namespace orvane::platform {

struct MediaControlsConfig {
    std::string bus_name;       // the well-known name the controls are published under
    std::string identity;       // the player's name as the desktop shows it
    std::string desktop_entry;  // the installed desktop file's name, without ".desktop"
};

// What the desktop asks of the player; each runs on the main thread.
struct MediaControlsHandlers {
    std::function<void(media::RemoteCommand)> on_command;
    std::function<void()> on_raise;  // bring the main window to the front
    std::function<void()> on_quit;   // end the program, as the tray's quit does
};

// The desktop's media controls: the player as the desktop's media widgets, lock screen and
// headsets see it, and the commands they send. Published for the life of the object.
class MediaControls {
  public:
    // On the main thread. Publishing goes on in the background; a desktop without a session
    // bus, or a name already taken, leaves the controls unseen and is logged.
    static std::unique_ptr<MediaControls> create(const MediaControlsConfig& config,
                                                 MediaControlsHandlers handlers);
    ~MediaControls();
    MediaControls(const MediaControls&) = delete;
    MediaControls& operator=(const MediaControls&) = delete;

    // From any thread: replaces the whole now-playing information. The desktop learns of every
    // field that changed; calls take effect in the order they were made.
    void publish(const media::NowPlayingInfo& info);
    // publish() as a function that may outlive the controls (it then publishes nothing): for
    // owners whose work runs on workers, such as the now-playing link. Its second argument, when
    // set, runs on the main thread once the desktop has been told.
    std::function<void(const media::NowPlayingInfo&, std::function<void()>)> publisher() const;

    struct Impl;  // the platform's own part, complete only there

  private:
    MediaControls();
    std::shared_ptr<Impl> impl_;
};

}  // namespace orvane::platform
