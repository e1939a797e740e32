/*
 * Puts server event times on the shell's clock and keeps recent touch times in a ring for later
 * lookup. The clock state is seeded by its first event and updated by each one after.
 */
#include "shell/yl_shell_server_time.h"

namespace {

constexpr int64_t k_nanosPerMilli = 1000000;

} // namespace

int64_t ylShellServerClock_toShell(YlShellServerClock* clock, uint32_t serverTime, int64_t taken) {
    if (!clock->started) {
        clock->started = true;
        clock->millis = serverTime;
        clock->offset = taken - clock->millis * k_nanosPerMilli;
    } else {
        // The unsigned difference survives the wrap and the cast gives it a sign: from 0xFFFFFFF0
        // to 0x10 is +32, and an event slightly older than the last steps back.
        clock->millis += static_cast<int32_t>(serverTime - clock->last);
        const int64_t offset = taken - clock->millis * k_nanosPerMilli;
        clock->offset = offset < clock->offset ? offset : clock->offset;
    }
    clock->last = serverTime;
    return clock->millis * k_nanosPerMilli + clock->offset;
}

void ylShellTouchTimes_note(YlShellTouchTimes* times, const YlShellTouchTime& time) {
    times->kept[times->noted % k_shellTouchTimes] = time;
    ++times->noted;
}

bool ylShellTouchTimes_find(const YlShellTouchTimes* times, uint32_t cookie, int64_t touchId,
                            int64_t fingerId, int64_t* time) {
    const uint64_t count = times->noted < k_shellTouchTimes ? times->noted : k_shellTouchTimes;
    // Newest first, so a finger noted twice under one cookie gives its later time.
    for (uint64_t i = 1; i <= count; ++i) {
        const YlShellTouchTime& kept = times->kept[(times->noted - i) % k_shellTouchTimes];
        if (kept.cookie == cookie && kept.touchId == touchId && kept.fingerId == fingerId) {
            *time = kept.time;
            return true;
        }
    }
    return false;
}
