// The display server's times of its input events (milliseconds on its own
// clock, 32 bits that wrap) put on the shell's clock (ylShell_clockNanos).
// The two clocks differ by an offset nobody tells: it is taken as the least
// gap seen between an event's server time and when the shell took it, the
// gap of an event taken at once. An event taken late, behind a stalled frame,
// so keeps the time the player made it. Main thread only.
#pragma once

#include <cstdint>

struct YlShellServerClock {
    bool started;
    uint32_t last;  // the server time of the last event
    int64_t millis; // the same, unwrapped
    int64_t offset; // nanoseconds of the shell's clock less the server's: the least seen
};

// The shell's time of an event stamped `serverTime` by the server and taken
// at `taken` on the shell's clock; never later than `taken`. A server time
// within 24 days of the last one, before or after it, is unwrapped.
int64_t ylShellServerClock_toShell(YlShellServerClock* clock, uint32_t serverTime, int64_t taken);
