/*
 * Checks the lock file that keeps a second copy of the program from starting. A lock taken by
 * acquire_instance_lock() is held by the process, not by an object, until release_instance_lock(),
 * so the fixture releases it after each test. The second copy is a forked child that returns its
 * LockOutcome as its exit status. The tests vary who holds the lock and what stands at its path,
 * and the last one checks the order in which user_temp_dir() tries its folders.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include "core/user_temp_dir.hpp"
#include "host/instance_lock.hpp"
#include "support/file_contents.hpp"
#include "support/stderr_capture.hpp"
#include "support/temp_folder.hpp"

namespace orvane {
namespace {

namespace fs = std::filesystem;

class InstanceLock : public ::testing::Test {
  protected:
    void SetUp() override { path_ = dir_ / "ru.orvane.desktop.singleton.lock"; }
    void TearDown() override { release_instance_lock(); }
    // What a second copy of the program would see: a separate process.
    LockOutcome outcome_in_child() {
        pid_t pid = fork();
        if (pid == 0) {
            ::alarm(20);  // a start that waits for ever fails here instead of hanging the test
            // _exit skips the exit handlers and buffered output that the child inherited from the
            // test program.
            _exit(static_cast<int>(acquire_instance_lock(path_)));
        }
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status)) << "the start did not end by itself";
        // A child killed by the alarm has no exit status to decode, so 255 is returned in its
        // place after the failure is recorded.
        return static_cast<LockOutcome>(WIFEXITED(status) ? WEXITSTATUS(status) : 255);
    }
    test::TempFolder temp_{"orvane-lock"};
    // Refers to a path inside temp_, so it has to be declared after it: members are initialised in
    // order of declaration.
    const fs::path& dir_ = temp_.path();
    fs::path path_;
};

TEST_F(InstanceLock, FirstCopyTakesItAndWritesItsProcessId) {
    ASSERT_EQ(acquire_instance_lock(path_), LockOutcome::Acquired);
    EXPECT_EQ(test::read_file(path_), std::to_string(getpid()) + "\n");
}

TEST_F(InstanceLock, SecondCopySeesItHeldAndLeavesTheFileAlone) {
    ASSERT_EQ(acquire_instance_lock(path_), LockOutcome::Acquired);
    EXPECT_EQ(outcome_in_child(), LockOutcome::HeldElsewhere);
    // The file still names this process, so the losing copy neither emptied nor rewrote it before
    // learning that the lock was taken.
    EXPECT_EQ(test::read_file(path_), std::to_string(getpid()) + "\n");
}

TEST_F(InstanceLock, StaleContentIsReplacedOnlyOnceTheLockIsTaken) {
    { std::ofstream(path_) << "99999999 a much longer stale line\n"; }
    // The stale line is longer than any process id, so leftovers would show if the file were
    // overwritten without being cut short.
    ASSERT_EQ(acquire_instance_lock(path_), LockOutcome::Acquired);
    EXPECT_EQ(test::read_file(path_), std::to_string(getpid()) + "\n");
}

TEST_F(InstanceLock, ReleasedLockCanBeTakenByTheNextCopy) {
    ASSERT_EQ(acquire_instance_lock(path_), LockOutcome::Acquired);
    release_instance_lock();
    EXPECT_EQ(outcome_in_child(), LockOutcome::Acquired);
}

// A process forked meanwhile shares the lock's open file; closing our descriptor alone would
// leave the lock with it.
TEST_F(InstanceLock, ReleasedLockIsFreeEvenWhileAForkedProcessSharesItsFile) {
    ASSERT_EQ(acquire_instance_lock(path_), LockOutcome::Acquired);
    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    const pid_t helper = fork();
    if (helper == 0) {
        // The helper must drop its own copy of the write end, or its read would never see the end
        // of the pipe and it would wait for ever.
        close(gate[1]);
        char c;
        _exit(static_cast<int>(::read(gate[0], &c, 1)));
    }
    close(gate[0]);
    release_instance_lock();
    // The helper is still blocked in its read here and still has the lock's file open, so this
    // passes only if the release gave up the lock itself.
    EXPECT_EQ(outcome_in_child(), LockOutcome::Acquired);
    // Closing the last write end makes the helper's read return 0, and it exits.
    close(gate[1]);
    waitpid(helper, nullptr, 0);
}

TEST_F(InstanceLock, DeletedFileWhileHeldGivesTheNextCopyANewLock) {
    ASSERT_EQ(acquire_instance_lock(path_), LockOutcome::Acquired);
    fs::remove(path_);
    // The lock stays with the deleted file. The child finds no file at the path, creates another
    // and locks that one, so both copies hold a lock at once.
    EXPECT_EQ(outcome_in_child(), LockOutcome::Acquired);
}

TEST_F(InstanceLock, LinkAtTheLockPathIsNotFollowed) {
    fs::path target = dir_ / "victim";
    { std::ofstream(target) << "keep me\n"; }
    fs::create_symlink(target, path_);
    EXPECT_EQ(acquire_instance_lock(path_), LockOutcome::Unavailable);
    EXPECT_EQ(test::read_file(target), "keep me\n");
}

TEST_F(InstanceLock, FolderThatCannotBeWrittenMeansNoLock) {
    // The missing parent folder is not created for the lock.
    EXPECT_EQ(acquire_instance_lock((dir_ / "missing" / "x.lock").string()),
              LockOutcome::Unavailable);
}

TEST_F(InstanceLock, NewFileIsOpenToEveryUserBeforeTheUmask) {
    // With an empty umask the file shows the full mode it was created with, here 0666. The old
    // umask returns before the first assertion, so a failure cannot leave it changed.
    mode_t old = umask(0);
    auto outcome = acquire_instance_lock(path_);
    umask(old);
    ASSERT_EQ(outcome, LockOutcome::Acquired);
    EXPECT_EQ(fs::status(path_).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                  fs::perms::group_write | fs::perms::others_read | fs::perms::others_write);
}

// With neither TMPDIR nor XDG_RUNTIME_DIR the lock lives in /tmp, where any local user could
// make the file first and hold it: every start would then end without a word.
TEST_F(InstanceLock, InAFolderOtherUsersShareOnlyAPrivateFileOfOurOwnIsUsed) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to give a file to another user";
    }
    // Mode 1777, the same as /tmp: everyone may create files, but only a file's owner, the
    // folder's owner or root may remove them.
    fs::permissions(dir_, fs::perms::all | fs::perms::sticky_bit);
    const auto file = [&](fs::perms mode, bool another_user) {
        // The mode and the flag are captured by value because the returned function runs after
        // this call has ended.
        return [this, mode, another_user] {
            std::ofstream(path_) << "1\n";
            // Set explicitly, since the umask would take bits away from a newly created file.
            fs::permissions(path_, mode);
            if (another_user) {
                ASSERT_EQ(::chown(path_.c_str(), 65534, 65534), 0);
            }
        };
    };
    const fs::perms private_mode = fs::perms::owner_read | fs::perms::owner_write;
    struct Case {
        const char* name;
        std::function<void()> plant;  // what is at the path before the start
        bool held;                    // and someone holds its lock
        std::vector<LockOutcome> outcomes;
    };
    const Case cases[] = {
        {"nothing yet", [] {}, false, {LockOutcome::Acquired}},
        {"our own private file", file(private_mode, false), false, {LockOutcome::Acquired}},
        // The system may refuse to open it at all in such a folder; either way, no silence.
        {"another user's file, held",
         file(fs::perms::all, true),
         true,
         {LockOutcome::Untrusted, LockOutcome::Unavailable}},
        // Left so by an earlier run: a fresh private file takes its name, whoever holds it.
        {"our own file that others can open, held",
         file(fs::perms::all, false),
         true,
         {LockOutcome::Acquired}},
        {"our own file that others can read",
         file(fs::perms::owner_all | fs::perms::others_read, false),
         false,
         {LockOutcome::Acquired}},
        {"a pipe",
         [&] { ASSERT_EQ(::mkfifo(path_.c_str(), 0666), 0); },
         false,
         {LockOutcome::Unavailable}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        release_instance_lock();
        // The children of earlier cases leave their file behind, and each case must begin with an
        // empty path.
        fs::remove(path_);
        c.plant();
        pid_t holder = -1;
        if (c.held) {
            int ready[2];
            ASSERT_EQ(::pipe(ready), 0);
            // The holder is a process of its own that reports through the pipe once it has the
            // lock. Without that wait the start below could run first and find the file unlocked.
            holder = fork();
            if (holder == 0) {
                const int fd = ::open(path_.c_str(), O_RDONLY);
                const bool locked = fd >= 0 && ::flock(fd, LOCK_EX) == 0;
                (void)!::write(ready[1], locked ? "y" : "n", 1);
                ::pause();
                _exit(0);
            }
            char locked = 0;
            ASSERT_EQ(::read(ready[0], &locked, 1), 1);
            ::close(ready[0]);
            ::close(ready[1]);
            ASSERT_EQ(locked, 'y');
        }
        test::StderrCapture captured;
        // The child inherits the redirected stderr, so its warning ends up in `captured`.
        const LockOutcome outcome = outcome_in_child();
        if (holder > 0) {
            ::kill(holder, SIGKILL);
            ::waitpid(holder, nullptr, 0);
        }
        EXPECT_NE(std::find(c.outcomes.begin(), c.outcomes.end(), outcome), c.outcomes.end())
            << static_cast<int>(outcome);
        // A file planted with mode 0777 must end as 0600 when the lock is acquired. In the other
        // outcomes the program goes on without a lock and has to say so.
        if (outcome == LockOutcome::Acquired) {
            EXPECT_EQ(fs::status(path_).permissions() & fs::perms::all, private_mode);
        } else {
            EXPECT_NE(captured.text().find("running without the single-instance check"),
                      std::string::npos)
                << captured.text();
        }
    }
}

TEST(UserTempDir, FollowsTmpdirThenRuntimeDirThenTmp) {
    const char* saved_tmp = std::getenv("TMPDIR");
    const char* saved_run = std::getenv("XDG_RUNTIME_DIR");
    // Copied because the pointers from getenv may no longer be valid once the variables are
    // changed.
    std::string keep_tmp = saved_tmp ? saved_tmp : "", keep_run = saved_run ? saved_run : "";
    setenv("TMPDIR", "/a", 1);
    setenv("XDG_RUNTIME_DIR", "/b", 1);
    EXPECT_EQ(user_temp_dir(), "/a");
    unsetenv("TMPDIR");
    EXPECT_EQ(user_temp_dir(), "/b");
    unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(user_temp_dir(), "/tmp");
    // Both variables are unset by now, so one that was missing at the start needs nothing more.
    if (saved_tmp)
        setenv("TMPDIR", keep_tmp.c_str(), 1);
    if (saved_run)
        setenv("XDG_RUNTIME_DIR", keep_run.c_str(), 1);
}

}  // namespace
}  // namespace orvane
