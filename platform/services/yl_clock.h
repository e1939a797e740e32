// The steady clock the save stores count their time on (the run's end's
// deadline, the waits for a lock, the pauses before a try again): the
// system's monotonic clock in milliseconds, or one a test drives. Safe from
// any thread.
#pragma once

#include <cstdint>

// Milliseconds of CLOCK_MONOTONIC, or of the test's clock.
int64_t ylClock_steadyMillis();
// Sleeps this long (nothing for 0 or less), or lets the test's clock pass it.
void ylClock_sleepMillis(int64_t millis);

// A clock a test drives: `now` stands for the steady clock, `sleep` for a
// sleep of that long on it. Both are called from any thread.
struct YlTestClock {
    int64_t (*now)(void* userData);
    void (*sleep)(int64_t millis, void* userData);
    void* userData;
};
// Null restores the system's clock. Set it while no other thread uses the clock.
void ylClock_setTestClock(const YlTestClock* clock);
