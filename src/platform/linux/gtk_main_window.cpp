/*
 * Builds an undecorated GTK window around a web view and carries out the MainWindow operations on
 * it. create_main_window fills an Impl, connects the close and move signals to it and hands it to
 * a MainWindow, whose destructor disconnects them and destroys the window. Size limits live in
 * Impl and go to GTK together whenever one changes. GTK counts in logical pixels: the getters for
 * position, size, cursor and monitors multiply by a scale factor, while the setters pass their
 * numbers on as logical pixels. Bringing the window forward runs as delayed passes on the main
 * loop.
 */
#include "platform/linux/gtk_main_window.hpp"

#include <cassert>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <utility>

#include "platform/linux/glib_handles.hpp"
#include "platform/linux/x11_desktop.hpp"
#include "platform/linux/x11_window.hpp"
#include "platform/main_thread.hpp"

namespace orvane::platform {

namespace {

constexpr int kWidth = 390;
constexpr int kHeight = 700;
constexpr int kMinWidth = 360;
constexpr int kMinHeight = 600;
// The same colour as in kBackgroundCss, 10 being 0A in hex; change both together, or the window
// and the web view differ until the page paints.
constexpr GdkRGBA kBackground = {10 / 255.0, 10 / 255.0, 10 / 255.0, 1.0};
constexpr const char* kBackgroundCss = "window { background-color: #0A0A0A; }";

}  // namespace

struct MainWindow::Impl {
    GtkWindow* window = nullptr;      // ours until the MainWindow goes
    WebKitWebView* view = nullptr;    // owned by the window
    GRef<GtkCssProvider> background;  // the window's own colour behind the web view
    // This flag and the next remember what was last asked for, not what the window manager made of
    // it.
    bool always_on_top = false;
    bool resizable = true;
    int min_w = kMinWidth;  // size limits in logical pixels; 0 means none
    int min_h = kMinHeight;
    int max_w = 0;
    int max_h = 0;
    // G_MININT stands for no position seen yet; on_configure uses it to tell the first event from
    // a move.
    int last_x = G_MININT;  // last position the moved notification saw
    int last_y = G_MININT;
    std::function<void()> close_handler;
    std::function<void(PixelPoint)> moved_handler;
    // The delayed bring-forward passes hold this weakly: a pass due after the window has gone
    // does nothing.
    std::shared_ptr<Impl*> alive = std::make_shared<Impl*>(this);

    GdkDisplay* display() const { return gtk_widget_get_display(GTK_WIDGET(window)); }
    // Null when the display has no seat, so callers check before using it.
    GdkDevice* pointer() const {
        GdkSeat* seat = gdk_display_get_default_seat(display());
        return seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
    }
    int scale() const { return gtk_widget_get_scale_factor(GTK_WIDGET(window)); }
    // False as well while the window has no native GdkWindow, that is, before it is realized.
    bool state_has(GdkWindowState bit) const {
        GdkWindow* w = gtk_widget_get_window(GTK_WIDGET(window));
        return w != nullptr && (gdk_window_get_state(w) & bit) != 0;
    }

    // Turns the four limits into one set of hints. With the defaults (360, 600, 0, 0) only the
    // minimum bit is set, so the window may grow freely; with all four at 0 the mask is empty and
    // earlier limits are lifted.
    void apply_limits() {
        GdkGeometry hints{};
        int mask = 0;
        if (min_w > 0 || min_h > 0) {
            hints.min_width = min_w;
            hints.min_height = min_h;
            mask |= GDK_HINT_MIN_SIZE;
        }
        if (max_w > 0 || max_h > 0) {
            // The maximum bit covers both axes, so an axis without a limit needs a huge number:
            // max_w 400 with max_h 0 gives 400 by G_MAXINT / 4. A 0 left there would be taken as a
            // real maximum.
            hints.max_width = max_w > 0 ? max_w : G_MAXINT / 4;
            hints.max_height = max_h > 0 ? max_h : G_MAXINT / 4;
            mask |= GDK_HINT_MAX_SIZE;
        }
        gtk_window_set_geometry_hints(window, nullptr, &hints, static_cast<GdkWindowHints>(mask));
        // GTK hands the hints on only at its next layout; a frame request that follows at once
        // must already meet the new ones.
        if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window)))
            gdk_window_set_geometry_hints(gdk, &hints, static_cast<GdkWindowHints>(mask));
    }

    void set_limits(const window::SizeLimits& limits) {
        min_w = limits.min_w;
        min_h = limits.min_h;
        max_w = limits.max_w;
        max_h = limits.max_h;
        // Applied once after all four are stored, so GTK never gets a mix of old and new limits.
        apply_limits();
    }

    // The first pass also shows the desktop the window lives on.
    void bring_forward(bool first) {
        assert(on_main_thread());
        if (first)
            show_window_desktop(gtk_widget_get_window(GTK_WIDGET(window)));
        gtk_window_deiconify(window);
        gtk_widget_show(GTK_WIDGET(window));
        gtk_window_present_with_time(window, GDK_CURRENT_TIME);
        // Read again after the show, which creates the native window if there was none.
        GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
        if (gdk != nullptr) {
            gdk_window_raise(gdk);
            gdk_window_focus(gdk, GDK_CURRENT_TIME);
        }
        // The keyboard should reach the page, not just the window around it.
        gtk_widget_grab_focus(GTK_WIDGET(view));
    }
};

namespace {

using Impl = MainWindow::Impl;

// Converts with the monitor's own scale, not the window's: a logical 1920 by 1080 at scale 2 is
// reported as 3840 by 2160. A null monitor gives nullopt, which lets callers pass on a failed
// lookup unchecked.
std::optional<MonitorInfo> monitor_info(GdkMonitor* m) {
    if (m == nullptr)
        return std::nullopt;
    const int scale = gdk_monitor_get_scale_factor(m);
    GdkRectangle g{}, wa{};
    gdk_monitor_get_geometry(m, &g);
    gdk_monitor_get_workarea(m, &wa);
    const char* model = gdk_monitor_get_model(m);
    MonitorInfo info;
    // GDK may know no model, and then the name keeps its default.
    if (model != nullptr)
        info.name = model;
    info.scale_factor = scale;
    info.position = {g.x * scale, g.y * scale};
    info.size = {g.width * scale, g.height * scale};
    info.work_position = {wa.x * scale, wa.y * scale};
    info.work_size = {wa.width * scale, wa.height * scale};
    return info;
}

// The window manager keeps the pointer from the start of a drag to the release, so the web view
// never sees the button go up; it would take it as still held and ignore the next press (the
// document gets no pointerdown, and the title bar cannot be dragged a second time). It is given
// the release now, before the window manager takes over.
void release_button_in_view(Impl& native, GdkDevice* pointer, int root_x, int root_y) {
    GdkWindow* target = gtk_widget_get_window(GTK_WIDGET(native.view));
    if (target == nullptr)
        return;
    int origin_x = 0, origin_y = 0;
    // Event coordinates count from the view's corner: a pointer at root x 500 over a view starting
    // at 420 gets x 80.
    gdk_window_get_origin(target, &origin_x, &origin_y);
    GdkEvent* event = gdk_event_new(GDK_BUTTON_RELEASE);
    // gdk_event_free drops a reference to the window, so the event needs one of its own.
    event->button.window = GDK_WINDOW(g_object_ref(target));
    event->button.send_event = TRUE;
    event->button.time = GDK_CURRENT_TIME;
    event->button.x = root_x - origin_x;
    event->button.y = root_y - origin_y;
    event->button.x_root = root_x;
    event->button.y_root = root_y;
    // A release carries the state from just before it, so button 1 is still marked as down.
    event->button.state = GDK_BUTTON1_MASK;
    event->button.button = 1;
    gdk_event_set_device(event, pointer);
    // Delivered synchronously: the view has handled the release by the time start_dragging asks
    // for the move.
    gtk_main_do_event(event);
    gdk_event_free(event);
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto& native = *static_cast<Impl*>(data);
    if (native.close_handler)
        native.close_handler();
    // TRUE stops GTK from destroying the window, which Impl still points to. What closing means is
    // left to the handler; without one the request has no effect.
    return TRUE;
}

// Configure events also come for pure resizes, so only a changed position is reported. The first
// event just records where the window landed. At scale 2, a later move from (100, 50) to (110, 50)
// calls the handler with (220, 100).
gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
    auto& native = *static_cast<Impl*>(data);
    if (event->x != native.last_x || event->y != native.last_y) {
        const bool first = native.last_x == G_MININT;
        // Recorded before the handler runs, so an event that arrives while it works is compared
        // with the new position.
        native.last_x = event->x;
        native.last_y = event->y;
        if (!first && native.moved_handler) {
            const int scale = native.scale();
            native.moved_handler({event->x * scale, event->y * scale});
        }
    }
    // FALSE lets GTK's own handling of the event go on.
    return FALSE;
}

void set_window_icon(GtkWindow* window, const std::string& png) {
    GRef<GdkPixbufLoader> loader(gdk_pixbuf_loader_new());
    const auto* bytes = reinterpret_cast<const guchar*>(png.data());
    const bool written = gdk_pixbuf_loader_write(loader.get(), bytes, png.size(), nullptr);
    // Incomplete data may fail only here, so the icon is used when both the write and the close
    // succeed; otherwise the window is left without it.
    const bool closed = gdk_pixbuf_loader_close(loader.get(), nullptr);
    // The pixbuf belongs to the loader and goes with it, unless the window has taken its own
    // reference by then.
    GdkPixbuf* icon = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader.get()) : nullptr;
    if (icon != nullptr)
        gtk_window_set_icon(window, icon);
}

}  // namespace

// Returns the window not yet shown; the caller does that through show(). A null app is allowed and
// leaves the window outside any application.
std::unique_ptr<MainWindow> create_main_window(GtkApplication* app, WebKitWebView* view,
                                               const MainWindowLook& look) {
    auto native = std::make_unique<Impl>();
    auto* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    native->window = window;
    native->view = view;
    if (app != nullptr)
        gtk_application_add_window(app, window);
    gtk_window_set_title(window, look.title.c_str());
    gtk_window_set_decorated(window, FALSE);
    gtk_window_set_default_size(window, kWidth, kHeight);
    native->apply_limits();
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    gtk_window_set_resizable(window, TRUE);
    gtk_window_set_role(window, "main");
    // An icon from the user's theme wins; the embedded PNG serves when the theme has none of that
    // name.
    if (!look.icon_name.empty() &&
        gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), look.icon_name.c_str())) {
        gtk_window_set_icon_name(window, look.icon_name.c_str());
    } else if (look.icon_png) {
        set_window_icon(window, *look.icon_png);
    }

    // The window's own background is the document's until the first paint.
    native->background = GRef<GtkCssProvider>(gtk_css_provider_new());
    gtk_css_provider_load_from_data(native->background.get(), kBackgroundCss, -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window)),
                                   GTK_STYLE_PROVIDER(native->background.get()),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    webkit_web_view_set_background_color(view, &kBackground);

    // From here the container holds the view, so destroying the window takes the view with it.
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    // The handlers get the Impl's address, which stays the same when its unique_ptr moves into the
    // MainWindow below.
    g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), native.get());
    g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), native.get());
    return std::make_unique<MainWindow>(std::move(native));
}

// Both accessors lend their pointer: it is good only as long as the MainWindow lives.
GtkWindow* gtk_window_of(MainWindow& window) {
    return window.impl().window;
}

WebKitWebView* webkit_view_of(MainWindow& window) {
    return window.impl().view;
}

MainWindow::MainWindow(std::unique_ptr<Impl> native) : impl_(std::move(native)) {}

MainWindow::~MainWindow() {
    assert(on_main_thread());
    // Disconnected first, so that nothing emitted during the destruction reaches a handler. Impl
    // is freed after this body, and with it goes the token that the delayed passes check.
    g_signal_handlers_disconnect_by_data(impl_->window, impl_.get());
    gtk_widget_destroy(GTK_WIDGET(impl_->window));
}

int MainWindow::scale_factor() const {
    return impl_->scale();
}

PixelPoint MainWindow::position() const {
    int x = 0, y = 0;
    gtk_window_get_position(impl_->window, &x, &y);
    return {x * impl_->scale(), y * impl_->scale()};
}

PixelSize MainWindow::size() const {
    int w = 0, h = 0;
    gtk_window_get_size(impl_->window, &w, &h);
    return {w * impl_->scale(), h * impl_->scale()};
}

std::optional<MonitorInfo> MainWindow::current_monitor() const {
    GdkWindow* w = gtk_widget_get_window(GTK_WIDGET(impl_->window));
    if (w == nullptr)
        return std::nullopt;
    return monitor_info(gdk_display_get_monitor_at_window(impl_->display(), w));
}

// Some displays name no primary monitor; the first one listed stands in, and nullopt is left for a
// display with none.
std::optional<MonitorInfo> MainWindow::primary_monitor() const {
    GdkDisplay* display = impl_->display();
    GdkMonitor* m = gdk_display_get_primary_monitor(display);
    if (m == nullptr && gdk_display_get_n_monitors(display) > 0)
        m = gdk_display_get_monitor(display, 0);
    return monitor_info(m);
}

std::vector<MonitorInfo> MainWindow::monitors() const {
    std::vector<MonitorInfo> list;
    GdkDisplay* display = impl_->display();
    const int n = gdk_display_get_n_monitors(display);
    for (int i = 0; i < n; ++i) {
        if (auto info = monitor_info(gdk_display_get_monitor(display, i)))
            list.push_back(std::move(*info));
    }
    return list;
}

// Without a pointer device the result is (0, 0), the same as for a cursor in the top left corner.
PixelPoint MainWindow::cursor_position() const {
    int x = 0, y = 0;
    if (GdkDevice* pointer = impl_->pointer())
        gdk_device_get_position(pointer, nullptr, &x, &y);
    return {x * impl_->scale(), y * impl_->scale()};
}

// Asks the device for its state at this moment instead of tracking press and release events.
bool MainWindow::left_button_down() const {
    GdkDevice* pointer = impl_->pointer();
    if (pointer == nullptr)
        return false;
    GdkModifierType mask{};
    gdk_window_get_device_position(gdk_get_default_root_window(), pointer, nullptr, nullptr, &mask);
    return (mask & GDK_BUTTON1_MASK) != 0;
}

std::string MainWindow::title() const {
    const char* t = gtk_window_get_title(impl_->window);
    return t != nullptr ? t : "";
}

// GTK's own flag, which stays true for a minimized window and for one that another client
// unmapped.
bool MainWindow::is_visible() const {
    return gtk_widget_get_visible(GTK_WIDGET(impl_->window));
}
bool MainWindow::is_minimized() const {
    return impl_->state_has(GDK_WINDOW_STATE_ICONIFIED);
}
bool MainWindow::is_maximized() const {
    return gtk_window_is_maximized(impl_->window);
}
bool MainWindow::is_focused() const {
    return gtk_window_is_active(impl_->window);
}
bool MainWindow::is_resizable() const {
    // The remembered flag, because GTK's resizable property is left TRUE even when the user may
    // not resize.
    return impl_->resizable;
}
bool MainWindow::is_always_on_top() const {
    return impl_->always_on_top;
}

void MainWindow::show() {
    gtk_widget_show_all(GTK_WIDGET(impl_->window));
}
void MainWindow::hide() {
    gtk_widget_hide(GTK_WIDGET(impl_->window));
}
// Takes the same way as a close from the window manager: delete-event, on_delete, then the close
// handler. The window is not destroyed here.
void MainWindow::request_close() {
    gtk_window_close(impl_->window);
}
void MainWindow::minimize() {
    gtk_window_iconify(impl_->window);
}
void MainWindow::unminimize() {
    gtk_window_deiconify(impl_->window);
}
void MainWindow::toggle_maximize() {
    if (gtk_window_is_maximized(impl_->window)) {
        gtk_window_unmaximize(impl_->window);
    } else {
        gtk_window_maximize(impl_->window);
    }
}
void MainWindow::set_title(const std::string& title) {
    gtk_window_set_title(impl_->window, title.c_str());
}
// GTK accepts only positive sizes, so (0, 500) becomes 1 by 500.
void MainWindow::set_size(int width, int height) {
    gtk_window_resize(impl_->window, std::max(1, width), std::max(1, height));
}
// Logical pixels, unlike the result of position(): at scale 2, set_position(100, 50) reads back as
// (200, 100) once the window is there.
void MainWindow::set_position(int x, int y) {
    gtk_window_move(impl_->window, x, y);
}
void MainWindow::set_min_size(int width, int height) {
    impl_->min_w = width;
    impl_->min_h = height;
    impl_->apply_limits();
}
void MainWindow::set_max_size(int width, int height) {
    impl_->max_w = width;
    impl_->max_h = height;
    impl_->apply_limits();
}
// Only the user loses the resizing: GTK's own non-resizable mode sizes the window by its
// default size at its next layout and so undoes the frames asked for later (the mini strip's
// drawer came back at the full window's height).
void MainWindow::set_resizable(bool resizable) {
    impl_->resizable = resizable;
    GtkWidget* widget = GTK_WIDGET(impl_->window);
    // The functions are set on the native window, so it has to exist before the first show.
    gtk_widget_realize(widget);
    if (GdkWindow* gdk = gtk_widget_get_window(widget)) {
        // Resizing and maximizing are the two left out of this list.
        const auto fixed =
            static_cast<GdkWMFunction>(GDK_FUNC_MOVE | GDK_FUNC_MINIMIZE | GDK_FUNC_CLOSE);
        gdk_window_set_functions(gdk, resizable ? GDK_FUNC_ALL : fixed);
    }
}
void MainWindow::set_always_on_top(bool on_top) {
    impl_->always_on_top = on_top;
    gtk_window_set_keep_above(impl_->window, on_top);
}
void MainWindow::focus() {
    gtk_window_present_with_time(impl_->window, GDK_CURRENT_TIME);
}

Status MainWindow::set_background_color(const std::string& colour) {
    GdkRGBA rgba{};
    // Text that does not parse leaves both backgrounds as they were.
    if (!gdk_rgba_parse(&rgba, colour.c_str()))
        return make_error("not a colour: " + colour);
    // The CSS below has no alpha, so the web view is made opaque to match it.
    rgba.alpha = 1.0;
    webkit_web_view_set_background_color(impl_->view, &rgba);
    // The longest result, with 255 three times, has 46 characters and fits. As an example, #336699
    // gives rgb(51,102,153).
    char css[96];
    std::snprintf(css, sizeof css, "window { background-color: rgb(%d,%d,%d); }",
                  static_cast<int>(std::lround(rgba.red * 255)),
                  static_cast<int>(std::lround(rgba.green * 255)),
                  static_cast<int>(std::lround(rgba.blue * 255)));
    // Loading replaces the provider's earlier rules, so old colours do not pile up.
    gtk_css_provider_load_from_data(impl_->background.get(), css, -1, nullptr);
    return ok_status();
}

Status MainWindow::start_dragging() {
    GdkDevice* pointer = impl_->pointer();
    if (pointer == nullptr)
        return make_error("no pointer to drag with");
    int x = 0, y = 0;
    // One reading serves both the made-up release and the drag, so the two agree on where the
    // pointer is.
    gdk_device_get_position(pointer, nullptr, &x, &y);
    release_button_in_view(*impl_, pointer, x, y);
    gtk_window_begin_move_drag(impl_->window, 1, x, y, GDK_CURRENT_TIME);
    return ok_status();
}

Status MainWindow::set_outer_frame(const window::FrameRequest& frame) {
    // Reported as an error instead of asserted, so a call from another thread fails in release
    // builds too, before any GTK call.
    if (!on_main_thread())
        return make_error("set_outer_frame: not on main thread");
    GtkWidget* widget = GTK_WIDGET(impl_->window);
    gtk_widget_realize(widget);
    GdkWindow* gdk = gtk_widget_get_window(widget);
    if (gdk == nullptr)
        return make_error("no native window");
    // Empty when the request brings no new limits; the current ones then stay in force.
    const auto limits = window::limits_after(frame);
    // The old limits must not bear on the new frame: with the default minimum height of 600, a
    // request for a lower strip could be held at 600. The new limits follow once the frame has
    // been asked for.
    if (limits)
        impl_->set_limits(window::kOpenLimits);
    GdkDisplay* display = impl_->display();
    GdkMonitor* primary = gdk_display_get_primary_monitor(display);
    if (primary == nullptr && gdk_display_get_n_monitors(display) > 0)
        primary = gdk_display_get_monitor(display, 0);
    if (primary == nullptr)
        return make_error("no screens");
    GdkRectangle corner{};
    gdk_monitor_get_geometry(primary, &corner);
    // The primary monitor's corner goes in because the result is in root coordinates, where that
    // monitor need not start at (0, 0).
    const window::RootFrame f = window::root_frame(frame, corner.x, corner.y);
    // Origin and size in one request: separate ones would show the new size at the old place.
    gdk_window_move_resize(gdk, f.x, f.y, f.w, f.h);
    // GTK's own idea of the size, so that its next layout asks for this one and not the old.
    gtk_window_resize(impl_->window, f.w, f.h);
    if (limits)
        impl_->set_limits(*limits);
    return ok_status();
}

// Returns at once; the passes run later on the main loop, 80, 280 and 500 ms from now. Only the 80
// ms pass switches the desktop, the other two just raise and focus again.
void MainWindow::bring_back() {
    using std::chrono::milliseconds;
    for (int delay : {80, 280, 500}) {
        post_after(milliseconds(delay), [alive = std::weak_ptr<Impl*>(impl_->alive), delay] {
            // The lock keeps the small pointer holder alive, not the Impl. That is enough because
            // the passes and the destructor both run on the main thread, so the window cannot go
            // in the middle of a pass.
            if (auto native = alive.lock())
                (*native)->bring_forward(delay == 80);
        });
    }
}

// Unlike bring_back, this leaves a hidden window hidden. GTK's flag is tested first, which spares
// the question to the X server when the program itself hid the window.
void MainWindow::raise_if_visible() {
    if (!gtk_widget_get_visible(GTK_WIDGET(impl_->window)))
        return;
    // Hidden from outside (another client unmapped it) counts as hidden too; only the X server
    // knows that.
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(impl_->window));
    if (gdk == nullptr || !x11_window_viewable(gdk))
        return;
    gtk_window_present_with_time(impl_->window, GDK_CURRENT_TIME);
}

// There is one slot: a new handler replaces the old one, and an empty one makes close requests do
// nothing.
void MainWindow::on_close_request(std::function<void()> handler) {
    impl_->close_handler = std::move(handler);
}

// Also a single slot. The handler gets positions multiplied by the window's scale, in the same
// units as position().
void MainWindow::on_moved(std::function<void(PixelPoint)> handler) {
    impl_->moved_handler = std::move(handler);
}

}  // namespace orvane::platform
