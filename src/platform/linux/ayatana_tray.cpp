/*
 * Puts the program's icon and menu in the desktop's tray through an AppIndicator. The indicator
 * takes an icon name and a folder to search, so the picture is first scaled and saved as a PNG in
 * a temporary folder that lives as long as the tray. The menu is built from the kTrayMenu table;
 * each item carries its index there, which its activation turns back into an action for the
 * caller's handler. Creation, mark changes and destruction all belong on the main thread.
 */
#include <libayatana-appindicator/app-indicator.h>

#include <cassert>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "core/dev_log.hpp"
#include "core/owned_temp_paths.hpp"
#include "core/user_temp_dir.hpp"
#include "platform/linux/glib_handles.hpp"
#include "platform/main_thread.hpp"
#include "platform/tray.hpp"

namespace orvane::platform {

namespace {

constexpr int kIconSize = 32;

// The indicator takes icon names, not pixels: the icon is drawn into a private folder that the
// tray host is told to search.
class IconFolder {
  public:
    static Result<IconFolder> create(const std::string& image, const std::string& icon_name) {
        GRef<GdkPixbufLoader> loader(gdk_pixbuf_loader_new());
        // Has to come before the first write, because the loader fixes its size once it has read
        // the image's header. The result is square whatever the source: a 64 by 48 picture comes
        // out 32 by 32.
        gdk_pixbuf_loader_set_size(loader.get(), kIconSize, kIconSize);
        GError* raw = nullptr;
        const bool loaded =
            gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(image.data()),
                                    image.size(), &raw) &&
            gdk_pixbuf_loader_close(loader.get(), &raw);
        GErrorPtr error(raw);
        // Borrowed from the loader, so it stays usable only while the loader lives.
        GdkPixbuf* pixbuf = loaded ? gdk_pixbuf_loader_get_pixbuf(loader.get()) : nullptr;
        if (pixbuf == nullptr) {
            // A loader must be closed before its last reference goes. Closing one that is already
            // closed does nothing, so this fits a failed write and a failed close alike.
            gdk_pixbuf_loader_close(loader.get(), nullptr);
            return make_error(std::string("tray icon cannot be drawn: ") +
                              (error ? error->message : "no image"));
        }
        std::string folder = user_temp_dir() + "/orvane-tray-XXXXXX";
        // Replaces the six X characters in place, so from here on the string holds the real folder
        // name.
        if (g_mkdtemp(folder.data()) == nullptr)
            return make_error("tray icon folder: " + system_error_text(errno));
        own_temp_path(folder);
        // Takes charge of the folder before anything is written into it, so a failed save removes
        // it on the way out.
        IconFolder out(folder);
        const std::string file = folder + "/" + icon_name + ".png";
        // The error pointer is still null here, as GLib requires: a loader error has already
        // returned above.
        if (!gdk_pixbuf_save(pixbuf, file.c_str(), "png", &raw, nullptr)) {
            GErrorPtr save_error(raw);
            return make_error(std::string("tray icon cannot be written: ") + save_error->message);
        }
        return out;
    }
    // Empties the source's path, so that only one object ever removes the folder.
    IconFolder(IconFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}
    IconFolder& operator=(IconFolder&&) = delete;
    ~IconFolder() {
        if (!path_.empty()) {
            disown_temp_path(path_);
            // The error_code form keeps a failed removal from throwing out of the destructor.
            std::error_code ignored;
            std::filesystem::remove_all(path_, ignored);
        }
    }
    const std::string& path() const { return path_; }

  private:
    explicit IconFolder(std::string path) : path_(std::move(path)) {}
    std::string path_;
};

}  // namespace

struct Tray::Impl {
    std::function<void(TrayAction)> on_item;
    // Destroyed after the destructor's body has run, so the icon file outlasts the indicator that
    // names it.
    IconFolder icons;
    GRef<GtkWidget> menu;  // a sunk reference of our own
    GtkCheckMenuItem* check = nullptr;
    gulong check_handler = 0;
    GRef<AppIndicator> indicator;

    Impl(std::function<void(TrayAction)> handler, IconFolder folder)
        : on_item(std::move(handler)), icons(std::move(folder)) {}

    ~Impl() {
        // Off the bus first, then the menu it exported.
        indicator = GRef<AppIndicator>();
        if (menu) {
            GList* items = gtk_container_get_children(GTK_CONTAINER(menu.get()));
            // Each handler holds this object as its data; they are cut before the menu is
            // destroyed so that none can run on a half-destroyed object.
            for (GList* i = items; i != nullptr; i = i->next)
                g_signal_handlers_disconnect_by_data(i->data, this);
            g_list_free(items);
            gtk_widget_destroy(menu.get());
        }
    }

    static void activated(GtkMenuItem* item, gpointer data) {
        auto& self = *static_cast<Impl*>(data);
        // Entry 0 is stored as a null pointer and reads back as 0. A negative number would turn
        // into a huge index and fail the range check below.
        const auto index =
            static_cast<std::size_t>(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(item), "entry")));
        if (index >= std::size(kTrayMenu) || !kTrayMenu[index].action || !self.on_item)
            return;
        // A copy: the handler may end the program and with it this tray.
        auto handler = self.on_item;
        // An exception must not unwind through GTK's C frames. Nothing after the call touches
        // self, which the handler may have destroyed.
        try {
            handler(*kTrayMenu[index].action);
        } catch (...) {
            dev_log("tray menu handler failed");
        }
    }
};

Tray::Tray(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Tray::~Tray() {
    assert(on_main_thread());
}

Result<std::unique_ptr<Tray>> Tray::create(TrayOptions options) {
    assert(on_main_thread());
    // The name becomes part of object paths on the bus.
    if (options.name.empty() ||
        options.name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                       "0123456789_") != std::string::npos) {
        return make_error("tray name must be letters, digits and \"_\"");
    }
    // The indicator looks the icon up by this name, so it must equal the file's name without
    // ".png": "abc" gives "abc-tray" and the file "abc-tray.png".
    const std::string icon_name = options.name + "-tray";
    auto icons = IconFolder::create(options.icon_image, icon_name);
    if (!icons)
        return make_error(icons.error());
    auto impl = std::make_unique<Impl>(std::move(options.on_item), std::move(icons).value());

    GtkWidget* menu = gtk_menu_new();
    // A new menu's reference is floating; sinking it makes it ours, so every early return below
    // also frees the menu through Impl's destructor.
    impl->menu = GRef<GtkWidget>(GTK_WIDGET(g_object_ref_sink(menu)));
    for (std::size_t i = 0; i < std::size(kTrayMenu); ++i) {
        const TrayEntry& entry = kTrayMenu[i];
        const std::string label(entry.label);
        GtkWidget* item = nullptr;
        switch (entry.kind) {
            case TrayEntryKind::Separator:
                item = gtk_separator_menu_item_new();
                break;
            case TrayEntryKind::Check:
                item = gtk_check_menu_item_new_with_label(label.c_str());
                // Set before the handler is connected, so the starting mark is not reported as a
                // pick.
                gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), options.launch_at_login);
                impl->check = GTK_CHECK_MENU_ITEM(item);
                break;
            case TrayEntryKind::Item:
                item = gtk_menu_item_new_with_label(label.c_str());
                break;
        }
        if (item == nullptr)
            return make_error("tray menu entry cannot be made");
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
        if (entry.kind == TrayEntryKind::Separator)
            continue;
        g_object_set_data(G_OBJECT(item), "entry", GINT_TO_POINTER(static_cast<int>(i)));
        const gulong handler =
            g_signal_connect(item, "activate", G_CALLBACK(&Impl::activated), impl.get());
        if (entry.kind == TrayEntryKind::Check)
            impl->check_handler = handler;
    }
    // The exported menu lists only what is shown.
    gtk_widget_show_all(menu);

    AppIndicator* indicator = app_indicator_new_with_path(options.name.c_str(), icon_name.c_str(),
                                                          APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                                          impl->icons.path().c_str());
    if (indicator == nullptr)
        return make_error("tray icon cannot be made");
    impl->indicator = GRef<AppIndicator>(indicator);
    // No tooltip call exists; hosts that show one take the title.
    app_indicator_set_title(indicator, options.title.c_str());
    app_indicator_set_menu(indicator, GTK_MENU(menu));
    // A new indicator starts out passive, which hosts do not show.
    app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
    return std::unique_ptr<Tray>(new Tray(std::move(impl)));
}

void Tray::set_launch_at_login_mark(bool on) {
    assert(on_main_thread());
    if (impl_->check == nullptr)
        return;
    // Setting the mark activates the item; that is not a pick by the user.
    g_signal_handler_block(impl_->check, impl_->check_handler);
    gtk_check_menu_item_set_active(impl_->check, on);
    g_signal_handler_unblock(impl_->check, impl_->check_handler);
}

}  // namespace orvane::platform
