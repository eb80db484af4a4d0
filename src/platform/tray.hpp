#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace orvane::platform {

enum class TrayEntryKind { Item, Check, Separator };

// What picking a row asks for; the menu handler switches on it.
enum class TrayAction { Show, Hide, Play, Settings, Update, Autostart, Quit };

struct TrayEntry {
    std::optional<TrayAction> action;  // what the menu handler is called with; none for a separator
    TrayEntryKind kind;
    std::string_view label;
};

// The tray menu, top to bottom. Russian whatever the interface speaks; real ellipses.
inline constexpr TrayEntry kTrayMenu[] = {
    {TrayAction::Show, TrayEntryKind::Item, "Показать"},
    {TrayAction::Hide, TrayEntryKind::Item, "Скрыть"},
    {TrayAction::Play, TrayEntryKind::Item, "Играть / Стоп"},
    {TrayAction::Settings, TrayEntryKind::Item, "Настройки…"},
    {TrayAction::Update, TrayEntryKind::Item, "Проверить обновления…"},
    {std::nullopt, TrayEntryKind::Separator, ""},
    {TrayAction::Autostart, TrayEntryKind::Check, "Запускать при входе"},
    {std::nullopt, TrayEntryKind::Separator, ""},
    {TrayAction::Quit, TrayEntryKind::Item, "Выйти из ORVANE"},
};

// Each action has exactly one row, and only separators have none.
constexpr bool tray_menu_is_whole() {
    for (int a = 0; a <= static_cast<int>(TrayAction::Quit); ++a) {
        int rows = 0;
        for (const TrayEntry& e : kTrayMenu)
            rows += e.action && static_cast<int>(*e.action) == a ? 1 : 0;
        if (rows != 1)
            return false;
    }
    for (const TrayEntry& e : kTrayMenu) {
        if (e.action.has_value() == (e.kind == TrayEntryKind::Separator))
            return false;
    }
    return true;
}
static_assert(tray_menu_is_whole(), "a tray action without exactly one row");

constexpr std::string_view tray_label(TrayAction action) {
    for (const TrayEntry& e : kTrayMenu) {
        if (e.action == action)
            return e.label;
    }
    return {};
}

struct TrayOptions {
    // The indicator's name on the session bus (letters, digits, "_"): its menu is at
    // /org/ayatana/NotificationItem/<name>/Menu.
    std::string name;
    std::string title;       // shown by some tray hosts as the tooltip
    std::string icon_image;  // the icon in any format the image loader reads, drawn at 32 × 32
    bool launch_at_login = false;  // the check item's first state
    // The chosen entry's action, on the main thread. A picked check item has already flipped
    // its mark; the handler sets the real state with set_launch_at_login_mark.
    std::function<void(TrayAction)> on_item;
};

// The status icon with its menu, for the whole run. A desktop without a tray host still gets
// one (it shows up when a host appears). Made, used and destroyed on the main thread.
class Tray {
  public:
    static Result<std::unique_ptr<Tray>> create(TrayOptions options);
    ~Tray();
    Tray(const Tray&) = delete;
    Tray& operator=(const Tray&) = delete;

    // Sets the check mark of the Autostart row without calling the menu handler.
    void set_launch_at_login_mark(bool on);

  private:
    struct Impl;
    explicit Tray(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace orvane::platform
