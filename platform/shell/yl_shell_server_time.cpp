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
        clock->millis += static_cast<int32_t>(serverTime - clock->last);
        const int64_t offset = taken - clock->millis * k_nanosPerMilli;
        clock->offset = offset < clock->offset ? offset : clock->offset;
    }
    clock->last = serverTime;
    return clock->millis * k_nanosPerMilli + clock->offset;
}
