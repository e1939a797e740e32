/*
 * Answers with the pinned second while one is set and with the system's time otherwise; unpinning
 * merely clears the flag.
 */
#include "pimoandgrak/program/calendar_clock.h"

#include <ctime>

namespace pimoandgrak {

namespace {

bool s_pinned = false;
int64_t s_pinnedSeconds = 0;

} // namespace

int64_t calendarClock_now() {
    return s_pinned ? s_pinnedSeconds : int64_t(time(nullptr));
}

void calendarClock_pin(int64_t seconds) {
    s_pinnedSeconds = seconds;
    s_pinned = true;
}

void calendarClock_unpin() {
    s_pinned = false;
}

} // namespace pimoandgrak
