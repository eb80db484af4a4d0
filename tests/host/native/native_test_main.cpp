/*
 * Initialises GoogleTest and GTK, marks the main thread and runs the tests, or returns 1 without a
 * display.
 */
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdio>

#include "platform/main_thread.hpp"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "native tests need an X display; run them through ctest\n");
        return 1;
    }
    orvane::platform::mark_main_thread();
    return RUN_ALL_TESTS();
}
