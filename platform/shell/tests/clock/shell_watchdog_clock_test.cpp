// The watchdog keeps its time when the wall clock is set back. The program's
// own reads of the wall clock are answered here an hour ahead of the
// kernel's, as if the clock had been set back an hour right after a read:
// a wait until a wall-clock moment then lasts the hour.
#include "shell/yl_shell.h"

#include "../shell_test_support.h"

#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <csignal>

namespace {

std::atomic<long> g_wallClockAhead{0}; // seconds

} // namespace

extern "C" int clock_gettime(clockid_t clock, struct timespec* now) noexcept {
    const long result = syscall(SYS_clock_gettime, clock, now);
    if (result == 0 && clock == CLOCK_REALTIME) {
        now->tv_sec += g_wallClockAhead.load();
    }
    return int(result);
}

namespace {

// A hung end after SIGTERM is still ended 4 s on; a watchdog held back by the
// clock would leave it hanging until the minute's alarm ends the process.
TEST(ShellWatchdogClockDeathTest, AWallClockSetBackDoesNotHoldBackTheForcedEnd) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto run = [] {
        g_wallClockAhead = 3600;
        unsetenv("YL_SHELL_WATCHDOG_SECONDS");
        alarm(60);
        runHangingAfterSignal(SIGTERM);
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(1), "the run did not end within 4 s of its last step");
}

} // namespace
