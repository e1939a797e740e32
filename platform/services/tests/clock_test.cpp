// The stores' clock: the system's steady clock, or the test's.
#include "services/yl_clock.h"

#include <gtest/gtest.h>

#include <ctime>

namespace {

TEST(StoreClock, FollowsTheSystemsSteadyClockOrTheTestsOwn) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Rounds down to whole milliseconds: 2 s and 345678901 ns give 2345. The clock is read after
    // this, so its value cannot be smaller.
    const int64_t before = int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
    const int64_t read = ylClock_steadyMillis();
    EXPECT_GE(read, before);
    ylClock_sleepMillis(2);
    EXPECT_GE(ylClock_steadyMillis(), read + 2);

    // A clock that moves only when slept on: from 1000, a sleep of 250 gives exactly 1250. The
    // zero sleep never reaches it, so one sleep is counted.
    struct Driven {
        int64_t now = 1000;
        int sleeps = 0;
    } driven;
    const YlTestClock clock{[](void* data) { return static_cast<Driven*>(data)->now; },
                            [](int64_t millis, void* data) {
                                auto* d = static_cast<Driven*>(data);
                                d->now += millis;
                                ++d->sleeps;
                            },
                            &driven};
    ylClock_setTestClock(&clock);
    EXPECT_EQ(ylClock_steadyMillis(), 1000);
    ylClock_sleepMillis(250);
    ylClock_sleepMillis(0); // nothing to pass
    EXPECT_EQ(ylClock_steadyMillis(), 1250);
    EXPECT_EQ(driven.sleeps, 1);
    // The test clock points at locals of this test, so it must be taken out before they go.
    ylClock_setTestClock(nullptr);
    EXPECT_GE(ylClock_steadyMillis(), read);
}

} // namespace
