#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "host/host_capabilities.hpp"
#include "media/os_now_playing.hpp"
#include "media/track_notice.hpp"
#include "net/station_endpoints.hpp"
#include "shortcuts/shortcut_set.hpp"
#include "update/update_commands.hpp"
#include "update/updater.hpp"
#include "window/outer_frame.hpp"

namespace orvane {

// What the host's commands reach of the running program, free of any toolkit: the platform's
// shell implements it, tests implement it with fakes. Called on the main thread only.
class HostServices {
  public:
    virtual ~HostServices() = default;

    // Ends the event loop with status 0; the call in progress is answered first.
    virtual void quit() = 0;
    // "http://127.0.0.1:<port>" while the relay listens, else "".
    virtual std::string relay_base() const = 0;
    // Whether the left mouse button is held at this moment.
    virtual bool left_button_down() const = 0;
    // Where the station's services live; pool work takes a copy.
    virtual net::StationEndpoints station() const = 0;
    // One of the main window's operations by its bridge name: nullopt when the window offers
    // no operation of that name, else the answer or the operation's refusal.
    virtual std::optional<Result<nlohmann::json>> window_operation(std::string_view name,
                                                                   const nlohmann::json& args) = 0;
    // Whether the program starts at login; false when that cannot be read.
    virtual bool autostart_on() const = 0;
    // Switches launch at login and answers the state read back; the tray's mark follows.
    virtual Result<bool> set_autostart(bool enabled) = 0;
    // Replaces the global shortcuts and answers {"failed": [...], "mediaOk": ...} through
    // `done`, once, on the main thread: at once where the program grabs the keys itself, when
    // the desktop has answered where its shortcuts portal binds them.
    virtual void apply_shortcuts(const shortcuts::ShortcutSpec& spec,
                                 std::function<void(nlohmann::ordered_json)> done) = 0;
    // The desktop's now-playing link for pool work; null when the media controls are missing.
    virtual std::shared_ptr<media::OsNowPlayingLink> now_playing() const = 0;
    // Shows the track as the desktop's notification, in place of the one shown before, with the
    // picture of the cover the media controls publish for its address; without a notification
    // service, nothing.
    virtual void notify_track(const media::TrackNotice& notice) = 0;
    // Where updates come from and what is running; pool work takes a copy.
    virtual update::UpdateConfig update_config() const = 0;
    // What an update's restart hands to the program started in this one's place; pool work
    // takes a copy.
    virtual update::RestartHandover restart_handover() const = 0;

    // What the desktop offers now.
    virtual HostCapabilities capabilities() const = 0;

    // The main window's whole frame and size limits in one step; the failure text when it
    // cannot be set.
    virtual Status set_outer_frame(const window::FrameRequest& frame) = 0;
};

}  // namespace orvane
