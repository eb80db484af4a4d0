#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/main_window.hpp"

namespace orvane::platform {

struct MainWindowLook {
    std::string title;
    std::optional<std::string> icon_png;  // 32 × 32, drawn at build time from the document's icon
    std::string icon_name;  // the installed theme's icon, preferred when the theme has it
};

// The window "main" around `view`, which it takes into its container: undecorated, 390 × 700
// logical pixels, at least 360 × 600, centred, dark until the document paints. Not yet shown.
// `app` may be null (tests).
std::unique_ptr<MainWindow> create_main_window(GtkApplication* app, WebKitWebView* view,
                                               const MainWindowLook& look);

GtkWindow* gtk_window_of(MainWindow& window);
WebKitWebView* webkit_view_of(MainWindow& window);

}  // namespace orvane::platform
