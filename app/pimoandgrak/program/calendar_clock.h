// The game's one calendar clock: seconds since the epoch, for every "now" and
// every time seed of the game. Pinning it makes runs repeatable (tests, the
// replay); nothing in the game reads the system clock otherwise.
#pragma once

#include <cstdint>

namespace pimoandgrak {

// The pinned value while pinned, else the system's calendar time.
int64_t calendarClock_now();
// Every later calendarClock_now returns `seconds` until calendarClock_unpin.
void calendarClock_pin(int64_t seconds);
void calendarClock_unpin();

} // namespace pimoandgrak
