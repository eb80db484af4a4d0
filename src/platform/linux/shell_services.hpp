#pragma once

#include "host/host_services.hpp"
#include "platform/linux/shell.hpp"

namespace orvane::platform {

// The host's services as the Linux shell provides them.
class ShellServices final : public HostServices {
  public:
    ShellServices(Shell& shell, net::StationEndpoints station, update::UpdateConfig update,
                  update::RestartHandover handover)
        : shell_(shell),
          station_(std::move(station)),
          update_(std::move(update)),
          handover_(std::move(handover)) {}

    void quit() override;
    std::string relay_base() const override;
    bool left_button_down() const override;
    net::StationEndpoints station() const override { return station_; }
    std::optional<Result<nlohmann::json>> window_operation(std::string_view name,
                                                           const nlohmann::json& args) override;
    bool autostart_on() const override;
    Result<bool> set_autostart(bool enabled) override;
    void apply_shortcuts(const shortcuts::ShortcutSpec& spec,
                         std::function<void(nlohmann::ordered_json)> done) override;
    std::shared_ptr<media::OsNowPlayingLink> now_playing() const override {
        return shell_.now_playing;
    }
    void notify_track(const media::TrackNotice& notice) override;
    update::UpdateConfig update_config() const override { return update_; }
    update::RestartHandover restart_handover() const override { return handover_; }
    Status set_outer_frame(const window::FrameRequest& frame) override;
    HostCapabilities capabilities() const override;

    // Where the shortcuts' presses go: the document's events. A volume key's press passes
    // `volume_presses` first, which it shares with the volume-key monitor.
    static shortcuts::ShortcutSink shortcut_sink(EventSink& events,
                                                 shortcuts::PressOnce& volume_presses);
    // Binds `spec`'s user slots through the desktop's portal; `answer` already holds the media
    // keys' outcome.
    static void bind_through_portal(ShortcutsPortal& portal, const shortcuts::ShortcutSpec& spec,
                                    shortcuts::ShortcutAnswer answer,
                                    std::function<void(shortcuts::ShortcutAnswer)> done);
    // Where the portal's activations go: the same events as a key grab's presses.
    static ShortcutsPortal::Activated portal_sink(EventSink& events);
    // Where the volume-key monitor's presses go.
    static VolumeKeyMonitor::Handler volume_key_sink(EventSink& events,
                                                     shortcuts::PressOnce& volume_presses);

  private:
    Shell& shell_;
    net::StationEndpoints station_;
    update::UpdateConfig update_;
    update::RestartHandover handover_;
};

}  // namespace orvane::platform
