#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdio>

#include "platform/main_thread.hpp"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // Listing the tests (as the build does to register them) needs no display.
    if (!testing::GTEST_FLAG(list_tests)) {
        if (!gtk_init_check(nullptr, nullptr)) {
            std::fprintf(stderr,
                         "native tests need an X display and a session bus: run them "
                         "through ctest, which starts a headless desktop for each\n");
            return 1;
        }
        orvane::platform::mark_main_thread();
    }
    return RUN_ALL_TESTS();
}
