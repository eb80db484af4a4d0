#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/user_temp_dir.hpp"
#include "host/instance_lock.hpp"

namespace orvane {
namespace {

namespace fs = std::filesystem;

std::string read(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class InstanceLock : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/orvane-lock-XXXXXX";
        dir_ = mkdtemp(tmpl);
        path_ = dir_ / "ru.orvane.desktop.singleton.lock";
    }
    void TearDown() override {
        release_instance_lock();
        fs::remove_all(dir_);
    }
    // What a second copy of the program would see: a separate process.
    LockOutcome outcome_in_child() {
        pid_t pid = fork();
        if (pid == 0)
            _exit(static_cast<int>(acquire_instance_lock(path_)));
        int status = 0;
        waitpid(pid, &status, 0);
        return static_cast<LockOutcome>(WEXITSTATUS(status));
    }
    fs::path dir_;
    fs::path path_;
};

TEST_F(InstanceLock, FirstCopyTakesItAndWritesItsProcessId) {
    ASSERT_EQ(acquire_instance_lock(path_), LockOutcome::Acquired);
    EXPECT_EQ(read(path_), std::to_string(getpid()) + "\n");
}

TEST_F(InstanceLock, SecondCopySeesItHeldAndLeavesTheFileAlone) {
    ASSERT_EQ(acquire_instance_lock(path_), LockOutcome::Acquired);
    EXPECT_EQ(outcome_in_child(), LockOutcome::HeldElsewhere);
    EXPECT_EQ(read(path_), std::to_string(getpid()) + "\n");
}

TEST_F(InstanceLock, StaleContentIsReplacedOnlyOnceTheLockIsTaken) {
    { std::ofstream(path_) << "99999999 a much longer stale line\n"; }
    ASSERT_EQ(acquire_instance_lock(path_), LockOutcome::Acquired);
    EXPECT_EQ(read(path_), std::to_string(getpid()) + "\n");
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
        close(gate[1]);
        char c;
        _exit(static_cast<int>(::read(gate[0], &c, 1)));
    }
    close(gate[0]);
    release_instance_lock();
    EXPECT_EQ(outcome_in_child(), LockOutcome::Acquired);
    close(gate[1]);
    waitpid(helper, nullptr, 0);
}

TEST_F(InstanceLock, DeletedFileWhileHeldGivesTheNextCopyANewLock) {
    ASSERT_EQ(acquire_instance_lock(path_), LockOutcome::Acquired);
    fs::remove(path_);
    EXPECT_EQ(outcome_in_child(), LockOutcome::Acquired);
}

TEST_F(InstanceLock, LinkAtTheLockPathIsNotFollowed) {
    fs::path target = dir_ / "victim";
    { std::ofstream(target) << "keep me\n"; }
    fs::create_symlink(target, path_);
    EXPECT_EQ(acquire_instance_lock(path_), LockOutcome::Unavailable);
    EXPECT_EQ(read(target), "keep me\n");
}

TEST_F(InstanceLock, FolderThatCannotBeWrittenMeansNoLock) {
    EXPECT_EQ(acquire_instance_lock((dir_ / "missing" / "x.lock").string()),
              LockOutcome::Unavailable);
}

TEST_F(InstanceLock, NewFileIsOpenToEveryUserBeforeTheUmask) {
    mode_t old = umask(0);
    auto outcome = acquire_instance_lock(path_);
    umask(old);
    ASSERT_EQ(outcome, LockOutcome::Acquired);
    EXPECT_EQ(fs::status(path_).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                  fs::perms::group_write | fs::perms::others_read | fs::perms::others_write);
}

TEST(UserTempDir, FollowsTmpdirThenRuntimeDirThenTmp) {
    const char* saved_tmp = std::getenv("TMPDIR");
    const char* saved_run = std::getenv("XDG_RUNTIME_DIR");
    std::string keep_tmp = saved_tmp ? saved_tmp : "", keep_run = saved_run ? saved_run : "";
    setenv("TMPDIR", "/a", 1);
    setenv("XDG_RUNTIME_DIR", "/b", 1);
    EXPECT_EQ(user_temp_dir(), "/a");
    unsetenv("TMPDIR");
    EXPECT_EQ(user_temp_dir(), "/b");
    unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(user_temp_dir(), "/tmp");
    if (saved_tmp)
        setenv("TMPDIR", keep_tmp.c_str(), 1);
    if (saved_run)
        setenv("XDG_RUNTIME_DIR", keep_run.c_str(), 1);
}

}  // namespace
}  // namespace orvane
