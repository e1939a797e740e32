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

// The server's times of its touch events (the input extension's), each kept
// under the number Xlib gave the event (its cookie): SDL hands the event's
// details on only while it passes the event on, after the finger events it
// made of it, which the shell translates later. The last 256 are kept.
constexpr uint32_t k_shellTouchTimes = 256;

struct YlShellTouchTime {
    uint32_t cookie;
    int64_t touchId;  // SDL's numbers for the touch: the device that sent it
    int64_t fingerId; // and the touch's number there
    int64_t time;     // on the shell's clock
};

struct YlShellTouchTimes {
    YlShellTouchTime kept[k_shellTouchTimes];
    uint64_t noted; // times noted so far; the next goes to kept[noted % k_shellTouchTimes]
};

void ylShellTouchTimes_note(YlShellTouchTimes* times, const YlShellTouchTime& time);

// The time noted under `cookie` for that finger, where one is kept.
bool ylShellTouchTimes_find(const YlShellTouchTimes* times, uint32_t cookie, int64_t touchId,
                            int64_t fingerId, int64_t* time);
