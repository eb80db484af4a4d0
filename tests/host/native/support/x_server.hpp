#pragma once
// Kept apart from the tests: the X11 headers define macros (Status, None, Bool) that clash with
// the rest of the program.

#include <gtk/gtk.h>

#include <ostream>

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

}  // namespace orvane::test
