/*
 * Checks the desktop file that makes a session start the program at login. Each step builds a new
 * AutostartEntry, so what carries over from one step to the next is the file on disk. Above it,
 * set_launch_at_login() returns the resulting state or an error, and toggle_launch_at_login()
 * returns a plain bool that is false when switching on fails. Tests that rely on folder modes run
 * their checks without root's special rights. The last tests cover where the file is placed and
 * how the running program finds its own path.
 */
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "core/file_write.hpp"
#include "login/autostart_entry.hpp"
#include "login/desktop_entry.hpp"
#include "login/launch_at_login.hpp"
#include "support/file_contents.hpp"
#include "support/temp_folder.hpp"

namespace orvane::login {
namespace {

namespace fs = std::filesystem;

// Runs `fn` on a thread whose effective capabilities lack the ones that let root ignore a
// folder's mode. Capabilities belong to each thread, so the rest of the test keeps them.
void without_file_override(const std::function<void()>& fn) {
    // Joined at once, so the call is synchronous and `fn` may use the caller's local variables.
    std::thread([&] {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        // Version 3 of this interface spreads the capabilities over two 32-bit words, so the
        // kernel expects an array of two.
        __user_cap_data_struct data[2]{};
        ASSERT_EQ(::syscall(SYS_capget, &header, data), 0);
        // The number picks the word and the bit: CAP_DAC_READ_SEARCH is 2, so it is bit 2 of word
        // 0. Clearing a bit that is not set changes nothing, so this also works for an ordinary
        // user.
        for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
            data[cap / 32].effective &= ~(1u << (cap % 32));
        ASSERT_EQ(::syscall(SYS_capset, &header, data), 0);
        fn();
    }).join();
}

class AutostartFile : public ::testing::Test {
  protected:
    void SetUp() override {
        path_ = root_ / "config" / "autostart" / "ORVANE.desktop";
        // The space in the folder name makes the entry deal with a path that needs quoting. The
        // file gets no execute bit, and switch_on() is expected to accept it all the same.
        exe_ = root_ / "bin dir" / "orvane";
        fs::create_directories(exe_.parent_path());
        std::ofstream(exe_) << "#!/bin/sh\n";
    }
    AutostartEntry entry() const { return AutostartEntry(path_, "ORVANE"); }
    // The folder must exist, since the iterator throws otherwise.
    std::size_t files_in_folder() const {
        std::size_t n = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(path_.parent_path()))
            ++n;
        return n;
    }

    test::TempFolder temp_{"orvane-autostart"};
    const fs::path& root_ = temp_.path();
    fs::path path_;
    fs::path exe_;
};

TEST_F(AutostartFile, SwitchingOnCreatesPrivateFoldersAndTheEntryNamingTheProgram) {
    ASSERT_FALSE(entry().is_on());
    ASSERT_TRUE(entry().switch_on(exe_).ok());
    EXPECT_TRUE(entry().is_on());
    EXPECT_EQ(test::read_file(path_), autostart_desktop_entry("ORVANE", exe_.string()).value());
    struct stat st {};
    ASSERT_EQ(::stat(path_.parent_path().c_str(), &st), 0);
    // The mask keeps the permission bits and drops the file type that st_mode also holds.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    ASSERT_EQ(::stat(path_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(files_in_folder(), 1u) << "no temporary file is left beside the entry";
}

TEST_F(AutostartFile, SwitchingOnReplacesAStaleEntryAndOffRemovesIt) {
    fs::create_directories(path_.parent_path());
    // Longer than the usual entry, so remains of the old text would show if it were only
    // overwritten from the start.
    std::ofstream(path_) << "[Desktop Entry]\nExec=/old/place/orvane --with-a-much-longer-line\n";
    ASSERT_TRUE(entry().switch_on(exe_).ok());
    EXPECT_EQ(test::read_file(path_), autostart_desktop_entry("ORVANE", exe_.string()).value());
    ASSERT_TRUE(entry().switch_off().ok());
    EXPECT_FALSE(entry().is_on());
    EXPECT_FALSE(fs::exists(path_));
}

TEST_F(AutostartFile, SwitchingOffWithoutAnEntrySucceeds) {
    // The first call finds no folder at all, the second an empty one; both count as already off.
    EXPECT_TRUE(entry().switch_off().ok());
    fs::create_directories(path_.parent_path());
    EXPECT_TRUE(entry().switch_off().ok());
    EXPECT_FALSE(entry().is_on());
}

TEST_F(AutostartFile, EntryDeletedByHandIsOffAtOnce) {
    ASSERT_TRUE(entry().switch_on(exe_).ok());
    fs::remove(path_);
    EXPECT_FALSE(entry().is_on());
}

TEST_F(AutostartFile, ALinkAtTheEntryIsReplacedOrRemovedNeverWrittenThrough) {
    const fs::path target = root_ / "someone-elses-file";
    std::ofstream(target) << "keep me\n";
    fs::create_directories(path_.parent_path());
    fs::create_symlink(target, path_);
    // The target holds no desktop entry, only text without a Hidden key, and that is enough to
    // count as on.
    EXPECT_TRUE(entry().is_on()) << "the session follows the link when it reads the entry";

    ASSERT_TRUE(entry().switch_on(exe_).ok());
    EXPECT_FALSE(fs::is_symlink(path_));
    EXPECT_EQ(test::read_file(target), "keep me\n");

    // Switching on left a plain file here, so the link has to be planted again for the second
    // half.
    fs::remove(path_);
    fs::create_symlink(target, path_);
    ASSERT_TRUE(entry().switch_off().ok());
    // symlink_status looks at the link itself, so a link left behind would be found whatever it
    // points to.
    EXPECT_FALSE(fs::exists(fs::symlink_status(path_)));
    EXPECT_EQ(test::read_file(target), "keep me\n");
}

// A desktop may switch an entry off by marking it Hidden rather than deleting it; the autostart
// rules then treat the file as gone.
TEST_F(AutostartFile, AnEntryHiddenInPlaceIsOffAndSwitchingOnRewritesIt) {
    struct Case {
        const char* text;
        bool on;
    };
    // Both "true" and "1" hide the entry, and spaces around the equals sign or a carriage return
    // at the end do not matter. The key counts only with this exact spelling and only in the
    // [Desktop Entry] group, so a comment, X-Hidden, lower-case hidden and a key in an action's
    // group leave the entry on.
    const Case cases[] = {
        {"[Desktop Entry]\nType=Application\nExec=orvane\nHidden=true\n", false},
        {"[Desktop Entry]\nExec=orvane\nHidden = true\r\n", false},
        {"[Desktop Entry]\nHidden=1\n", false},
        {"[Desktop Entry]\nExec=orvane\nHidden=false\n", true},
        {"[Desktop Entry]\nExec=orvane\n#Hidden=true\n", true},
        {"[Desktop Entry]\nX-Hidden=true\nhidden=true\n", true},
        {"[Desktop Entry]\nExec=orvane\n[Desktop Action quit]\nHidden=true\n", true},
    };
    fs::create_directories(path_.parent_path());
    for (const Case& c : cases) {
        std::ofstream(path_, std::ios::trunc) << c.text;
        EXPECT_EQ(entry().is_on(), c.on) << c.text;
    }

    std::ofstream(path_, std::ios::trunc) << "[Desktop Entry]\nExec=orvane\nHidden=true\n";
    // A hidden entry counts as off, so the toggle switches it on and writes the entry afresh.
    EXPECT_TRUE(toggle_launch_at_login(entry(), exe_.string()));
    EXPECT_EQ(test::read_file(path_), autostart_desktop_entry("ORVANE", exe_.string()).value());
    std::ofstream(path_, std::ios::trunc) << "[Desktop Entry]\nExec=orvane\nHidden=true\n";
    // Although the state is already off, the hidden file is still removed.
    EXPECT_EQ(set_launch_at_login(entry(), false, exe_.string()).value(), false);
    EXPECT_FALSE(fs::exists(path_));
}

TEST_F(AutostartFile, ALinkToNothingIsOff) {
    fs::create_directories(path_.parent_path());
    fs::create_symlink(root_ / "missing", path_);
    EXPECT_FALSE(entry().is_on());
}

TEST_F(AutostartFile, ReadOnlyFolderIsRefusedWithTheSystemsTextAndStaysOff) {
    fs::create_directories(path_.parent_path());
    // Without the write bit no file can be created, but the folder can still be listed, which the
    // count at the end needs.
    fs::permissions(path_.parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
    without_file_override([&] {
        Result<bool> state = set_launch_at_login(entry(), true, exe_.string());
        ASSERT_FALSE(state.ok());
        EXPECT_NE(state.error().find("Permission denied"), std::string::npos) << state.error();
        EXPECT_NE(state.error().find(path_.parent_path().string()), std::string::npos);
        EXPECT_FALSE(entry().is_on());
        // The attempt to switch on fails, so the answer is the unchanged state, off.
        EXPECT_FALSE(toggle_launch_at_login(entry(), exe_.string()));
    });
    // A failed attempt leaves no temporary file either.
    EXPECT_EQ(files_in_folder(), 0u);
}

TEST_F(AutostartFile, UnreadableStateCountsAsOff) {
    ASSERT_TRUE(entry().switch_on(exe_).ok());
    // The entry exists and was on, but with no rights on its folder it cannot be looked up.
    fs::permissions(path_.parent_path(), fs::perms::none);
    without_file_override([&] { EXPECT_FALSE(entry().is_on()); });

    // A plain file where the folder should be, and no folder at all.
    EXPECT_FALSE(AutostartEntry(root_ / "bin dir" / "orvane" / "ORVANE.desktop", "ORVANE").is_on());
    // An entry can be built from an error in place of a path, and it answers off instead of
    // failing.
    EXPECT_FALSE(AutostartEntry(Error{"no home folder"}, "ORVANE").is_on());
}

TEST_F(AutostartFile, ProgramPathMustBeAbsoluteAndExist) {
    // A bare name is refused: the entry needs the full path of the program.
    EXPECT_FALSE(entry().switch_on("orvane").ok());
    auto missing = entry().switch_on(root_ / "nowhere" / "orvane");
    ASSERT_FALSE(missing.ok());
    EXPECT_NE(missing.error().find("No such file or directory"), std::string::npos);
    EXPECT_FALSE(entry().switch_on(root_).ok()) << "a folder is not a program";
    // None of the three refusals got as far as writing an entry.
    EXPECT_FALSE(fs::exists(path_));
}

TEST_F(AutostartFile, SetAnswersTheStateReadBackAndToggleFlipsIt) {
    EXPECT_EQ(set_launch_at_login(entry(), true, exe_.string()).value(), true);
    EXPECT_EQ(set_launch_at_login(entry(), false, exe_.string()).value(), false);
    EXPECT_TRUE(toggle_launch_at_login(entry(), exe_.string()));
    EXPECT_FALSE(toggle_launch_at_login(entry(), exe_.string()));
    EXPECT_FALSE(fs::exists(path_));

    Result<std::string> unknown = Error{"the running program's path is unknown"};
    // The error about the unknown path is passed on unchanged. The toggle has no way to report it
    // and answers false.
    EXPECT_EQ(set_launch_at_login(entry(), true, unknown).error(), unknown.error());
    EXPECT_FALSE(toggle_launch_at_login(entry(), unknown));
}

TEST(AutostartLocation, FollowsAnAbsoluteConfigHomeElseTheHomeFolder) {
    const char* saved_config = std::getenv("XDG_CONFIG_HOME");
    const char* saved_home = std::getenv("HOME");
    // Copied before any change, as setting a variable may invalidate what getenv returned.
    const std::string config = saved_config ? saved_config : "";
    const std::string home = saved_home ? saved_home : "";

    ::setenv("XDG_CONFIG_HOME", "/srv/cfg", 1);
    EXPECT_EQ(AutostartEntry::for_user("ORVANE").path().value(),
              fs::path("/srv/cfg/autostart/ORVANE.desktop"));
    ::setenv("HOME", "/home/listener", 1);
    // An empty value counts as unset, and the XDG rules say that a relative path is to be ignored,
    // so both fall back to .config in the home folder.
    for (const char* ignored : {"", "relative/cfg"}) {
        ::setenv("XDG_CONFIG_HOME", ignored, 1);
        EXPECT_EQ(AutostartEntry::for_user("ORVANE").path().value(),
                  fs::path("/home/listener/.config/autostart/ORVANE.desktop"));
    }

    // A variable that was missing at the start is removed again rather than set to an empty
    // string.
    saved_config ? ::setenv("XDG_CONFIG_HOME", config.c_str(), 1) : ::unsetenv("XDG_CONFIG_HOME");
    saved_home ? ::setenv("HOME", home.c_str(), 1) : ::unsetenv("HOME");
}

TEST(AutostartLocation, RunningExecutableIsThisTestsOwnFile) {
    auto exe = running_executable();
    ASSERT_TRUE(exe.ok());
    EXPECT_TRUE(fs::path(exe.value()).is_absolute());
    // Compares the files themselves rather than their names, as /proc/self/exe is a link to the
    // running program.
    EXPECT_TRUE(fs::equivalent(exe.value(), "/proc/self/exe"));
}

}  // namespace
}  // namespace orvane::login
