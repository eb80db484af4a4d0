#include <cassert>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <string>

#include "platform/linux/main_thread.hpp"
#include "platform/linux/shell.hpp"

namespace orvane::platform {

namespace {

using nlohmann::json;
using Op = std::function<Result<json>(Shell&, const json&)>;

int scale_of(Shell& s) {
    return gtk_widget_get_scale_factor(GTK_WIDGET(s.window));
}

json point(int x, int y) {
    return {{"x", x}, {"y", y}};
}
json size(int w, int h) {
    return {{"width", w}, {"height", h}};
}

json monitor_record(GdkMonitor* m) {
    if (m == nullptr)
        return nullptr;
    int scale = gdk_monitor_get_scale_factor(m);
    GdkRectangle g{}, wa{};
    gdk_monitor_get_geometry(m, &g);
    gdk_monitor_get_workarea(m, &wa);
    const char* model = gdk_monitor_get_model(m);
    return {{"name", model != nullptr ? json(model) : json(nullptr)},
            {"scaleFactor", scale},
            {"position", point(g.x * scale, g.y * scale)},
            {"size", size(g.width * scale, g.height * scale)},
            {"workArea",
             {{"position", point(wa.x * scale, wa.y * scale)},
              {"size", size(wa.width * scale, wa.height * scale)}}}};
}

GdkDisplay* display_of(Shell& s) {
    return gtk_widget_get_display(GTK_WIDGET(s.window));
}

// A size or position from the document: { type: "Logical"|"Physical", width/height | x/y }.
// Returns logical pixels.
Result<std::pair<double, double>> logical_pair(Shell& s, const json& args, const char* member,
                                               const char* a, const char* b) {
    auto it = args.find(member);
    if (it == args.end() || !it->is_object()) {
        return make_error(std::string("window operation: argument ") + member +
                          " must be an object");
    }
    const json& v = *it;
    auto num = [&](const char* k) -> const json* {
        auto f = v.find(k);
        return f != v.end() && f->is_number() && std::isfinite(f->get<double>()) ? &*f : nullptr;
    };
    const json* first = num(a);
    const json* second = num(b);
    if (first == nullptr || second == nullptr) {
        return make_error(std::string("window operation: argument ") + member + " needs " + a +
                          " and " + b);
    }
    double divisor = 1.0;
    if (auto t = v.find("type"); t != v.end() && t->is_string() && *t == "Physical") {
        divisor = scale_of(s);
    }
    return std::make_pair(first->get<double>() / divisor, second->get<double>() / divisor);
}

Result<bool> flag(const json& args) {
    auto it = args.find("value");
    if (it == args.end() || !it->is_boolean()) {
        return make_error("window operation: argument value must be a boolean");
    }
    return it->get<bool>();
}

void apply_limits(Shell& s) {
    GdkGeometry hints{};
    int mask = 0;
    if (s.min_w > 0 || s.min_h > 0) {
        hints.min_width = s.min_w;
        hints.min_height = s.min_h;
        mask |= GDK_HINT_MIN_SIZE;
    }
    if (s.max_w > 0 || s.max_h > 0) {
        hints.max_width = s.max_w > 0 ? s.max_w : G_MAXINT / 4;
        hints.max_height = s.max_h > 0 ? s.max_h : G_MAXINT / 4;
        mask |= GDK_HINT_MAX_SIZE;
    }
    gtk_window_set_geometry_hints(s.window, nullptr, &hints, static_cast<GdkWindowHints>(mask));
}

Result<json> set_limit(Shell& s, const json& args, bool minimum) {
    auto it = args.find("size");
    int w = 0, h = 0;
    if (it != args.end() && !it->is_null()) {
        auto pair = logical_pair(s, args, "size", "width", "height");
        if (!pair)
            return make_error(pair.error());
        w = static_cast<int>(std::lround(pair.value().first));
        h = static_cast<int>(std::lround(pair.value().second));
    }
    (minimum ? s.min_w : s.max_w) = w;
    (minimum ? s.min_h : s.max_h) = h;
    apply_limits(s);
    return json(nullptr);
}

bool state_has(Shell& s, GdkWindowState bit) {
    GdkWindow* w = gtk_widget_get_window(GTK_WIDGET(s.window));
    return w != nullptr && (gdk_window_get_state(w) & bit) != 0;
}

Result<json> done() {
    return json(nullptr);
}

const std::map<std::string, Op>& operations() {
    static const std::map<std::string, Op> ops = {
        {"scale_factor", [](Shell& s, const json&) -> Result<json> { return json(scale_of(s)); }},
        {"inner_position",
         [](Shell& s, const json&) -> Result<json> {
             int x = 0, y = 0;
             gtk_window_get_position(s.window, &x, &y);
             return point(x * scale_of(s), y * scale_of(s));
         }},
        {"outer_position",
         [](Shell& s, const json&) -> Result<json> {
             int x = 0, y = 0;
             gtk_window_get_position(s.window, &x, &y);
             return point(x * scale_of(s), y * scale_of(s));
         }},
        {"inner_size",
         [](Shell& s, const json&) -> Result<json> {
             int w = 0, h = 0;
             gtk_window_get_size(s.window, &w, &h);
             return size(w * scale_of(s), h * scale_of(s));
         }},
        {"outer_size",
         [](Shell& s, const json&) -> Result<json> {
             int w = 0, h = 0;
             gtk_window_get_size(s.window, &w, &h);
             return size(w * scale_of(s), h * scale_of(s));
         }},
        {"current_monitor",
         [](Shell& s, const json&) -> Result<json> {
             GdkWindow* w = gtk_widget_get_window(GTK_WIDGET(s.window));
             if (w == nullptr)
                 return json(nullptr);
             return monitor_record(gdk_display_get_monitor_at_window(display_of(s), w));
         }},
        {"primary_monitor",
         [](Shell& s, const json&) -> Result<json> {
             GdkMonitor* m = gdk_display_get_primary_monitor(display_of(s));
             if (m == nullptr && gdk_display_get_n_monitors(display_of(s)) > 0) {
                 m = gdk_display_get_monitor(display_of(s), 0);
             }
             return monitor_record(m);
         }},
        {"available_monitors",
         [](Shell& s, const json&) -> Result<json> {
             json list = json::array();
             int n = gdk_display_get_n_monitors(display_of(s));
             for (int i = 0; i < n; ++i) {
                 list.push_back(monitor_record(gdk_display_get_monitor(display_of(s), i)));
             }
             return list;
         }},
        {"cursor_position",
         [](Shell& s, const json&) -> Result<json> {
             GdkSeat* seat = gdk_display_get_default_seat(display_of(s));
             GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
             int x = 0, y = 0;
             if (pointer != nullptr)
                 gdk_device_get_position(pointer, nullptr, &x, &y);
             return point(x * scale_of(s), y * scale_of(s));
         }},
        {"title",
         [](Shell& s, const json&) -> Result<json> {
             const char* t = gtk_window_get_title(s.window);
             return json(t != nullptr ? t : "");
         }},
        {"is_visible",
         [](Shell& s, const json&) -> Result<json> {
             return json(static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(s.window))));
         }},
        {"is_minimized",
         [](Shell& s, const json&) -> Result<json> {
             return json(state_has(s, GDK_WINDOW_STATE_ICONIFIED));
         }},
        {"is_maximized",
         [](Shell& s, const json&) -> Result<json> {
             return json(static_cast<bool>(gtk_window_is_maximized(s.window)));
         }},
        {"is_focused",
         [](Shell& s, const json&) -> Result<json> {
             return json(static_cast<bool>(gtk_window_is_active(s.window)));
         }},
        {"is_resizable",
         [](Shell& s, const json&) -> Result<json> {
             return json(static_cast<bool>(gtk_window_get_resizable(s.window)));
         }},
        {"is_always_on_top",
         [](Shell& s, const json&) -> Result<json> { return json(s.always_on_top); }},
        {"show",
         [](Shell& s, const json&) -> Result<json> {
             gtk_widget_show(GTK_WIDGET(s.window));
             return done();
         }},
        {"hide",
         [](Shell& s, const json&) -> Result<json> {
             gtk_widget_hide(GTK_WIDGET(s.window));
             return done();
         }},
        {"close",
         [](Shell& s, const json&) -> Result<json> {
             // A close request like any other: it comes back to the document as ask-quit.
             gtk_window_close(s.window);
             return done();
         }},
        {"minimize",
         [](Shell& s, const json&) -> Result<json> {
             gtk_window_iconify(s.window);
             return done();
         }},
        {"unminimize",
         [](Shell& s, const json&) -> Result<json> {
             gtk_window_deiconify(s.window);
             return done();
         }},
        {"toggle_maximize",
         [](Shell& s, const json&) -> Result<json> {
             if (gtk_window_is_maximized(s.window)) {
                 gtk_window_unmaximize(s.window);
             } else {
                 gtk_window_maximize(s.window);
             }
             return done();
         }},
        {"set_title",
         [](Shell& s, const json& a) -> Result<json> {
             auto t = a.find("title");
             if (t == a.end() || !t->is_string()) {
                 return make_error("window operation set_title: argument title must be a string");
             }
             gtk_window_set_title(s.window, t->get<std::string>().c_str());
             return done();
         }},
        {"set_size",
         [](Shell& s, const json& a) -> Result<json> {
             auto p = logical_pair(s, a, "size", "width", "height");
             if (!p)
                 return make_error(p.error());
             gtk_window_resize(s.window, std::max(1L, std::lround(p.value().first)),
                               std::max(1L, std::lround(p.value().second)));
             return done();
         }},
        {"set_position",
         [](Shell& s, const json& a) -> Result<json> {
             auto p = logical_pair(s, a, "position", "x", "y");
             if (!p)
                 return make_error(p.error());
             gtk_window_move(s.window, std::lround(p.value().first), std::lround(p.value().second));
             return done();
         }},
        {"set_min_size", [](Shell& s, const json& a) { return set_limit(s, a, true); }},
        {"set_max_size", [](Shell& s, const json& a) { return set_limit(s, a, false); }},
        {"set_resizable",
         [](Shell& s, const json& a) -> Result<json> {
             auto v = flag(a);
             if (!v)
                 return make_error(v.error());
             gtk_window_set_resizable(s.window, v.value());
             return done();
         }},
        {"set_always_on_top",
         [](Shell& s, const json& a) -> Result<json> {
             auto v = flag(a);
             if (!v)
                 return make_error(v.error());
             s.always_on_top = v.value();
             gtk_window_set_keep_above(s.window, v.value());
             return done();
         }},
        {"set_focus",
         [](Shell& s, const json&) -> Result<json> {
             gtk_window_present_with_time(s.window, GDK_CURRENT_TIME);
             return done();
         }},
        {"set_background_color",
         [](Shell& s, const json& a) -> Result<json> {
             auto c = a.find("color");
             GdkRGBA rgba{};
             if (c == a.end() || !c->is_string() ||
                 !gdk_rgba_parse(&rgba, c->get<std::string>().c_str())) {
                 return make_error(
                     "window operation set_background_color: argument color must be a colour "
                     "text such as #0A0A0A");
             }
             rgba.alpha = 1.0;
             webkit_web_view_set_background_color(s.view, &rgba);
             char css[96];
             std::snprintf(css, sizeof css, "window { background-color: rgb(%d,%d,%d); }",
                           static_cast<int>(std::lround(rgba.red * 255)),
                           static_cast<int>(std::lround(rgba.green * 255)),
                           static_cast<int>(std::lround(rgba.blue * 255)));
             gtk_css_provider_load_from_data(s.background.get(), css, -1, nullptr);
             return done();
         }},
        {"start_dragging",
         [](Shell& s, const json&) -> Result<json> {
             GdkSeat* seat = gdk_display_get_default_seat(display_of(s));
             GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
             if (pointer == nullptr)
                 return make_error("no pointer to drag with");
             int x = 0, y = 0;
             gdk_device_get_position(pointer, nullptr, &x, &y);
             gtk_window_begin_move_drag(s.window, 1, x, y, GDK_CURRENT_TIME);
             return done();
         }},
    };
    return ops;
}

}  // namespace

Result<json> run_window_operation(Shell& shell, const std::string& name, const json& args) {
    assert(on_main_thread());
    if (shell.window == nullptr)
        return make_error("no window main");
    const auto& ops = operations();
    auto it = ops.find(name);
    if (it == ops.end())
        return make_error("window operation " + name + " is not available");
    return it->second(shell, args);
}

}  // namespace orvane::platform
