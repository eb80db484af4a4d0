#pragma once

#include <vector>

#include "host/host_services.hpp"

namespace orvane::test {

// The services a test's fake does not care about: launch at login as a plain flag, shortcuts
// that refuse the toggle slot only, no media controls and no update address; track
// notifications are only kept.
class StubHostServices : public HostServices {
  public:
    bool autostart_on() const override { return autostart; }
    Result<bool> set_autostart(bool enabled) override {
        autostart = enabled;
        return enabled;
    }
    void apply_shortcuts(const shortcuts::ShortcutSpec& spec,
                         std::function<void(nlohmann::ordered_json)> done) override {
        shortcuts::ShortcutAnswer answer;
        if (spec.toggle)
            answer.failed.push_back(*spec.toggle);
        answer.media_ok = spec.media_keys;
        done(answer.to_json());
    }
    std::shared_ptr<media::OsNowPlayingLink> now_playing() const override { return nullptr; }
    void notify_track(const media::TrackNotice& notice) override { notices.push_back(notice); }
    update::UpdateConfig update_config() const override { return {}; }
    update::RestartHandover restart_handover() const override { return {}; }
    Status set_outer_frame(const window::FrameRequest&) override {
        return make_error("no window main");
    }
    HostCapabilities capabilities() const override { return caps; }

    bool autostart = false;
    HostCapabilities caps;
    std::vector<media::TrackNotice> notices;
};

}  // namespace orvane::test
