/*
 * Lowers this process's soft limit on open files to 64, has raise_descriptor_limit() bring it back
 * up to the hard limit, and checks that a second call succeeds too.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include "core/descriptor_limit.hpp"

namespace orvane {
namespace {

TEST(DescriptorLimit, TheSoftLimitIsRaisedToTheHardLimit) {
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    if (before.rlim_max <= 64)
        GTEST_SKIP() << "the hard limit leaves no room to lower the soft one";
    rlimit lowered = before;
    lowered.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);

    ASSERT_TRUE(raise_descriptor_limit().ok());
    rlimit after{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &after), 0);
    EXPECT_EQ(after.rlim_cur, before.rlim_max);
    EXPECT_EQ(after.rlim_max, before.rlim_max);
    ASSERT_TRUE(raise_descriptor_limit().ok());  // already there: nothing to do

    // The limit belongs to the whole process, so the starting values are put back for later tests.
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &before), 0);
}

}  // namespace
}  // namespace orvane
