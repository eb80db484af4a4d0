/*
 * Checks that an autostart entry written for a program starts that program from its exact path.
 * Each round puts a small shell script in an awkwardly named folder, writes the entry, and
 * launches it through GIO. The script reports the path it was started by in a marker file, which
 * the test compares with the path it meant.
 */
#include <gio/gdesktopappinfo.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "login/autostart_entry.hpp"
#include "support/file_contents.hpp"
#include "support/main_loop.hpp"
#include "support/temp_folder.hpp"

namespace orvane::login {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The entry is read back by the desktop's own launcher, which starts what its Exec line names:
// the program must start from the very path, whatever characters that path holds.
TEST(AutostartLaunch, DesktopLauncherStartsTheProgramFromItsExactPath) {
    const test::TempFolder temp("orvane-launch");
    const fs::path& root = temp.path();
    const fs::path marker = root / "started";
    const char* folders[] = {
        "plain",
        "with space",
        R"(quote " and ' apostrophe)",
        R"(back\slash and \\ two)",
        "dollar $HOME and `tick`",
        "shell ; | & < > * ? # ( ) ~",
        "Радио",
    };
    for (const char* folder : folders) {
        SCOPED_TRACE(folder);
        const fs::path exe = root / folder / "orvane";
        fs::create_directories(exe.parent_path());
        // The script writes $0 without a trailing newline, so the marker can be compared with the
        // path directly.
        std::ofstream(exe) << "#!/bin/sh\nprintf '%s' \"$0\" > '" << marker.string() << "'\n";
        fs::permissions(exe, fs::perms::owner_all);
        // A marker left by the previous folder would end the wait below at once.
        fs::remove(marker);

        const AutostartEntry entry(root / "autostart" / "ORVANE.desktop", "ORVANE");
        ASSERT_TRUE(entry.switch_on(exe).ok());
        GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(entry.path().value().c_str());
        ASSERT_NE(info, nullptr) << test::read_file(entry.path().value());
        GError* error = nullptr;
        const gboolean launched = g_app_info_launch(G_APP_INFO(info), nullptr, nullptr, &error);
        g_object_unref(info);
        ASSERT_TRUE(launched) << (error ? error->message : "");
        ASSERT_TRUE(test::run_loop_until([&] { return fs::exists(marker); }, 5s));
        // The shell creates the marker before printf fills it, so a file that exists may still be
        // empty. This second wait covers that gap, and the comparison after it reports a failure.
        test::run_loop_until([&] { return test::read_file(marker) == exe.string(); }, 2s);
        EXPECT_EQ(test::read_file(marker), exe.string()) << test::read_file(entry.path().value());
    }
}

}  // namespace
}  // namespace orvane::login
