// Build-time tool: draws the document's SVG icon as a square PNG for the window, so the program
// itself never loads an SVG renderer for one small picture.
//   orvane_window_icon <icon.svg> <size> <out.png>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdlib>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: orvane_window_icon <icon.svg> <size> <out.png>\n";
        return 2;
    }
    const int size = std::atoi(argv[2]);
    if (size < 16 || size > 512) {
        std::cerr << "orvane_window_icon: size must be 16 to 512, not " << argv[2] << "\n";
        return 2;
    }
    g_autoptr(GError) error = nullptr;
    g_autoptr(GdkPixbuf) icon = gdk_pixbuf_new_from_file_at_size(argv[1], size, size, &error);
    if (icon == nullptr || !gdk_pixbuf_save(icon, argv[3], "png", &error, nullptr)) {
        std::cerr << "orvane_window_icon: " << (error != nullptr ? error->message : "no picture")
                  << "\n";
        return 1;
    }
    return 0;
}
