/*
 * Gives time and sleep from one switchable source: a null s_clock means the system's monotonic
 * clock, anything else the test clock.
 */
#include "services/yl_clock.h"

#include <atomic>
#include <cerrno>
#include <ctime>

namespace {

// Copied whole when set: a reader takes one pointer.
YlTestClock s_testClock{};
std::atomic<const YlTestClock*> s_clock{nullptr};

} // namespace

int64_t ylClock_steadyMillis() {
    if (const YlTestClock* clock = s_clock.load()) {
        return clock->now(clock->userData);
    }
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void ylClock_sleepMillis(int64_t millis) {
    if (millis <= 0) {
        return;
    }
    if (const YlTestClock* clock = s_clock.load()) {
        clock->sleep(millis, clock->userData);
        return;
    }
    timespec wait{time_t(millis / 1000), long(millis % 1000) * 1000000};
    // An interrupted nanosleep writes the time left into its second argument, so each round sleeps
    // only the rest.
    while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
    }
}

void ylClock_setTestClock(const YlTestClock* clock) {
    if (clock) {
        // Filled before the pointer is stored, so a reader that sees the pointer sees the
        // functions too.
        s_testClock = *clock;
        s_clock.store(&s_testClock);
    } else {
        s_clock.store(nullptr);
    }
}
