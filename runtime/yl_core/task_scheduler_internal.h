// Test hook of the task scheduler.
#pragma once

namespace yorla {

// Called by TaskScheduler2::wait on its own thread between its two looks (at
// the awake count and for queued work), on every round; null for none.
typedef void (*TaskSchedulerWaitHook)();
void taskScheduler_setWaitHook(TaskSchedulerWaitHook hook);

} // namespace yorla
