#pragma once
// Kept apart from the tests: the X11 headers define macros (Status, None, Bool) that clash with
// the rest of the program.

#include <gtk/gtk.h>

#include <memory>
#include <ostream>
#include <vector>

namespace orvane::test {

struct ServerGeometry {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const ServerGeometry&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const ServerGeometry& g) {
    return out << g.width << "x" << g.height << " at " << g.x << "," << g.y;
}

// Where the X server has the window now, in root coordinates.
ServerGeometry server_geometry(GtkWindow* window);

// Sets a CARDINAL property the way a window manager keeps its desktops: on the window, or on
// the root window when `window` is null.
void set_cardinal(GtkWindow* window, const char* name, unsigned long value);
void delete_property(GtkWindow* window, const char* name);

// Another client of the X server that sees the desktop requests sent to the root window.
class DesktopRequests {
  public:
    DesktopRequests();
    ~DesktopRequests();
    DesktopRequests(const DesktopRequests&) = delete;
    DesktopRequests& operator=(const DesktopRequests&) = delete;

    // The desktops asked for since the last call, oldest first.
    std::vector<long> take();

  private:
    struct Connection;
    std::unique_ptr<Connection> connection_;
};

}  // namespace orvane::test
