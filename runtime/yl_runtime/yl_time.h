// The runtime clock: monotonic ticks counted from runtime start, their
// conversions, and local calendar time for human-readable stamps.
#pragma once

#include <cstdint>
#include <ctime>

void ylTime_init();
void ylTime_shut();

// Ticks since the runtime started.
int64_t ylTime_clocks();
// Ticks per second.
int64_t ylTime_clockFrequency();
int64_t ylTime_microsFromClocks(int64_t ticks);
// Whole milliseconds from earlier to later; 0 when later is before earlier.
int64_t ylTime_deltaMillis(int64_t later, int64_t earlier);

// Broken-down local time; 0 on success, otherwise the system's error number.
int ylTime_local(time_t time, struct tm* out);
// The current local date and time ("%c"); bytes written without the NUL.
int ylTime_toString(char* buffer, int size);
int ylTime_toStringFormat(char* buffer, int size, time_t time, const char* format);

// Runtime-internal and test hooks.
// Replaces the tick timebase (nanoseconds = ticks * numerator / denominator)
// and recomputes the frequency; the platform's own is 1/1.
void time_setTimebase(uint32_t numerator, uint32_t denominator);
// Replaces the calendar clock read by ylTime_toString; null restores time().
typedef time_t (*YlCalendarClock)(time_t* out);
void time_setCalendarClock(YlCalendarClock clock);
// Replaces the tick source of ylTime_clocks (ticks since the runtime started);
// null restores the monotonic clock. For tests that need exact frame times.
typedef int64_t (*YlTickClock)();
void time_setTickClock(YlTickClock clock);
