#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace orvane::platform {

struct DesktopNotificationsConfig {
    std::string app_name;       // the sender as the desktop names it
    std::string desktop_entry;  // the installed desktop file's name, without ".desktop"
    std::chrono::milliseconds call_limit{2000};  // how long the desktop may take to answer
    // On the main thread, when the user clicks the notification now on screen, where the service
    // offers actions; none leaves notifications unclickable.
    std::function<void()> on_click;
    std::string click_label;  // the click's name, for the services that show one
};

// One notification, in plain text.
struct DesktopNotification {
    std::string summary;
    std::string body;
    std::string image_path;  // a picture file this program wrote, or empty
};

// The desktop's notification service. Each notification shown takes the place of the program's
// previous one instead of stacking beside it. Only the service itself is heard about clicks, and
// only about the notification now on screen. Without a service nothing shows, one line is
// logged until the service answers again, and nothing else changes.
class DesktopNotifications {
  public:
    // On the main thread; never fails (the service is looked for at each notification).
    static std::unique_ptr<DesktopNotifications> create(DesktopNotificationsConfig config);
    ~DesktopNotifications();
    DesktopNotifications(const DesktopNotifications&) = delete;
    DesktopNotifications& operator=(const DesktopNotifications&) = delete;

    // On the main thread; never waits. While the previous notification is still on its way, this
    // one waits for it and then goes, in place of any other that was waiting.
    void show(DesktopNotification notification);

    struct Impl;

  private:
    DesktopNotifications();
    std::unique_ptr<Impl> impl_;
};

}  // namespace orvane::platform
