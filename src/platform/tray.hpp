#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace orvane::platform {

enum class TrayEntryKind { Item, Check, Separator };

struct TrayEntry {
    std::string_view id;  // what the menu handler is called with; empty for a separator
    TrayEntryKind kind;
    std::string_view label;
};

// The tray menu, top to bottom. Russian whatever the interface speaks; real ellipses.
inline constexpr TrayEntry kTrayMenu[] = {
    {"show", TrayEntryKind::Item, "Показать"},
    {"hide", TrayEntryKind::Item, "Скрыть"},
    {"play", TrayEntryKind::Item, "Играть / Стоп"},
    {"settings", TrayEntryKind::Item, "Настройки…"},
    {"update", TrayEntryKind::Item, "Проверить обновления…"},
    {"", TrayEntryKind::Separator, ""},
    {"autostart", TrayEntryKind::Check, "Запускать при входе"},
    {"", TrayEntryKind::Separator, ""},
    {"quit", TrayEntryKind::Item, "Выйти из ORVANE"},
};

struct TrayOptions {
    // The indicator's name on the session bus (letters, digits, "_"): its menu is at
    // /org/ayatana/NotificationItem/<name>/Menu.
    std::string name;
    std::string title;       // shown by some tray hosts as the tooltip
    std::string icon_image;  // the icon in any format the image loader reads, drawn at 32 × 32
    bool launch_at_login = false;  // the check item's first state
    // The chosen entry's id, on the main thread. A picked check item has already flipped its
    // mark; the handler sets the real state with set_launch_at_login_mark.
    std::function<void(std::string_view id)> on_item;
};

// The status icon with its menu, for the whole run. A desktop without a tray host still gets
// one (it shows up when a host appears). Made, used and destroyed on the main thread.
class Tray {
  public:
    static Result<std::unique_ptr<Tray>> create(TrayOptions options);
    ~Tray();
    Tray(const Tray&) = delete;
    Tray& operator=(const Tray&) = delete;

    // Sets the check mark of "autostart" without calling the menu handler.
    void set_launch_at_login_mark(bool on);

  private:
    struct Impl;
    explicit Tray(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace orvane::platform
