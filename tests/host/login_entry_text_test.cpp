#include <gtest/gtest.h>

#include <string>

#include "login/desktop_entry.hpp"

namespace orvane::login {
namespace {

struct ExecCase {
    const char* path;
    const char* written;  // as it stands after "Exec=" in the file
};

// The Exec value goes through two layers: the string escapes of the file format, then the
// quoting of the command line.
TEST(AutostartExec, PathIsQuotedOnlyWhenItNeedsItAndEscapedForBothLayers) {
    const ExecCase cases[] = {
        {"/usr/bin/orvane", "/usr/bin/orvane"},
        {"/opt/My Apps/orvane", R"("/opt/My Apps/orvane")"},
        {R"(/opt/a"b/orvane)", R"("/opt/a\\"b/orvane")"},
        {R"(/opt/a\b/orvane)", R"("/opt/a\\\\b/orvane")"},
        {"/opt/$HOME/orvane", R"("/opt/\\$HOME/orvane")"},
        {"/opt/a`b`/orvane", R"("/opt/a\\`b\\`/orvane")"},
        {"/opt/it's/orvane", R"("/opt/it's/orvane")"},
        {"/opt/a;b|c&d/orvane", R"("/opt/a;b|c&d/orvane")"},
        {"/opt/Радио/orvane", "/opt/Радио/orvane"},
    };
    for (const auto& c : cases) {
        auto written = desktop_exec_argument(c.path);
        ASSERT_TRUE(written.ok()) << c.path << ": " << written.error();
        EXPECT_EQ(written.value(), c.written) << c.path;
    }
}

// "%" would have to be written "%%", which the launcher most desktops use does not undo before it
// looks for the program: the entry would be dropped without a word.
TEST(AutostartExec, PathsNoExecLineCanCarryAreRefused) {
    for (const char* path :
         {"", "/opt/a\nb/orvane", "/opt/a\tb", "/opt/\x01/orvane", "/opt/\x7f",
          "/opt/\xff\xfe/orvane", "/opt/\xd0/orvane", "/opt/100%/orvane", "/opt/%f/orvane"}) {
        EXPECT_FALSE(desktop_exec_argument(path).ok()) << path;
    }
}

TEST(AutostartExec, EntryNamesTheProductAndStartsTheProgramWithoutArguments) {
    auto text = autostart_desktop_entry("ORVANE", "/opt/orvane app/orvane");
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(text.value(),
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Name=ORVANE\n"
              "Exec=\"/opt/orvane app/orvane\"\n"
              "Terminal=false\n"
              "X-GNOME-Autostart-enabled=true\n");
    EXPECT_FALSE(autostart_desktop_entry("ORVANE", "/opt/a\nExec=/bin/evil").ok());
}

}  // namespace
}  // namespace orvane::login
