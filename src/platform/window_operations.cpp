/*
 * Answers window calls by name: each name maps to a function that takes the window and the call's
 * JSON arguments and gives back JSON or an error text. Queries ignore their arguments and wrap
 * what the window reports; changes check their arguments first, so a refused call leaves the
 * window as it was, and answer null when done. Lengths coming in pass through one conversion to
 * whole logical pixels, while those going out are sent as the window gives them. The table is the
 * one piece of shared state, and it is constant once built.
 */
#include "platform/window_operations.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <functional>
#include <map>
#include <string>

#include "platform/main_thread.hpp"

namespace orvane::platform {

namespace {

using nlohmann::json;
using Operation = std::function<Result<json>(MainWindow&, const json&)>;

json point(PixelPoint p) {
    return {{"x", p.x}, {"y", p.y}};
}
json size(PixelSize s) {
    return {{"width", s.width}, {"height", s.height}};
}

// No monitor becomes JSON null as a whole, while a monitor without a name keeps its object and has
// null for the name alone, so a reader must allow for both.
json monitor(const std::optional<MonitorInfo>& m) {
    if (!m)
        return nullptr;
    return {{"name", m->name ? json(*m->name) : json(nullptr)},
            {"scaleFactor", m->scale_factor},
            {"position", point(m->position)},
            {"size", size(m->size)},
            {"workArea", {{"position", point(m->work_position)}, {"size", size(m->work_size)}}}};
}

// Far beyond any display, and small enough that rounding never overflows.
int whole_pixels(double v) {
    // Clamping has to come before rounding: lround on a value outside the range of long has no
    // defined result. Halves round away from zero, so 10.5 gives 11 and -10.5 gives -11. The clamp
    // does not catch NaN, so callers must pass finite numbers, as logical_pair does.
    return static_cast<int>(std::lround(std::clamp(v, -1e6, 1e6)));
}

// A size or position from the document, in logical pixels.
Result<std::pair<int, int>> logical_pair(const MainWindow& w, const json& args, const char* member,
                                         const char* a, const char* b) {
    auto it = args.find(member);
    if (it == args.end() || !it->is_object()) {
        return make_error(std::string("window operation: argument ") + member +
                          " must be an object");
    }
    const json& v = *it;
    // The order of the tests matters: get<double>() throws on a value that is not a number, so
    // is_number() must come first. The pointer returned points into the caller's arguments and is
    // good only while they live.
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
    // Only the exact text "Physical" brings in the scale factor; a missing type, or one of another
    // kind or spelling, counts as logical. At scale factor 2 a physical width of 1281 becomes
    // 640.5 and then 641, while a logical 1281 stays 1281. Division is done in double, before
    // rounding, so the half is not lost.
    double divisor = 1.0;
    if (auto t = v.find("type"); t != v.end() && t->is_string() && *t == "Physical") {
        divisor = w.scale_factor();
    }
    return std::make_pair(whole_pixels(first->get<double>() / divisor),
                          whole_pixels(second->get<double>() / divisor));
}

Result<bool> flag(const json& args) {
    auto it = args.find("value");
    if (it == args.end() || !it->is_boolean()) {
        return make_error("window operation: argument value must be a boolean");
    }
    return it->get<bool>();
}

// A size limit; null or absent lifts it.
Result<std::pair<int, int>> limit(const MainWindow& w, const json& args) {
    // Lifting a limit is sent on as 0 by 0, which the window reads as no limit. A size that is
    // present but malformed is still refused, so a mistake in the arguments cannot silently remove
    // a limit.
    auto it = args.find("size");
    if (it == args.end() || it->is_null())
        return std::make_pair(0, 0);
    return logical_pair(w, args, "size", "width", "height");
}

Result<json> done() {
    return json(nullptr);
}

// Turns the window's own outcome into a bridge answer: its error text is passed on unchanged, and
// success carries no value, so it becomes null.
Result<json> done(const Status& s) {
    if (!s)
        return make_error(s.error());
    return json(nullptr);
}

// Wraps a reader whose result json can be built from: a bool, a number, a string, or json already
// made by the helpers above. It has no path for failure.
template <class F>
Operation query(F read) {
    return [read](MainWindow& w, const json&) -> Result<json> { return json(read(w)); };
}

// For actions without arguments that cannot fail: whatever act returns is dropped and the answer
// is null. An operation that returns a Status belongs with done(status) instead, as start_dragging
// does, or its error would be lost.
template <class F>
Operation change(F act) {
    return [act](MainWindow& w, const json&) -> Result<json> {
        act(w);
        return done();
    };
}

// Built on the first call and kept for the rest of the run. The transparent comparison std::less<>
// lets find() take a string_view without making a std::string for each lookup.
const std::map<std::string, Operation, std::less<>>& operations() {
    static const std::map<std::string, Operation, std::less<>> ops = {
        {"scale_factor", query([](MainWindow& w) { return w.scale_factor(); })},
        {"inner_position", query([](MainWindow& w) { return point(w.position()); })},
        {"outer_position", query([](MainWindow& w) { return point(w.position()); })},
        {"inner_size", query([](MainWindow& w) { return size(w.size()); })},
        {"outer_size", query([](MainWindow& w) { return size(w.size()); })},
        {"current_monitor", query([](MainWindow& w) { return monitor(w.current_monitor()); })},
        {"primary_monitor", query([](MainWindow& w) { return monitor(w.primary_monitor()); })},
        {"available_monitors", query([](MainWindow& w) {
             // Starts as an explicit array because a default json is null: with no monitors the
             // answer is then an empty list.
             json list = json::array();
             for (const auto& m : w.monitors())
                 list.push_back(monitor(m));
             return list;
         })},
        {"cursor_position", query([](MainWindow& w) { return point(w.cursor_position()); })},
        {"title", query([](MainWindow& w) { return w.title(); })},
        {"is_visible", query([](MainWindow& w) { return w.is_visible(); })},
        {"is_minimized", query([](MainWindow& w) { return w.is_minimized(); })},
        {"is_maximized", query([](MainWindow& w) { return w.is_maximized(); })},
        {"is_focused", query([](MainWindow& w) { return w.is_focused(); })},
        {"is_resizable", query([](MainWindow& w) { return w.is_resizable(); })},
        {"is_always_on_top", query([](MainWindow& w) { return w.is_always_on_top(); })},
        {"show", change([](MainWindow& w) { w.show(); })},
        {"hide", change([](MainWindow& w) { w.hide(); })},
        {"close", change([](MainWindow& w) { w.request_close(); })},
        {"minimize", change([](MainWindow& w) { w.minimize(); })},
        {"unminimize", change([](MainWindow& w) { w.unminimize(); })},
        {"toggle_maximize", change([](MainWindow& w) { w.toggle_maximize(); })},
        {"set_focus", change([](MainWindow& w) { w.focus(); })},
        {"set_title",
         [](MainWindow& w, const json& a) -> Result<json> {
             auto t = a.find("title");
             if (t == a.end() || !t->is_string()) {
                 return make_error("window operation set_title: argument title must be a string");
             }
             w.set_title(t->get<std::string>());
             return done();
         }},
        {"set_size",
         [](MainWindow& w, const json& a) -> Result<json> {
             auto p = logical_pair(w, a, "size", "width", "height");
             if (!p)
                 return make_error(p.error());
             w.set_size(p.value().first, p.value().second);
             return done();
         }},
        {"set_position",
         [](MainWindow& w, const json& a) -> Result<json> {
             auto p = logical_pair(w, a, "position", "x", "y");
             if (!p)
                 return make_error(p.error());
             w.set_position(p.value().first, p.value().second);
             return done();
         }},
        {"set_min_size",
         [](MainWindow& w, const json& a) -> Result<json> {
             auto l = limit(w, a);
             if (!l)
                 return make_error(l.error());
             w.set_min_size(l.value().first, l.value().second);
             return done();
         }},
        {"set_max_size",
         [](MainWindow& w, const json& a) -> Result<json> {
             auto l = limit(w, a);
             if (!l)
                 return make_error(l.error());
             w.set_max_size(l.value().first, l.value().second);
             return done();
         }},
        {"set_resizable",
         [](MainWindow& w, const json& a) -> Result<json> {
             auto v = flag(a);
             if (!v)
                 return make_error(v.error());
             w.set_resizable(v.value());
             return done();
         }},
        {"set_always_on_top",
         [](MainWindow& w, const json& a) -> Result<json> {
             auto v = flag(a);
             if (!v)
                 return make_error(v.error());
             w.set_always_on_top(v.value());
             return done();
         }},
        {"set_background_color",
         [](MainWindow& w, const json& a) -> Result<json> {
             // The checks run left to right, so the window sees the colour only once it is known
             // to be a string. A colour the window refuses gets this same fixed message, and the
             // window's own error text is not passed on.
             auto c = a.find("color");
             if (c == a.end() || !c->is_string() ||
                 !w.set_background_color(c->get<std::string>())) {
                 return make_error(
                     "window operation set_background_color: argument color must be a colour "
                     "text such as #0A0A0A");
             }
             return done();
         }},
        {"start_dragging", [](MainWindow& w, const json&) { return done(w.start_dragging()); }},
    };
    return ops;
}

}  // namespace

std::optional<Result<json>> run_window_operation(MainWindow& window, std::string_view name,
                                                 const json& args) {
    // Checked before the lookup, so even an unknown name trips it on the wrong thread. With NDEBUG
    // defined the check is gone, and keeping to the main thread rests on the caller.
    assert(on_main_thread());
    const auto& ops = operations();
    auto it = ops.find(name);
    // An unknown name is kept apart from a refusal, so the caller can tell "not a window
    // operation" from "failed".
    if (it == ops.end())
        return std::nullopt;
    return it->second(window, args);
}

}  // namespace orvane::platform
