// Test hook of the task scheduler.
#pragma once

#include <cstdint>

namespace yorla {

class TaskScheduler2;

// Called by TaskScheduler2::wait on its own thread between its two looks (at
// the awake count and for queued work), on every round; null for none.
typedef void (*TaskSchedulerWaitHook)();
void taskScheduler_setWaitHook(TaskSchedulerWaitHook hook);

// The threads the scheduler counts awake: the starting one and every worker
// but those past counting themselves asleep. For tests that must see a worker
// asleep, not only about to sleep.
uint32_t taskScheduler_awakeCount(const TaskScheduler2& scheduler);

} // namespace yorla
