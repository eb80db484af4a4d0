#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "window/outer_frame.hpp"

namespace orvane::platform {

struct PixelPoint {
    int x = 0;
    int y = 0;
};
struct PixelSize {
    int width = 0;
    int height = 0;
};

// A display as the window sees it, in physical pixels.
struct MonitorInfo {
    std::optional<std::string> name;
    int scale_factor = 1;
    PixelPoint position;
    PixelSize size;
    PixelPoint work_position;
    PixelSize work_size;
};

// The program's one window, "main", with the document's web view inside. Queries answer in
// physical pixels; changes take logical ones. Main thread only. Its Linux state lives in
// linux/gtk_main_window.cpp, which also makes it.
class MainWindow {
  public:
    struct Impl;
    explicit MainWindow(std::unique_ptr<Impl> native);
    ~MainWindow();
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    Impl& impl() { return *impl_; }

    int scale_factor() const;
    PixelPoint position() const;
    PixelSize size() const;
    std::optional<MonitorInfo> current_monitor() const;
    std::optional<MonitorInfo> primary_monitor() const;
    std::vector<MonitorInfo> monitors() const;
    PixelPoint cursor_position() const;
    bool left_button_down() const;
    std::string title() const;
    bool is_visible() const;
    bool is_minimized() const;
    bool is_maximized() const;
    bool is_focused() const;
    bool is_resizable() const;
    bool is_always_on_top() const;

    void show();
    void hide();
    // A close request like any other: it comes back through on_close_request.
    void request_close();
    void minimize();
    void unminimize();
    void toggle_maximize();
    void set_title(const std::string& title);
    void set_size(int width, int height);
    void set_position(int x, int y);
    // Size limits; 0 by 0 means none.
    void set_min_size(int width, int height);
    void set_max_size(int width, int height);
    void set_resizable(bool resizable);
    void set_always_on_top(bool on_top);
    void focus();
    // A colour text such as "#0A0A0A", for the window and behind the web content; opaque.
    Status set_background_color(const std::string& colour);
    // Hands the window to the window manager to move with the pointer.
    Status start_dragging();
    // Origin and size in one request, without an intermediate frame on screen; the size limits
    // as the request leaves them. Refused off the main thread, without a native window or
    // without any display.
    Status set_outer_frame(const window::FrameRequest& frame);

    // Back and to the front: un-minimised, shown, raised and focused, in three passes at 80,
    // 280 and 500 ms, since window managers may refuse a request that comes too early.
    void bring_back();
    // To the front only if the window is shown now; a hidden window stays hidden.
    void raise_if_visible();

    // Every close request is cancelled and reported here instead: closing never ends the
    // program by itself.
    void on_close_request(std::function<void()> handler);
    // The window's new position, once it has moved from where it first appeared.
    void on_moved(std::function<void(PixelPoint)> handler);

  private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace orvane::platform
